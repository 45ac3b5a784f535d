/*
 * Remembers which stretches of the output came from which source file. The pieces stay in memory,
 * sorted by position, while each one's file identity, times and path go through fPending to a
 * scratch file, found again by the record offset kept in the piece. Written keeps copies of later
 * writes that touch a piece, and ReadRecord brings a record back through a read window.
 */
#include "storage/file_data_log.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/temporary_file.h"
#include "udf/addresses.h"

namespace {

// Records wait in memory until this many bytes are pending.
constexpr size_t kPendingRecords = 64 * 1024;

// A record's fixed part, as it lies in the scratch file; the path follows.
struct record_head {
	// Seven fields of 8 bytes each leave no padding, so the structure can be written and read back
	// as raw bytes.
	uint64 device;
	uint64 inode;
	int64 size;
	int64 modificationSeconds;
	int64 modificationNanoseconds;
	int64 offset;
	uint64 pathLength;
};

}	// namespace

FileDataLog::FileDataLog()
	:
	fInitStatus(B_NO_INIT),
	fRecordsEnd(0),
	fWindowStart(0)
{
	fInitStatus = fRecords.InitCheck();
}

FileDataLog::~FileDataLog()
{
}

std::deque<FileDataLog::piece>::const_iterator
FileDataLog::_FirstEndingAfter(off_t position) const
{
	// Pieces never overlap: their ends ascend as their starts do.
	return std::upper_bound(fPieces.begin(), fPieces.end(), position,
		[](off_t at, const piece& placed) { return at < placed.position + off_t(placed.length); });
}

bool
FileDataLog::Meets(off_t position, size_t size) const
{
	if (size == 0 || fPieces.empty())
		return false;
	const auto next = _FirstEndingAfter(position);
	// That piece is the only one to test, as later ones start higher still. Against a piece at
	// 8192, 100 bytes at 8100 meet it, while 100 bytes at 8000 end short of it.
	return next != fPieces.end() && next->position < position + off_t(size);
}

status_t
FileDataLog::Add(off_t position, uint64 length, const char* path, const node_stat& stats,
	off_t offset)
{
	if (length == 0)
		return B_OK;
	if (Meets(position, size_t(length)))
		return B_ERROR;
	// The path is stored without a terminator, its length in the head; a null path is logged as an
	// empty one.
	const size_t pathLength = path != nullptr ? strlen(path) : 0;
	const record_head head{uint64(stats.st_dev), uint64(stats.st_ino), int64(stats.st_size),
		int64(stats.st_mtim.tv_sec), int64(stats.st_mtim.tv_nsec), int64(offset),
		uint64(pathLength)};
	try {
		// The record will start where the log ends now, counting the bytes still pending.
		const piece placed{position, length, fRecordsEnd};
		// Data is mostly placed in the order of the image; what fills a hole
		// left below goes in its place.
		if (fPieces.empty() || fPieces.back().position < position)
			fPieces.push_back(placed);
		else
			fPieces.insert(_FirstEndingAfter(position), placed);
		const uint8* bytes = reinterpret_cast<const uint8*>(&head);
		fPending.insert(fPending.end(), bytes, bytes + sizeof(head));
		fPending.insert(fPending.end(), path, path + pathLength);
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	fRecordsEnd += sizeof(head) + pathLength;
	return fPending.size() >= kPendingRecords ? _FlushRecords() : B_OK;
}

status_t
FileDataLog::Written(off_t position, const void* buffer, size_t size)
{
	if (!Meets(position, size))
		return B_OK;
	try {
		const uint8* bytes = static_cast<const uint8*>(buffer);
		// The whole buffer is copied, even if only part of it touches a piece, so the caller may
		// reuse it.
		fOverlays.push_back(overlay{position, std::vector<uint8>(bytes, bytes + size)});
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	return B_OK;
}

status_t
FileDataLog::_FlushRecords()
{
	if (fPending.empty())
		return B_OK;
	// fRecordsEnd includes the pending bytes, so they belong that far before it: an end of 70000
	// with 65600 pending gives 4400.
	const uint64 start = fRecordsEnd - fPending.size();
	const ssize_t written = fRecords.WriteAt(off_t(start), fPending.data(), fPending.size());
	const status_t status = Udf::check_size_error(written, ssize_t(fPending.size()));
	fPending.clear();
	return status;
}

status_t
FileDataLog::_ReadRecords(uint64 position, void* buffer, size_t size)
{
	// Pieces are read back mostly in the order they were logged: one read
	// serves the records of many.
	if (position < fWindowStart || position + size > fWindowStart + fWindow.size()) {
		if (size > kPendingRecords)
			return Udf::check_size_error(fRecords.ReadAt(off_t(position), buffer, size),
				ssize_t(size));
		try {
			fWindow.resize(kPendingRecords);
		} catch (const std::bad_alloc&) {
			return B_NO_MEMORY;
		}
		const ssize_t read = fRecords.ReadAt(off_t(position), fWindow.data(), fWindow.size());
		if (read < 0)
			return status_t(read);
		// Near the end of the file the read comes up short. Shrinking the window to the bytes
		// received makes the range test above send records appended later to a fresh read.
		fWindow.resize(size_t(read));
		fWindowStart = position;
		if (size > fWindow.size())
			return B_IO_ERROR;
	}
	memcpy(buffer, fWindow.data() + (position - fWindowStart), size);
	return B_OK;
}

status_t
FileDataLog::ReadRecord(const piece& placed, source_record& record)
{
	// The record may still be waiting in memory, and reading looks only at the scratch file.
	status_t status = _FlushRecords();
	if (status != B_OK)
		return status;
	record_head head;
	status = _ReadRecords(placed.record, &head, sizeof(head));
	if (status != B_OK)
		return status;
	record.device = dev_t(head.device);
	record.inode = ino_t(head.inode);
	record.size = off_t(head.size);
	record.modification = timespec{time_t(head.modificationSeconds),
		long(head.modificationNanoseconds)};
	record.offset = off_t(head.offset);
	record.path.resize(size_t(head.pathLength));
	return _ReadRecords(placed.record + sizeof(head), record.path.data(), record.path.size());
}
