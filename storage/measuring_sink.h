// A positioned stream that keeps no bytes: writes only move its end, so that
// a build made through it learns how long its image would be without
// writing one.
#pragma once

#include "platform/data_io.h"

class MeasuringSink : public BPositionIO {
public:
	MeasuringSink();

	// Zeros up to the end; nothing beyond it.
	ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
	// Counts every byte as written.
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;
	status_t SetSize(off_t size) override;

	// One past the last byte written (or the size set).
	off_t End() const { return fEnd; }

private:
	off_t fPosition;
	off_t fEnd;
};
