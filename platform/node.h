// An open file system node: owns a file descriptor and closes it on
// destruction.
#pragma once

#include "platform/node_stat.h"
#include "platform/support_defs.h"

// Whether a status of Sync() says that the node cannot be flushed at all
// (EINVAL, EROFS, ENOTSUP: a character device such as /dev/null, a file
// system without flushes) rather than that flushing it failed.
bool sync_unsupported(status_t status);

class BNode {
public:
	BNode();
	virtual ~BNode();

	// B_OK while a descriptor is open, else the status of the failed open
	// (B_NO_INIT when nothing was opened).
	status_t InitCheck() const;

	// The node's own status, from its descriptor.
	status_t GetStat(node_stat* stats) const;

	// Flushes the node's data to its device. A failure (EIO, ENOSPC, ...)
	// is returned: a caller that must know its data is safe relies on it.
	status_t Sync();
	// Starts writing the node's dirty data back to its device without
	// waiting for it, so that a later Sync() has less left to wait for.
	// Only a hint: errors are left for Sync() to report.
	void StartWriteback();

	// The open descriptor, or -1.
	int Descriptor() const;

	// Whether the node is a terminal.
	bool IsTerminal() const;

	BNode(const BNode&) = delete;
	BNode& operator=(const BNode&) = delete;

protected:
	// Takes ownership of fd when it is not negative; otherwise records
	// status as the node's status.
	void _SetTo(int fd, status_t status);
	void _Unset();
	// Forgets the descriptor without closing it, for an owner that closes it
	// in its own way.
	void _Release();

private:
	int fFd;
	status_t fStatus;
};
