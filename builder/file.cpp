// Regular files: their ICB, their data extents and the copy of their bytes.
#include <optional>

#include "builder/udf_builder.h"
#include "platform/file.h"
#include "shell/statistics.h"
#include "storage/extent_stream.h"
#include "udf/file_structures.h"

namespace {

// Files recorded with an ISO 9660 side must stay below 4 GiB.
constexpr uint64 kMaxIsoFileSize = 4294967295ull;

// The source of a copy, remembering how its reads ended, so that a copy that
// comes up short can be blamed on the side that caused it.
class SourceReader : public BDataIO {
public:
	explicit SourceReader(BDataIO& source) : fSource(source) {}

	ssize_t Read(void* buffer, size_t size) override
	{
		ssize_t result = fSource.Read(buffer, size);
		if (result < 0)
			fError = status_t(result);
		else if (result == 0 && size > 0)
			fRanDry = true;
		return result;
	}

	status_t Error() const { return fError; }
	bool RanDry() const { return fRanDry; }

private:
	BDataIO& fSource;
	status_t fError = B_OK;
	bool fRanDry = false;
};

}	// namespace

status_t
UdfBuilder::_ProcessFile(BEntry& entry, const char* path, node_stat stats, node_data& node)
{
	status_t status = B_OK;
	if (entry.InitCheck() != B_OK || path == nullptr)
		status = B_BAD_VALUE;

	const uint64 fileSize = uint64(stats.st_size);
	if (fDoIso && fileSize > kMaxIsoFileSize) {
		_PrintError("File `%s' too large for iso9660 filesystem (filesize: %Lu bytes, "
			"max: %lu bytes)", path != nullptr ? path : "", static_cast<unsigned long long>(
			fileSize), static_cast<unsigned long>(kMaxIsoFileSize));
		status = B_ERROR;
	}

	if (status == B_OK && fListener.WantsUpdate(VERBOSITY_LOW))
		_PrintUpdate(VERBOSITY_LOW, "Adding `%s' (%s)", path, bytes_to_string(fileSize).c_str());

	// An empty file has nothing to read: it is not opened, which saves two
	// system calls for each of them.
	std::optional<BFile> file;
	if (status == B_OK && fileSize > 0) {
		file.emplace(&entry, B_READ_ONLY);
		status = file->InitCheck();
		if (status != B_OK) {
			_PrintStatusError("Error opening", path, status);
		}
	}

	Udf::extent_address icbExtent;
	if (status == B_OK && fDoUdf) {
		_PrintUpdate(VERBOSITY_MEDIUM, "udf: Reserving space for icb");
		status = _ReserveIcb(node, icbExtent);
	}

	std::list<Udf::extent_address> dataExtents;
	if (status == B_OK) {
		_PrintUpdate(VERBOSITY_MEDIUM, "Reserving space for file data");
		// With an ISO 9660 side, one run of consecutive blocks.
		status = _ReserveData(path, off_t(fileSize), fDoIso, node, dataExtents);
	}

	if (status == B_OK)
		_PrintUpdate(VERBOSITY_MEDIUM, "Writing file data");
	if (status == B_OK && fileSize > 0) {
		ExtentStream stream(fOutputFile, dataExtents, fBlockSize);
		SourceReader source(*file);
		ssize_t copied = stream.WriteAt(0, source, size_t(fileSize));
		status = Udf::check_size_error(copied, ssize_t(fileSize));
		// A failure of the image itself is reported by the build's summary;
		// here only the source is named, when it was the source that failed.
		if (status != B_OK && source.Error() != B_OK) {
			_PrintStatusError("Error reading", path, source.Error());
		} else if (status != B_OK && source.RanDry()) {
			_PrintError("Error reading `%s': it holds fewer bytes than its size of %Lu "
				"bytes (%Lu copied); did it change during the build?", path,
				static_cast<unsigned long long>(fileSize),
				static_cast<unsigned long long>(copied < 0 ? 0 : copied));
		}
	}

	if (status == B_OK)
		status = _ZeroBlockTail(dataExtents);

	if (status == B_OK && fDoUdf) {
		// The file's unique id is taken only once its data is in place.
		uint64 uniqueId = _NextUniqueId();
		node.set_unique_id(uniqueId);
		status = _WriteNodeEntry(Udf::kIcbFileTypeRegular, 1, fileSize, stats, uniqueId,
			node, icbExtent);
	}

	if (status == B_OK) {
		fStatistics.fFiles++;
		fStatistics.fFileBytes += fileSize + fBlockSize;
	}
	return status;
}
