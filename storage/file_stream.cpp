#include "storage/file_stream.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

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

std::string
leaf_of(const std::string& path)
{
	const size_t slash = path.rfind('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

}	// namespace

// The base only stores the reference; the file is opened right after.
FileStream::FileStream(const char* path, uint32 openMode)
	:
	PositionIOStream(fWriteBuffer),
	fUnseekableKind(nullptr),
	fTemporary(nullptr),
	fRegular(false),
	fFile(std::make_unique<BFile>(path, openMode)),
	fWriteBuffer(*fFile),
	fMeasureOnly(false)
{
	_Opened();
}

FileStream::FileStream(const char* path, output_mode mode)
	:
	PositionIOStream(fWriteBuffer),
	fUnseekableKind(nullptr),
	fTemporary(nullptr),
	fRegular(false),
	fFile(_Open(path, mode)),
	fWriteBuffer(*fFile),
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
	fFile(std::make_unique<BFile>()),
	fWriteBuffer(*fFile),
	fMeasureOnly(true),
	fMeasuredPath(path != nullptr ? path : "")
{
}

void
FileStream::_Opened()
{
	node_stat stats;
	fRegular = fFile->GetStat(&stats) == B_OK && S_ISREG(stats.st_mode);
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

	// What the output is, through any links, decides how it is written. A
	// pipe or socket is refused before it is opened: opening a FIFO may wake
	// a reader, and a socket cannot be opened at all.
	node_stat stats;
	status_t status = get_node_stat(AT_FDCWD, path, 0, &stats);
	if (status != B_OK && status != status_from_errno(ENOENT))
		return refused(status);
	const bool exists = status == B_OK;
	if (exists && unseekable_kind(stats.st_mode) != nullptr) {
		fUnseekableKind = unseekable_kind(stats.st_mode);
		return refused(status_from_errno(ESPIPE));
	}

	// A path that ends in a slash names a directory, which fails to open as
	// it always did.
	const size_t length = strlen(path);
	const bool replace = mode == OUTPUT_REPLACED && (!exists || S_ISREG(stats.st_mode))
		&& length > 0 && path[length - 1] != '/';
	if (!replace)
		return _OpenInPlace(path, mode == OUTPUT_REPLACED ? kOverwriteMode : kInPlaceMode);

	// An existing output that this process may not write is refused, as
	// the open for writing refused it when it was written in place: a
	// read-only image is not replaced behind its owner's back.
	if (exists && (status = check_write_access(path)) != B_OK)
		return refused(status);
	std::string target;
	status = final_link_target(path, target);
	if (status != B_OK)
		return refused(status);
	if (exists)
		fReplaced = stats;
	fOutputLeaf = leaf_of(target);
	auto temporary = std::make_unique<BTemporaryFile>(target.c_str(), exists ? &stats : nullptr);
	fTemporary = temporary.get();
	return temporary;
}

std::unique_ptr<BFile>
FileStream::_OpenInPlace(const char* path, uint32 openMode)
{
	auto file = std::make_unique<BFile>(path, openMode);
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
	return fFile->GetStat(stats);
}
