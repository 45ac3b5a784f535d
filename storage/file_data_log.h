// What a streamed image leaves out of its spill (see FileStream): the file
// data, as pieces that say where they lie in the image and which source file
// supplies them from which offset; and the bytes written over such data
// after it was placed (a boot information table patched into a boot
// file), kept as overlays. The sources' records go to a scratch file of
// their own: memory holds a small record for each piece, and the overlays.
#pragma once

#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/node_stat.h"
#include "platform/support_defs.h"
#include "platform/temporary_file.h"

class FileDataLog {
public:
	// A run of the image that a source file's bytes fill.
	struct piece {
		off_t position;		// in the image
		uint64 length;
		uint64 record;		// where its source's record lies in the log
	};

	// A source file as its piece was placed.
	struct source_record {
		dev_t device;
		ino_t inode;
		off_t size;
		timespec modification;
		off_t offset;		// of the piece's first byte in the file
		std::string path;	// from the source root, as the walk names it
	};

	// Bytes written over file data once it was placed, at position.
	struct overlay {
		off_t position;
		std::vector<uint8> bytes;
	};

	FileDataLog();
	~FileDataLog();

	// B_OK once the scratch file of the records is open.
	status_t InitCheck() const { return fInitStatus; }

	// Records the length bytes at position as the data of the file whose
	// status is stats, from offset in it on. B_ERROR when they meet data
	// placed before: every byte of the image has one source.
	status_t Add(off_t position, uint64 length, const char* path, const node_stat& stats,
		off_t offset);

	// Whether the size bytes at position meet placed data.
	bool Meets(off_t position, size_t size) const;
	// Keeps the write of size bytes at position as an overlay when it meets
	// placed data; nothing otherwise.
	status_t Written(off_t position, const void* buffer, size_t size);

	// The pieces in the order of the image.
	const std::deque<piece>& Pieces() const { return fPieces; }
	// The overlays in the order they were written (later ones win).
	const std::vector<overlay>& Overlays() const { return fOverlays; }

	// Reads the source record of a piece back.
	status_t ReadRecord(const piece& placed, source_record& record);

	FileDataLog(const FileDataLog&) = delete;
	FileDataLog& operator=(const FileDataLog&) = delete;

private:
	// The first piece that ends after position.
	std::deque<piece>::const_iterator _FirstEndingAfter(off_t position) const;
	status_t _FlushRecords();
	status_t _ReadRecords(uint64 position, void* buffer, size_t size);

	status_t fInitStatus;
	BScratchFile fRecords;
	uint64 fRecordsEnd;			// bytes of records, buffered ones included
	std::vector<uint8> fPending;	// records not written yet
	std::vector<uint8> fWindow;		// records read back, from fWindowStart on
	uint64 fWindowStart;
	std::deque<piece> fPieces;	// ascending, never overlapping
	std::vector<overlay> fOverlays;
};
