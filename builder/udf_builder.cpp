// The builder's configuration, validation and the services its steps share.
#include "builder/udf_builder.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "platform/file.h"

namespace {

constexpr const char* kUnnamedUdfVolume = "(Unnamed UDF Volume)";
constexpr const char* kUnnamedIsoVolume = "UNNAMED_ISO";
// CS0 bytes. The name is recorded whole in 128-byte d-string fields, whose
// last byte holds the length: 127 bytes of text at most (ECMA 167r3
// 1/7.2.12). A name of 128 bytes would be cut by one character there.
constexpr uint32 kMaxUdfVolumeNameLength = 127;
constexpr uint32 kMaxIsoVolumeNameLength = 32;	// UTF-8 bytes
constexpr size_t kMessageBufferSize = 1024;

// Stack that one level of the walk may use, with room to spare: a level's
// frame takes well under a kilobyte (its state lives on the heap), more in
// sanitized builds; file contents and messages add a few kilobytes at the
// deepest level only.
constexpr uint64 kStackPerLevel = 1280;
constexpr uint64 kStackReserve = 256 * 1024;

// How many levels deep the walk may go within this process's stack limit.
uint32
max_walk_depth()
{
	struct rlimit limit;
	uint64 stack = 8 * 1024 * 1024;
	if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
		stack = limit.rlim_cur;
	else if (getrlimit(RLIMIT_STACK, &limit) == 0)
		stack = 1024 * 1024 * 1024;
	if (stack <= kStackReserve + kStackPerLevel)
		return 1;
	uint64 levels = (stack - kStackReserve) / kStackPerLevel;
	return levels > 1000000 ? 1000000 : uint32(levels);
}

}	// namespace

const Udf::entity_id kApplicationId(0, "*Tessaron platterpress");
const Udf::long_address kNullAddress(0, 0, 0, 0);
const Udf::extent_address kNullExtent(0, 0);
const Udf::logical_block_address kNullLogicalBlock(0, 0);

UdfBuilder::UdfBuilder(const char* outputFile, uint32 blockSize, bool doUdf,
	const char* udfVolumeName, uint16 udfRevision, bool doIso,
	const char* isoVolumeName, const char* rootDirectory,
	const ProgressListener& listener, bool truncate)
	:
	fInitStatus(B_NO_INIT),
	// Opened before anything is validated: a configuration that fails a later
	// check has still created (and, with truncate, emptied) the output file.
	fOutputFile(outputFile != nullptr ? outputFile : "",
		B_READ_WRITE | B_CREATE_FILE | (truncate ? B_ERASE_FILE : 0)),
	fOutputFilename(outputFile != nullptr ? outputFile : ""),
	fBlockSize(blockSize),
	fBlockShift(0),
	fDoUdf(doUdf),
	fUdfVolumeName(udfVolumeName),
	fUdfRevision(udfRevision),
	fUdfDescriptorVersion(udfRevision > 0x0150 ? 3 : 2),
	fUdfDomainId(udfRevision == 0x0150 ? &Udf::kDomainId150 : &Udf::kDomainId201),
	fDoIso(doIso),
	fIsoVolumeName(isoVolumeName),
	// A null source path is treated like an empty one: its entry fails its
	// check below.
	fRootDirectory(rootDirectory != nullptr ? rootDirectory : ""),
	fRootDirectoryName(rootDirectory != nullptr ? rootDirectory : ""),
	fListener(listener),
	fAllocator(blockSize),
	fPartitionAllocator(0, kPartitionStart, fAllocator),
	fBuildTime(0),
	fBuildTimeStamp(),
	fNextUniqueId(16),
	fOutputDevice(0),
	fOutputInode(0),
	fDepth(0),
	fMaxDepth(max_walk_depth())
{
	fPartitionDescriptor.clear();
	fFileSetDescriptor.clear();

	status_t status = fOutputFile.InitCheck();
	if (status != B_OK) {
		_PrintStatusError("Error opening output file", nullptr, status);
		return;
	}
	status = fAllocator.InitCheck();
	if (status != B_OK) {
		_PrintStatusError("Error creating block allocator", nullptr, status);
		return;
	}
	if (Udf::get_block_shift(fBlockSize, fBlockShift) != B_OK || fBlockSize < 512) {
		_PrintError("Invalid block size: %ld", long(fBlockSize));
		return;
	}
	if (!fDoUdf && !fDoIso) {
		_PrintError("No filesystems requested.");
		return;
	}
	if (fUdfVolumeName.Utf8() == nullptr || fUdfVolumeName.Utf8()[0] == '\0')
		fUdfVolumeName.SetTo(kUnnamedUdfVolume);
	if (fIsoVolumeName.Utf8() == nullptr || fIsoVolumeName.Utf8()[0] == '\0')
		fIsoVolumeName.SetTo(kUnnamedIsoVolume);
	if (fDoUdf && fUdfVolumeName.Cs0Length() > kMaxUdfVolumeNameLength) {
		_PrintError("Udf volume name too long (%ld bytes, max length is %ld bytes.",
			long(fUdfVolumeName.Cs0Length()), long(kMaxUdfVolumeNameLength));
		return;
	}
	if (fDoIso && strlen(fIsoVolumeName.Utf8()) > kMaxIsoVolumeNameLength) {
		_PrintError("Iso volume name too long (%ld bytes, max length is 32 bytes.",
			long(strlen(fIsoVolumeName.Utf8())));
		return;
	}
	if (fUdfRevision != 0x0150 && fUdfRevision != 0x0201) {
		_PrintError("Invalid UDF revision 0x%04x", unsigned(fUdfRevision));
		return;
	}
	status = fRootDirectory.InitCheck();
	if (status != B_OK) {
		_PrintStatusError("Error initializing root directory entry", nullptr, status);
		return;
	}
	fInitStatus = B_OK;
}

UdfBuilder::~UdfBuilder()
{
}

status_t
UdfBuilder::InitCheck() const
{
	return fInitStatus;
}

uint64
UdfBuilder::_NextUniqueId()
{
	uint64 result = fNextUniqueId++;
	// Unique ids whose lower 32 bits are 0 to 15 are reserved (UDF 3.2.1.1):
	// after a wrap of the lower half, resume at 16.
	if ((fNextUniqueId & 0xFFFFFFFFull) == 0)
		fNextUniqueId |= 0x10;
	return result;
}

void
UdfBuilder::_SetBuildTime(time_t time)
{
	fBuildTime = time;
	fBuildTimeStamp = Udf::timestamp(time);
}

status_t
UdfBuilder::_FormatString(char* buffer, const char* format, va_list arguments) const
{
	if (buffer == nullptr || format == nullptr)
		return B_BAD_VALUE;
	// Longer messages are cut at the end of the buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
	vsnprintf(buffer, kMessageBufferSize, format, arguments);
#pragma GCC diagnostic pop
	return B_OK;
}

void
UdfBuilder::_Print(message_kind kind, VerbosityLevel level, const char* format,
	va_list arguments) const
{
	char buffer[kMessageBufferSize];
	if (_FormatString(buffer, format, arguments) != B_OK)
		return;
	switch (kind) {
		case MESSAGE_ERROR:
			fListener.OnError(buffer);
			break;
		case MESSAGE_WARNING:
			fListener.OnWarning(buffer);
			break;
		case MESSAGE_UPDATE:
			fListener.OnUpdate(level, buffer);
			break;
	}
}

void
UdfBuilder::_PrintError(const char* format, ...) const
{
	if (format == nullptr)
		return;
	va_list arguments;
	va_start(arguments, format);
	_Print(MESSAGE_ERROR, VERBOSITY_NONE, format, arguments);
	va_end(arguments);
}

void
UdfBuilder::_PrintWarning(const char* format, ...) const
{
	if (format == nullptr)
		return;
	va_list arguments;
	va_start(arguments, format);
	_Print(MESSAGE_WARNING, VERBOSITY_NONE, format, arguments);
	va_end(arguments);
}

void
UdfBuilder::_PrintUpdate(VerbosityLevel level, const char* format, ...) const
{
	if (format == nullptr || !fListener.WantsUpdate(level))
		return;
	va_list arguments;
	va_start(arguments, format);
	_Print(MESSAGE_UPDATE, level, format, arguments);
	va_end(arguments);
}

void
UdfBuilder::_PrintStatusError(const char* what, const char* path, status_t status) const
{
	// "<what>: 0x<status>, `<text>'", or with the path of what failed:
	// "<what> `<path>': 0x<status>, `<text>'".
	if (path != nullptr) {
		_PrintError("%s `%s': 0x%lx, `%s'", what, path, status_hex(status),
			status_text(status));
	} else
		_PrintError("%s: 0x%lx, `%s'", what, status_hex(status), status_text(status));
}
