/*
 * Pairs one descriptor with a status, so that fStatus is B_OK exactly while fFd holds a
 * descriptor. _SetTo closes the old descriptor before taking the new one. Sync and GetStat return
 * the stored status when none is held.
 */
#include "platform/node.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool
sync_unsupported(status_t status)
{
	int error = errno_from_status(status);
	return error == EINVAL || error == EROFS || error == ENOTSUP;
}

BNode::BNode()
	:
	fFd(-1),
	fStatus(B_NO_INIT)
{
}

BNode::~BNode()
{
	_Unset();
}

status_t
BNode::InitCheck() const
{
	return fStatus;
}

status_t
BNode::GetStat(node_stat* stats) const
{
	if (fStatus != B_OK)
		return fStatus;
	return get_node_stat(fFd, "", AT_EMPTY_PATH, stats);
}

status_t
BNode::Sync()
{
	if (fStatus != B_OK)
		return fStatus;
	if (fsync(fFd) != 0)
		return status_from_errno();
	return B_OK;
}

void
BNode::StartWriteback()
{
	// Offset 0 with length 0 covers the whole file.
	if (fStatus == B_OK)
		sync_file_range(fFd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void
BNode::_Release()
{
	// The owner must fetch Descriptor() first, since the number is lost here.
	fFd = -1;
	fStatus = B_NO_INIT;
}

int
BNode::Descriptor() const
{
	return fFd;
}

bool
BNode::IsTerminal() const
{
	return fFd >= 0 && isatty(fFd) == 1;
}

void
BNode::_SetTo(int fd, status_t status)
{
	_Unset();
	// A negative fd with B_OK becomes B_ERROR, so InitCheck() cannot report success without a
	// descriptor.
	if (fd >= 0) {
		fFd = fd;
		fStatus = B_OK;
	} else
		fStatus = status != B_OK ? status : B_ERROR;
}

void
BNode::_Unset()
{
	// A close error says nothing the caller can act on here; Sync() is where
	// write-back failures are reported.
	if (fFd >= 0)
		close(fFd);
	fFd = -1;
	fStatus = B_NO_INIT;
}
