// A file system path held as a string, and a path resolved through the
// folders on its way.
#pragma once

#include <string>

#include <sys/types.h>

#include "platform/node_stat.h"
#include "platform/support_defs.h"

// A path resolved by hand, one component at a time, through descriptors of
// the folders on the way, to the folder that holds its last entry and the
// name of that entry there: what an output is written as, checked and
// renamed through, whatever becomes of the path's text meanwhile.
//
// Every symbolic link met on the way, among the folders as well as at the
// leaf, is followed only when it is owned by the caller or by root (a link
// that another user planted is refused, in whatever folder, sticky or not),
// its owner and target read from the link itself, never from its name
// again; a relative target is taken from the folder that holds the link.
// At most 40 links are followed (ELOOP after). A link at the leaf that
// leads nowhere (its target, or a folder on the way to it, is missing) is
// refused as dangling. A link of the kernel's own whose target is no path
// (a /proc/PID/fd entry of a pipe: `pipe:[1234]') is left for the kernel to
// follow, at the leaf as in the folders.
class BResolvedPath {
public:
	enum refusal {
		NOT_REFUSED,
		// Link() is owned by LinkOwner(), neither the caller nor root.
		FOREIGN_LINK,
		// Link() leads to LinkTarget(), which does not exist.
		DANGLING_LINK,
	};

	BResolvedPath();
	~BResolvedPath();

	// Resolves path for caller (an effective user id). B_OK when the folder
	// of the leaf was reached (the leaf itself may be missing); a refusal's
	// status is EPERM (FOREIGN_LINK) or ENOENT (DANGLING_LINK); otherwise
	// the errno status of the look-up that failed (ENOENT for an empty
	// path, ENOTDIR for a file among the folders).
	status_t SetTo(const char* path, uid_t caller);
	status_t InitCheck() const { return fStatus; }

	// A descriptor (O_PATH) of the folder that holds the leaf; -1 unless
	// InitCheck() is B_OK. Owned by this object.
	int Directory() const { return fDirectory; }
	// The leaf's name in Directory(): never a symbolic link when it was
	// looked at (except with KernelLink()); "." for a path that names the
	// root folder. TrailingSlash(): the path asked for a folder there.
	const std::string& Leaf() const { return fLeaf; }
	bool TrailingSlash() const { return fTrailingSlash; }
	// Whether the leaf existed when it was looked at, and then its status
	// (of the node itself: what the kernel's link leads to, with
	// KernelLink()).
	bool Exists() const { return fExists; }
	const node_stat& LeafStat() const { return fLeafStat; }
	// The leaf is a link of the kernel's own that only the kernel can follow
	// (see above).
	bool KernelLink() const { return fKernelLink; }

	// Opens the leaf in Directory() with the BFile open modes (see
	// platform/file.h): a symbolic link that took the leaf's place since it
	// was looked at fails with ELOOP instead of being followed (a kernel's
	// link is followed); an open that waits ends at a caught interruption,
	// as open_at() does. Returns the new descriptor, which the caller owns,
	// or -1 with errno set.
	// REQUIRES: InitCheck() == B_OK.
	int OpenLeaf(uint32 openMode) const;

	// What was refused, and the refused link as the path reached it (the
	// text of the folders on the way and its name, links unresolved), its
	// target as recorded, and its owner.
	refusal Refused() const { return fRefused; }
	const std::string& Link() const { return fLink; }
	const std::string& LinkTarget() const { return fLinkTarget; }
	uid_t LinkOwner() const { return fLinkOwner; }

	BResolvedPath(const BResolvedPath&) = delete;
	BResolvedPath& operator=(const BResolvedPath&) = delete;

private:
	void _Unset();
	status_t _Refuse(refusal kind, const std::string& link, const std::string& target,
		uid_t owner);
	status_t _Found(int directory, const std::string& leaf, bool trailingSlash);

	status_t fStatus;
	int fDirectory;
	std::string fLeaf;
	bool fTrailingSlash;
	bool fExists;
	node_stat fLeafStat;
	bool fKernelLink;
	refusal fRefused;
	std::string fLink;
	std::string fLinkTarget;
	uid_t fLinkOwner;
};

class BPath {
public:
	BPath();
	explicit BPath(const char* path);

	// B_BAD_VALUE for a null or empty path, B_NO_MEMORY when it cannot be
	// stored.
	status_t SetTo(const char* path);
	void Unset();

	status_t InitCheck() const;
	// The path, or null when unset.
	const char* Path() const;
	// The last component ("/" for the root directory), or null when unset.
	const char* Leaf() const;

private:
	std::string fPath;
	status_t fStatus;
};
