// Test doubles for the stream tests: a growable positioned stream that logs
// every positioned write and can be told to fail, and a sequential source.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/data_io.h"

// Byte storage that grows on writes; logs (offset, size) of every write and
// fails the write numbered failAt (0-based) with failStatus.
class RecordingIO : public BPositionIO {
public:
	explicit RecordingIO(size_t size = 0, uint8 fill = 0);

	ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;

	std::vector<uint8> fData;
	std::vector<std::pair<off_t, size_t>> fWrites;
	int fFailAt = -1;
	status_t fFailStatus = B_IO_ERROR;

private:
	off_t fPosition = 0;
};

// A sequential source of count bytes (byte i is uint8(i * 7 + 1)) that logs
// the size of every read and fails the read numbered failAt.
class CountingSource : public BDataIO {
public:
	explicit CountingSource(size_t count);

	ssize_t Read(void* buffer, size_t size) override;

	static uint8 ByteAt(size_t index) { return uint8(index * 7 + 1); }

	size_t fCount;
	size_t fConsumed = 0;
	std::vector<size_t> fReads;
	int fFailAt = -1;
};
