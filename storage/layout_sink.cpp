#include "storage/layout_sink.h"

LayoutSink::LayoutSink(WriteBuffer& buffer)
	:
	fBuffer(buffer),
	fLog(nullptr)
{
}

ssize_t
LayoutSink::ReadAt(off_t position, void* buffer, size_t size)
{
	// The spill holds a hole there, which would read as zeros: whatever
	// read it would go on with other bytes than a build into a file.
	if (fLog != nullptr && fLog->Meets(position, size))
		return B_ERROR;
	return fBuffer.ReadAt(position, buffer, size);
}

ssize_t
LayoutSink::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (fLog != nullptr && buffer != nullptr) {
		const status_t status = fLog->Written(position, buffer, size);
		if (status != B_OK)
			return status;
	}
	return fBuffer.WriteAt(position, buffer, size);
}

off_t
LayoutSink::Seek(off_t position, uint32 seekMode)
{
	return fBuffer.Seek(position, seekMode);
}

off_t
LayoutSink::Position() const
{
	return fBuffer.Position();
}

status_t
LayoutSink::SetSize(off_t size)
{
	return fBuffer.SetSize(size);
}
