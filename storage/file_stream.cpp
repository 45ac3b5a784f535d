#include "storage/file_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/interruption.h"
#include "platform/path.h"
#include "platform/temporary_file.h"

namespace {

// Created when missing, and kept as it is otherwise.
constexpr uint32 kInPlaceMode = B_READ_WRITE | B_CREATE_FILE;
// A device keeps its size whatever the mode; an output that is replaced but
// cannot be (a device) is opened as it always was, with truncation.
constexpr uint32 kOverwriteMode = B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE;

// A file that was never opened, carrying the reason.
class RefusedFile : public BFile {
public:
	explicit RefusedFile(status_t status) { _SetTo(-1, status != B_OK ? status : B_ERROR); }
};

std::unique_ptr<BFile>
refused(status_t status)
{
	return std::make_unique<RefusedFile>(status);
}

// A file opened here, given its descriptor (or -1 with errno set).
class OpenedFile : public BFile {
public:
	explicit OpenedFile(int fd) { _SetTo(fd, fd < 0 ? status_from_errno() : B_OK); }
};

// What a node that cannot be written at any offset is, by its type alone;
// null for the types that may be seekable.
const char*
unseekable_kind(mode_t mode)
{
	if (S_ISFIFO(mode))
		return "a pipe or FIFO";
	if (S_ISSOCK(mode))
		return "a socket";
	return nullptr;
}

}	// namespace

// The base only stores the reference; the file is opened right after.
FileStream::FileStream(const char* path, uint32 openMode)
	:
	PositionIOStream(fLayout),
	fUnseekableKind(nullptr),
	fTemporary(nullptr),
	fRegular(false),
	fCopyInKernel(false),
	fFile(std::make_unique<BFile>(path, openMode)),
	fWriteBuffer(*fFile),
	fLayout(fWriteBuffer),
	fMeasureOnly(false)
{
	_Opened();
}

FileStream::FileStream(const char* path, output_mode mode)
	:
	PositionIOStream(fLayout),
	fUnseekableKind(nullptr),
	fTemporary(nullptr),
	fRegular(false),
	fCopyInKernel(false),
	fFile(_Open(path, mode)),
	fWriteBuffer(*fFile),
	fLayout(fWriteBuffer),
	fMeasureOnly(false)
{
	_Opened();
}

FileStream::FileStream(int descriptor, streamed_output)
	:
	PositionIOStream(fLayout),
	fUnseekableKind(nullptr),
	fTemporary(nullptr),
	fRegular(false),
	fCopyInKernel(false),
	fFile(_Stream(std::make_unique<OpenedFile>(
		fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)))),
	fWriteBuffer(*fFile),
	fLayout(fWriteBuffer),
	fMeasureOnly(false)
{
	_Opened();
}

FileStream::FileStream(const char* path, measure_only)
	:
	PositionIOStream(fSink),
	fUnseekableKind(nullptr),
	fTemporary(nullptr),
	fRegular(true),
	fCopyInKernel(false),
	fFile(std::make_unique<BFile>()),
	fWriteBuffer(*fFile),
	fLayout(fWriteBuffer),
	fMeasureOnly(true),
	fMeasuredPath(path != nullptr ? path : "")
{
}

void
FileStream::_Opened()
{
	node_stat stats;
	fRegular = fFile->GetStat(&stats) == B_OK && S_ISREG(stats.st_mode);
	const char* disabled = getenv("PLATTERPRESS_NO_COPY_RANGE");
	fCopyInKernel = fRegular && (disabled == nullptr || disabled[0] == '\0')
		&& fDataLog == nullptr;
	fLayout.SetLog(fDataLog.get());
}

std::unique_ptr<BFile>
FileStream::_Stream(std::unique_ptr<BFile> output)
{
	status_t status = output->InitCheck();
	if (status != B_OK)
		return refused(status);
	if (output->IsTerminal()) {
		// What is written to it would be shown, not kept.
		fUnseekableKind = "a terminal";
		return refused(status_from_errno(ESPIPE));
	}
	auto log = std::make_unique<FileDataLog>();
	if ((status = log->InitCheck()) != B_OK)
		return refused(status);
	auto spill = std::make_unique<BScratchFile>();
	if ((status = spill->InitCheck()) != B_OK)
		return refused(status);
	fOutput = std::move(output);
	fDataLog = std::move(log);
	return spill;
}

// Out of line: BTemporaryFile is complete here.
FileStream::~FileStream()
{
}

std::unique_ptr<BFile>
FileStream::_Open(const char* path, output_mode mode)
{
	if (path == nullptr)
		return refused(B_BAD_VALUE);

	// Everything about the output is decided through the folder that holds
	// it, reached by links of the caller's or root's alone; what the path's
	// text leads to later does not count.
	BResolvedPath output;
	status_t status = output.SetTo(path, geteuid());
	if (status != B_OK) {
		_Refused(output);
		return refused(status);
	}

	// What the output is decides how it is written. A pipe or socket is
	// refused before it is opened: opening a FIFO may wake a reader, and a
	// socket cannot be opened at all.
	const node_stat& stats = output.LeafStat();
	const bool exists = output.Exists();
	if (exists && S_ISFIFO(stats.st_mode)) {
		// Written in order, as standard output is; the open waits for a
		// reader, as a shell's redirection to it would.
		auto fifo = std::make_unique<OpenedFile>(output.OpenLeaf(B_WRITE_ONLY));
		node_stat now;
		if (fifo->InitCheck() != B_OK || (fifo->GetStat(&now) == B_OK && S_ISFIFO(now.st_mode)))
			return _Stream(std::move(fifo));
		// Another node now: refused as one met in the first place.
		fUnseekableKind = unseekable_kind(now.st_mode);
		if (fUnseekableKind == nullptr)
			fUnseekableKind = "a pipe or FIFO";
		return refused(status_from_errno(ESPIPE));
	}
	if (exists && unseekable_kind(stats.st_mode) != nullptr) {
		fUnseekableKind = unseekable_kind(stats.st_mode);
		return refused(status_from_errno(ESPIPE));
	}

	// A path that ends in a slash names a folder, which fails to open as it
	// always did. Only the kernel can find what its own links lead to, so
	// that is written in place too.
	const bool replace = mode == OUTPUT_REPLACED && (!exists || S_ISREG(stats.st_mode))
		&& !output.TrailingSlash() && !output.KernelLink();
	if (!replace)
		return _OpenInPlace(output, mode == OUTPUT_REPLACED ? kOverwriteMode : kInPlaceMode);

	// An existing output that this process may not write is refused, as
	// the open for writing refused it when it was written in place: a
	// read-only image is not replaced behind its owner's back.
	if (exists && (status = check_write_access(output.Directory(), output.Leaf().c_str()))
			!= B_OK)
		return refused(status);
	if (exists)
		fReplaced = stats;
	fOutputLeaf = output.Leaf();
	auto temporary = std::make_unique<BTemporaryFile>(output.Directory(),
		output.Leaf().c_str(), exists ? &stats : nullptr);
	fTemporary = temporary.get();
	return temporary;
}

void
FileStream::_Refused(const BResolvedPath& output)
{
	switch (output.Refused()) {
		case BResolvedPath::FOREIGN_LINK:
			fRefusal = "`" + output.Link() + "' is a symbolic link owned by user "
				+ std::to_string(output.LinkOwner())
				+ ", and only links owned by the caller or root are followed";
			break;
		case BResolvedPath::DANGLING_LINK:
			fRefusal = "`" + output.Link() + "' is a dangling symbolic link (to `"
				+ output.LinkTarget() + "'), and no output is created through a dangling link";
			break;
		case BResolvedPath::NOT_REFUSED:
			break;
	}
}

std::unique_ptr<BFile>
FileStream::_OpenInPlace(const BResolvedPath& output, uint32 openMode)
{
	auto file = std::make_unique<OpenedFile>(output.OpenLeaf(openMode));
	node_stat stats;
	if (file->GetStat(&stats) != B_OK || S_ISREG(stats.st_mode) || S_ISBLK(stats.st_mode))
		return file;
	// A character device may stand for a stream that cannot go back (a
	// terminal, a tape), and an image's structures are written out of
	// order. The type is looked at again: the node may have changed since
	// it was first looked at.
	const char* kind = unseekable_kind(stats.st_mode);
	if (kind == nullptr && file->IsTerminal())
		kind = "a terminal";
	if (kind == nullptr && S_ISCHR(stats.st_mode) && file->Position() < 0)
		kind = "a character device that cannot seek";
	if (kind == nullptr)
		return file;
	fUnseekableKind = kind;
	return refused(status_from_errno(ESPIPE));
}

status_t
FileStream::InitCheck() const
{
	return fMeasureOnly ? B_OK : fFile->InitCheck();
}

ssize_t
FileStream::WriteAt(off_t pos, SourceReader& source, size_t size)
{
	if (fDataLog != nullptr)
		return _RecordCopy(pos, source, size);
	if (!fCopyInKernel || size < kMinKernelCopy)
		return PositionIOStream::WriteAt(pos, source, size);

	// What is buffered fails as the earlier steps' own, before the copy.
	status_t status = fWriteBuffer.Flush();
	if (status != B_OK)
		return status;

	size_t copied = 0;
	while (copied < size) {
		bool hole = false;
		const size_t run = _SparseRun(pos + off_t(copied), source, size - copied, &hole);
		if (hole) {
			copied += run;
			source.Copied(uint64(run));
			continue;
		}
		// Pieces of at most the writeback interval, so that the writeback of
		// each starts while the next is copied, as for data written through
		// the buffer; sharing extents costs one call per piece.
		const size_t piece = run < size_t(WriteBuffer::kWritebackInterval)
			? run : size_t(WriteBuffer::kWritebackInterval);
		ssize_t result = fWriteBuffer.CopyAt(pos + off_t(copied), source.File(), piece);
		if (result > 0) {
			copied += size_t(result);
			source.Copied(uint64(result));
			continue;
		}
		// Nothing copied: the source seems to end here, which the loop
		// below finds out and reports as the base would.
		if (result == 0)
			break;
		status = status_t(result);
		if (is_interruption(status)) {
			// Neither file's failure; the image's, as for a write.
			fWriteBuffer.SetLastError(status);
			return status;
		}
		if (!copy_unsupported(status))
			return _CopyFailed(source, status, copied);
		if (errno_from_status(status) == ENOSYS)
			fCopyInKernel = false;
		break;
	}
	if (copied == size)
		return ssize_t(copied);

	ssize_t rest = PositionIOStream::WriteAt(pos + off_t(copied), source, size - copied);
	if (rest < 0)
		return rest;
	return ssize_t(copied) + rest;
}

ssize_t
FileStream::_RecordCopy(off_t pos, SourceReader& source, size_t size)
{
	BFile& file = source.File();
	node_stat stats;
	status_t status = file.GetStat(&stats);
	const off_t offset = file.Position();
	if (status == B_OK && offset < 0)
		status = status_t(offset);
	if (status == B_OK)
		status = fDataLog->Add(pos, uint64(size), source.Path(), stats, offset);
	// Where a copy would have left it, for the next piece.
	if (status == B_OK && file.Seek(offset + off_t(size), SEEK_SET) < 0)
		status = B_IO_ERROR;
	if (status != B_OK) {
		fWriteBuffer.SetLastError(status);
		return status;
	}
	return ssize_t(size);
}

size_t
FileStream::_SparseRun(off_t pos, SourceReader& source, size_t size, bool* hole)
{
	*hole = false;
	// Only an image made anew (the temporary file that replaces the output)
	// holds zeros where nothing was written yet; an output written in place
	// may hold an earlier image's bytes there.
	if (fTemporary == nullptr || pos < fWriteBuffer.WrittenEnd())
		return size;
	BFile& file = source.File();
	const off_t at = file.Position();
	if (at < 0)
		return size;
	off_t data = file.NextData(at);
	if (data < 0) {
		// Nothing but a hole follows, or the end: a hole only as far as
		// the file reaches now. A file that ends sooner is left to the
		// copy, which finds it short as it would any other.
		node_stat stats;
		if (errno_from_status(status_t(data)) != ENXIO || file.GetStat(&stats) != B_OK)
			return size;
		data = stats.st_size;
	}
	if (data <= at) {
		// Data here: the copy takes it as far as the next hole, so that
		// it does not write the hole's zeros.
		const off_t end = file.NextHole(at);
		return end > at && uint64(end - at) < size ? size_t(end - at) : size;
	}
	const size_t run = uint64(data - at) < size ? size_t(data - at) : size;
	// The source's position moves past the hole as a copy would move it;
	// the image keeps the hole, which reads as the zeros the source holds.
	if (file.Seek(at + off_t(run), SEEK_SET) != at + off_t(run))
		return size;
	*hole = true;
	return run;
}

ssize_t
FileStream::_CopyFailed(SourceReader& source, status_t status, size_t copied)
{
	// The kernel does not say which file failed. A read of the source where
	// the copy stopped does: one that fails or finds nothing left is the
	// source's, and source remembers it; one that delivers leaves the image.
	// Nothing more is written either way.
	uint8 probe[512];
	ssize_t read = source.Read(probe, sizeof(probe));
	if (read < 0)
		return read;
	if (read == 0)
		return ssize_t(copied);
	fWriteBuffer.SetLastError(status);
	return status;
}

status_t
FileStream::Flush()
{
	return fMeasureOnly ? B_OK : fWriteBuffer.Flush();
}

status_t
FileStream::Sync()
{
	if (fMeasureOnly)
		return B_OK;
	status_t status = fWriteBuffer.Flush();
	if (status != B_OK)
		return status;
	status = fFile->Sync();
	// A device such as /dev/null says that it cannot be flushed: nothing of
	// the image waits for a flush there. A regular file must be flushed.
	if (status != B_OK && !fRegular && fFile->InitCheck() == B_OK && sync_unsupported(status))
		return B_OK;
	return status;
}

status_t
FileStream::Commit()
{
	return fTemporary != nullptr ? fTemporary->Commit() : B_OK;
}

bool
FileStream::Replaced() const
{
	return fTemporary != nullptr && fTemporary->Renamed();
}

status_t
FileStream::GetStat(node_stat* stats) const
{
	// Followed through a final symbolic link, as opening it would be.
	if (fMeasureOnly)
		return get_node_stat(AT_FDCWD, fMeasuredPath.c_str(), 0, stats);
	if (fOutput != nullptr)
		return fOutput->GetStat(stats);
	return fFile->GetStat(stats);
}
