/*
 * Sends an image to its output stream in order of position, alternating between bytes kept in the
 * spill and file data read again from the source tree. The log gives the place of each piece and
 * the file it came from, and that file is compared with its record before its bytes are copied.
 * Bytes already sent cannot be taken back, so the first failure ends the run. Errors are reported
 * where they arise, and the status returned only tells the caller to stop.
 */
#include "builder/image_stream.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "platform/entry.h"
#include "platform/file.h"
#include "platform/interruption.h"
#include "storage/ordered_output.h"

namespace {

// The end of every message that stops the stream.
constexpr char kIncomplete[] = "The image written to `%s' is incomplete (%lld of its %lld "
	"bytes): what was written must be discarded";

class ImageStream {
public:
	ImageStream(BuildContext& context, const std::string& sourceRoot, off_t length)
		:
		fContext(context),
		fReport(context.Report()),
		fLog(*context.Image().StreamedData()),
		fOutput(context.Image().Spill(), *context.Image().StreamOutput(), fLog),
		fSourceRoot(sourceRoot),
		fLength(length)
	{
	}

	status_t Run();

private:
	status_t _CopyPiece(const FileDataLog::piece& placed);
	// The source of a piece, as the walk found it, or a report of what it
	// is now.
	status_t _Open(const FileDataLog::source_record& record, std::optional<BFile>& file);
	void _Changed(const char* path, const char* how);
	void _Incomplete() const;
	void _OutputFailed(status_t status) const;

	BuildContext& fContext;
	const Reporter& fReport;
	// Stays declared before fOutput, which is constructed with it: members are initialised in
	// order of declaration.
	FileDataLog& fLog;
	OrderedOutput fOutput;
	const std::string& fSourceRoot;
	const off_t fLength;
	// Refilled for each piece; the path pointer used in _CopyPiece points into it and holds only
	// until the next ReadRecord.
	FileDataLog::source_record fRecord;
};

status_t
ImageStream::Run()
{
	status_t status = fOutput.InitCheck();
	for (auto piece = fLog.Pieces().begin(); status == B_OK && piece != fLog.Pieces().end();
			++piece) {
		// Asked before each piece, so an interruption takes effect between pieces; _OutputFailed
		// stays silent about it.
		status = interruption_status();
		if (status == B_OK)
			status = fOutput.CopySpill(piece->position);
		if (status != B_OK) {
			_OutputFailed(status);
			break;
		}
		// No report here on failure: _CopyPiece has already made its own.
		status = _CopyPiece(*piece);
	}
	if (status == B_OK) {
		// Sends what follows the last piece, or the whole image when there are no pieces.
		status = fOutput.CopySpill(fLength);
		if (status == B_OK)
			status = fOutput.Flush();
		if (status != B_OK)
			_OutputFailed(status);
	}
	if (status == B_OK) {
		// A regular file behind standard output is flushed as an image file
		// is; a pipe has nothing to flush.
		status = fContext.Image().StreamOutput()->Sync();
		if (status != B_OK && sync_unsupported(status))
			status = B_OK;
		if (status != B_OK)
			_OutputFailed(status);
	}
	return status;
}

status_t
ImageStream::_CopyPiece(const FileDataLog::piece& placed)
{
	status_t status = fLog.ReadRecord(placed, fRecord);
	if (status != B_OK) {
		fReport.StatusError("Error reading the file data records of", fContext.ImageName().c_str(),
			status);
		return status;
	}
	const char* path = fRecord.path.c_str();
	std::optional<BFile> file;
	status = _Open(fRecord, file);
	if (status != B_OK)
		return status;
	// A file opened stands at its start already.
	if (fRecord.offset != 0 && file->Seek(fRecord.offset, SEEK_SET) != fRecord.offset) {
		fReport.StatusError("Error reading", path, B_IO_ERROR);
		return B_IO_ERROR;
	}
	// Progress counts how far the output moved: from 4096 to 10096 adds 6000 bytes.
	const off_t before = fOutput.Position();
	status = fOutput.CopyPiece(placed, *file);
	if (status == B_OK) {
		fContext.AddCopied(uint64(fOutput.Position() - before), path);
		return B_OK;
	}
	// The source is asked first; only when it neither ran dry nor failed is the error put down to
	// the output.
	if (fOutput.SourceRanDry())
		_Changed(path, "it holds fewer bytes than its size");
	else if (fOutput.SourceError() != B_OK) {
		fReport.StatusError("Error reading", path, fOutput.SourceError());
		_Incomplete();
	} else
		_OutputFailed(status);
	return status;
}

status_t
ImageStream::_Open(const FileDataLog::source_record& record, std::optional<BFile>& file)
{
	const char* path = record.path.c_str();
	const BEntry entry((fSourceRoot + record.path).c_str());
	// Type, device and inode are handed to the open as the identity to expect; size and
	// modification time are compared below, from the status it fills in.
	node_stat expected{};
	expected.st_mode = S_IFREG;
	expected.st_dev = record.device;
	expected.st_ino = record.inode;
	node_stat now;
	status_t status = file.emplace().SetToRegular(&entry, expected, &now);
	if (status == B_ENTRY_CHANGED || (status != B_OK && errno_from_status(status) == ENOENT)) {
		_Changed(path, status == B_ENTRY_CHANGED ? "it is another file now" : "it is gone");
		return B_ERROR;
	}
	if (status != B_OK) {
		fReport.StatusError("Error opening", path, status);
		_Incomplete();
		return status;
	}
	if (now.st_size != record.size) {
		_Changed(path, "its size is not the same");
		return B_ERROR;
	}
	// Nanoseconds count too: a rewrite of equal size from 100.2 s to 100.7 s differs only there.
	if (now.st_mtim.tv_sec != record.modification.tv_sec
			|| now.st_mtim.tv_nsec != record.modification.tv_nsec) {
		_Changed(path, "it was modified");
		return B_ERROR;
	}
	return B_OK;
}

void
ImageStream::_Changed(const char* path, const char* how)
{
	// What is buffered goes out first, so that the count says what the
	// reader got; the stream ends short of the image all the same.
	fOutput.Flush();
	fReport.Error("File `%s' changed between the layout of the image and the copy of its "
		"data: %s", path, how);
	_Incomplete();
}

void
ImageStream::_Incomplete() const
{
	fReport.Error(kIncomplete, fContext.ImageName().c_str(),
		static_cast<long long>(fOutput.Written()), static_cast<long long>(fLength));
}

void
ImageStream::_OutputFailed(status_t status) const
{
	if (is_interruption(status))
		return;
	if (errno_from_status(status) == EPIPE) {
		fReport.Error("Error writing image `%s': the reader of the pipe closed it",
			fContext.ImageName().c_str());
	} else
		fReport.StatusError("Error writing image", fContext.ImageName().c_str(), status);
	_Incomplete();
}

}	// namespace

status_t
stream_image(BuildContext& context, const std::string& sourceRoot, off_t length)
{
	// The temporary lives until Run returns, and sourceRoot, kept by reference, outlives it. The
	// image must have both streamed data and a stream output, since the constructor dereferences
	// both.
	return ImageStream(context, sourceRoot, length).Run();
}
