// The image file: a PositionIOStream over a file that it opens and owns,
// writing through a WriteBuffer, and taking the bytes of large copies from
// source files inside the kernel where the kernel allows it; a source's
// holes stay holes in an image made anew, which reads as the same zeros. An image's
// output is either written in place or replaced whole once the image is
// complete; or, to measure an image, the stream writes into a sink that
// keeps no bytes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/file.h"
#include "platform/node_stat.h"
#include "storage/file_data_log.h"
#include "storage/layout_sink.h"
#include "storage/measuring_sink.h"
#include "storage/position_io_stream.h"
#include "storage/source_reader.h"
#include "storage/write_buffer.h"

class BResolvedPath;
class BTemporaryFile;

class FileStream : public PositionIOStream {
public:
	// Copies from a source file of at least this many bytes go through the
	// kernel; smaller ones gain less than the write buffer's gathering of
	// small writes is worth, and their data is not aligned for sharing.
	static constexpr size_t kMinKernelCopy = 64 * 1024;

	// openMode takes the BFile open modes (B_READ_WRITE | B_CREATE_FILE, with
	// B_ERASE_FILE to truncate). The file at path is written in place.
	//
	// For the forms that write: the in-kernel copy is off for an output that
	// is no regular file, and, as a test hook, when the environment holds a
	// non-empty PLATTERPRESS_NO_COPY_RANGE: the tests compare the images
	// that both ways make.
	FileStream(const char* path, uint32 openMode);

	// How an image reaches its output.
	enum output_mode {
		// The output itself, created when missing; an existing file keeps
		// what lies beyond the image.
		OUTPUT_IN_PLACE,
		// An output that is a regular file, or does not exist, is written as
		// a temporary file beside it (see BTemporaryFile) that Commit()
		// renames over it: until then an existing output is not touched, and
		// a stream destroyed before removes the temporary file. A symbolic
		// link is replaced at its final target, not itself; the earlier
		// file's owner and mode go to the image only if it is still there at
		// the rename (see BTemporaryFile::Commit()). Any other output (a
		// block or character device) is written in place.
		OUTPUT_REPLACED,
	};

	// Opens an image's output, for either mode through the folder that
	// holds it (see BResolvedPath): a symbolic link on the way, among the
	// folders or at the leaf, is followed only when the effective user or
	// root owns it, and a link at the leaf that leads nowhere is not
	// followed at all; both are refused with Refusal() saying why, before
	// anything is created. A FIFO is streamed (see streamed_output below).
	// Any other output that cannot be written at any offset (a socket or
	// terminal) is refused with the status of an illegal seek, before
	// anything is written to it, and UnseekableKind() names what it is. An existing regular output that may not be written
	// is refused with the status of that, as an open for writing would be,
	// before a temporary file is made. Written in place, a link that takes
	// the leaf's name after it was looked at fails the open (ELOOP).
	FileStream(const char* path, output_mode mode);

	// Streams the image to descriptor (standard output, as the caller took
	// it: see take_standard_output()), which the stream writes in order and
	// never seeks; any kind of output but a terminal, which is refused as
	// unseekable outputs are above. A FIFO that the output forms above are
	// given is written the same way. Such a build lays the image out first
	// into the spill, a scratch file (see BScratchFile) that every write
	// lands in but file data: a copy from a source file only records where
	// its bytes go (see StreamedData()), and nothing reads them; the
	// builder then writes the image through OrderedOutput. The descriptor
	// is not owned: the stream writes a copy of its own.
	struct streamed_output {};
	FileStream(int descriptor, streamed_output);

	// Measures instead: the bytes go nowhere, and path is neither opened
	// nor created; GetStat tells of the file at path as it stands, if any.
	struct measure_only {};
	FileStream(const char* path, measure_only);
	~FileStream() override;

	bool MeasuresOnly() const { return fMeasureOnly; }

	// Of a streamed image: where its file data goes, the spill and the
	// output; null unless the image is streamed.
	FileDataLog* StreamedData() { return fDataLog.get(); }
	BFile& Spill() { return *fFile; }
	BFile* StreamOutput() { return fOutput.get(); }

	// The file's own status: B_OK once it is open.
	status_t InitCheck() const override;

	using PositionIOStream::WriteAt;
	// Copies size bytes of source to pos. From kMinKernelCopy bytes on,
	// through the kernel, after the buffered runs, in pieces of up to
	// WriteBuffer::kWritebackInterval bytes (a short count goes on from
	// where it stopped), each counted by source.Copied(); through read and
	// write (the base's loop) when the kernel copies nothing further, for
	// the rest, and when it cannot copy between these files at all (see
	// copy_unsupported(); a kernel without the call turns it off for good).
	// The result reads as the base's: a failure is the source's when
	// source.Error() holds it, a short count when source.RanDry(); any
	// other failure is the image's and LastWriteError(). A streamed image
	// records the copy with source's path and status instead, and moves
	// source's position on as a copy would.
	ssize_t WriteAt(off_t pos, SourceReader& source, size_t size) override;

	// Whether copies may still go through the kernel.
	bool CopiesInKernel() const { return fCopyInKernel; }

	// Writes what is buffered to the file, so that a failure is reported to
	// the step whose bytes it carried.
	status_t Flush();

	// The status of the last write to the file that failed, B_OK while none
	// did: tells a failure of the image from one of a copy's source.
	status_t LastWriteError() const { return fWriteBuffer.LastError(); }

	// Writes what is buffered and flushes the file to its device; a failure
	// means the data may not be there. An output that is no regular file
	// and cannot be flushed at all (/dev/null) is no failure.
	status_t Sync();

	// When a temporary file stands for the output, its rename over the
	// output and the flush of their directory; B_OK at once otherwise. A
	// failure before the rename leaves the output as it was; Replaced()
	// tells whether the rename happened (a failure after it is the
	// directory's flush).
	// REQUIRES: Sync() succeeded, so that the name never stands for an
	// image that is not complete on its device.
	status_t Commit();
	bool Replaced() const;

	// Whether the output is a regular file, whose length is the image's; a
	// device's (/dev/null, a block device) says nothing of the image. A
	// measuring stream's length is the image's.
	bool IsRegular() const { return fRegular; }

	// The open file's status record: the temporary file's, when one stands
	// for the output; the output's, when it is streamed.
	status_t GetStat(node_stat* stats) const;

	// Whether a temporary file stands for the output; and then the status
	// of the earlier output it is to replace (null when there was none),
	// and the leaf name of the output (of the final target of a link).
	bool WritesTemporary() const { return fTemporary != nullptr; }
	const node_stat* ReplacedStat() const
		{ return fReplaced.has_value() ? &*fReplaced : nullptr; }
	const std::string& OutputLeaf() const { return fOutputLeaf; }

	// What the output was found to be when it was refused as unseekable
	// ("a pipe or FIFO", "a socket", "a terminal", "a character device
	// that cannot seek"); null otherwise.
	const char* UnseekableKind() const { return fUnseekableKind; }

	// Why the output's path was refused, naming the link at fault, when it
	// was (a link of another user's, a dangling link: see the output forms
	// above); null otherwise.
	const char* Refusal() const { return fRefusal.empty() ? nullptr : fRefusal.c_str(); }

private:
	std::unique_ptr<BFile> _Open(const char* path, output_mode mode);
	std::unique_ptr<BFile> _OpenInPlace(const BResolvedPath& output, uint32 openMode);
	// Takes output as the streamed output, and returns the spill.
	std::unique_ptr<BFile> _Stream(std::unique_ptr<BFile> output);
	ssize_t _RecordCopy(off_t pos, SourceReader& source, size_t size);
	void _Refused(const BResolvedPath& output);
	void _Opened();
	// The next run of the size bytes of source from its position on that
	// the copy to pos takes in one: a hole, with *hole set, that the copy
	// passes over, leaving a hole in the image too (the source's position
	// then lies past it); or data as far as the next hole. All size bytes,
	// as data, where the image may hold bytes there already.
	size_t _SparseRun(off_t pos, SourceReader& source, size_t size, bool* hole);
	// The in-kernel copy failed with status after copied bytes.
	ssize_t _CopyFailed(SourceReader& source, status_t status, size_t copied);

	// Set while the file is opened, before fFile.
	const char* fUnseekableKind;
	std::string fRefusal;
	std::optional<node_stat> fReplaced;
	std::string fOutputLeaf;
	BTemporaryFile* fTemporary;		// fFile, when a temporary file stands for the output
	std::unique_ptr<BFile> fOutput;	// streamed: the output; fFile is the spill
	std::unique_ptr<FileDataLog> fDataLog;
	bool fRegular;
	bool fCopyInKernel;

	std::unique_ptr<BFile> fFile;
	WriteBuffer fWriteBuffer;	// what the stream writes through
	LayoutSink fLayout;			// the write buffer, watched when streamed

	const bool fMeasureOnly;
	std::string fMeasuredPath;	// measuring: the output, not opened
	MeasuringSink fSink;		// measuring: what the stream writes through
};
