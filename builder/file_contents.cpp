// Regular files: their data extents and the copy of their bytes.
#include <sys/stat.h>

#include <optional>
#include <vector>

#include "builder/entry_kind.h"
#include "builder/readable_size.h"
#include "builder/source_file.h"
#include "builder/tree_walk.h"
#include "platform/file.h"
#include "storage/extent_stream.h"
#include "storage/source_reader.h"
#include "udf/file_structures.h"

namespace {

// The source of a copy, whose every piece copied, read or inside the
// kernel, counts for the build's progress.
class ProgressSource : public SourceReader {
public:
	ProgressSource(BFile& file, BuildContext& context, const char* path)
		: SourceReader(file, path), fContext(context), fPath(path) {}

	void Copied(uint64 bytes) override
	{
		if (fContext.ReportsCopying())
			fContext.AddCopied(bytes, fPath);
	}

private:
	BuildContext& fContext;
	const char* fPath;
};

}	// namespace

status_t
TreeWalk::_ProcessFile(BEntry& entry, const char* path, const node_stat& stats,
	node_data& node)
{
	const uint64 fileSize = uint64(stats.st_size);
	if (fReport.Wants(VERBOSITY_LOW))
		fReport.Update(VERBOSITY_LOW, "Adding `%s' (%s)", path,
			bytes_to_string(fileSize).c_str());

	// An empty file has nothing to read: it is not opened, which saves two
	// system calls for each of them. A measuring build reads no file.
	const bool copies = fileSize > 0 && !fContext.Image().MeasuresOnly();
	std::optional<BFile> file;
	status_t status = B_OK;
	if (copies)
		status = open_source_file(file, entry, path, stats, fReport, "Error opening");
	if (copies && status == B_OK)
		fReadAhead.Opened(file->Descriptor());

	const walk_entry placed{path, entry.Name(), ENTRY_FILE, &stats, &entry};
	if (status == B_OK)
		status = _Tell([&](Recorder& recorder) { return recorder.ReserveNode(placed, node); });
	if (status == B_OK) {
		fReport.Update(VERBOSITY_MEDIUM, "Reserving space for file data");
		// One run of consecutive blocks when a recorder asks for it.
		status = fPlacement.Reserve(path, off_t(fileSize), fContiguousData,
			off_t(fileSize) >= DataPlacement::kAlignedDataSize, fMaxDataPieces, node);
	}

	if (status == B_OK)
		fReport.Update(VERBOSITY_MEDIUM, "Writing file data");
	if (status == B_OK && copies)
		status = _CopyContents(*file, path, fileSize, node);
	if (status == B_OK)
		status = fPlacement.ZeroBlockTail(node);
	if (status == B_OK) {
		status = _Tell([&](Recorder& recorder) {
			return recorder.DataPlaced(placed, node, file ? &*file : nullptr);
		});
	}

	if (status == B_OK) {
		fContext.Counts().fFiles++;
		fContext.Counts().fFileBytes += fileSize;
	}
	return status;
}

status_t
TreeWalk::_CopyContents(BFile& file, const char* path, uint64 fileSize,
	const node_data& node)
{
	const std::list<Udf::extent_address> extents = image_extents(node.allocation_descriptors);
	ExtentStream stream(fContext.Image(), extents, fContext.BlockSize());
	ProgressSource source(file, fContext, path);
	const ssize_t copied = stream.WriteAt(0, source, size_t(fileSize));
	const status_t status = Udf::check_size_error(copied, ssize_t(fileSize));
	// A failure of the image itself is reported by the build's summary; here
	// only the source is named, when it was the source that failed.
	if (status != B_OK && source.Error() != B_OK) {
		fReport.StatusError("Error reading", path, source.Error());
	} else if (status != B_OK && source.RanDry()) {
		fReport.Error("Error reading `%s': it holds fewer bytes than its size of %Lu bytes "
			"(%Lu copied); did it change during the build?", path,
			static_cast<unsigned long long>(fileSize),
			static_cast<unsigned long long>(copied < 0 ? 0 : copied));
	}
	return status;
}
