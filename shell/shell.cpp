#include "shell/shell.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "builder/entry_kind.h"
#include "builder/statistics.h"
#include "builder/udf_builder.h"
#include "platform/file.h"
#include "platform/interruption.h"
#include "platform/path_pattern.h"
#include "platform/resource_limits.h"
#include "shell/console_listener.h"
#include "shell/printable_text.h"

namespace {

constexpr const char* kVersion = "1.0.0";
constexpr const char* kUnnamedUdfVolume = "(Unnamed UDF Volume)";

// Revisions in the UDF form: one BCD digit each for major and two minor.
constexpr uint16 kUdfRevision150 = 0x0150;
constexpr uint16 kUdfRevision201 = 0x0201;

// Sector Count of an El Torito entry: a 16-bit field.
constexpr unsigned kMaxBootLoadSectors = 65535;

bool
is_option(const char* argument, const char* shortForm, const char* longForm)
{
	return (shortForm != nullptr && strcmp(argument, shortForm) == 0)
		|| (longForm != nullptr && strcmp(argument, longForm) == 0);
}

// The media --media knows, with the bytes each holds.
struct medium {
	const char* name;
	uint64 capacity;
};

constexpr medium kMedia[] = {
	{ "dvd", 4700372992ull },
	{ "dvd-dl", 8547991552ull },
	{ "bd", 25025314816ull },
	{ "bd-dl", 50050629632ull },
	{ "bd-tl", 100103356416ull },
	{ "bd-ql", 128001769472ull },
	{ "cd", 737280000ull },
};

// "dvd, dvd-dl, ..., cd".
std::string
media_names()
{
	std::string names;
	for (const medium& entry : kMedia) {
		if (!names.empty())
			names += ", ";
		names += entry.name;
	}
	return names;
}

// Longer lines of a pattern file are no patterns: no path is that long.
constexpr size_t kMaxPatternLength = 65536;

// The last second of the year 9999, UTC: the latest time a reproducible
// image's SOURCE_DATE_EPOCH may give.
constexpr uint64 kMaxSourceDateEpoch = 253402300799ull;

// A whole number of seconds, digits only: no sign, no spaces, nothing after.
bool
parse_source_date_epoch(const char* text, time_t& epoch)
{
	if (text[0] == '\0')
		return false;
	uint64 value = 0;
	for (const char* c = text; *c != '\0'; c++) {
		if (*c < '0' || *c > '9')
			return false;
		value = value * 10 + uint64(*c - '0');
		if (value > kMaxSourceDateEpoch)
			return false;
	}
	epoch = time_t(value);
	return true;
}

// Thousands apart, for sizes a reader compares: "737,280,000".
std::string
grouped(uint64 value)
{
	std::string digits = std::to_string(value);
	for (int i = int(digits.size()) - 3; i > 0; i -= 3)
		digits.insert(size_t(i), 1, ',');
	return digits;
}

// The listener of a measuring build: it passes on errors, warnings when
// asked, and a failure's summary, and keeps the image size.
class MeasureListener : public ProgressListener {
public:
	MeasureListener(const ConsoleListener& console, bool showWarnings)
		: fConsole(console), fShowWarnings(showWarnings) {}

	void OnStart(const char*, const char*, const char*, uint16) const override {}
	void OnError(const char* message) const override { fConsole.OnError(message); }
	void OnWarning(const char* message) const override
	{
		if (fShowWarnings)
			fConsole.OnWarning(message);
	}
	void OnUpdate(VerbosityLevel, const char*) const override {}
	bool WantsUpdate(VerbosityLevel) const override { return false; }
	void OnCompletion(status_t result, const Statistics& statistics) const override
	{
		fImageSize = statistics.fImageSize;
		if (result != B_OK)
			fConsole.OnCompletion(result, statistics);
	}

	uint64 ImageSize() const { return fImageSize; }

private:
	const ConsoleListener& fConsole;
	const bool fShowWarnings;
	mutable uint64 fImageSize = 0;
};

}	// namespace

Shell::Shell()
	:
	fVerbosity(VERBOSITY_LOW),
	fBlockSize(2048),
	fDoUdf(true),
	fDoIso(false),
	fUdfRevision(kUdfRevision201),
	fTruncate(true),
	fVersionOnly(false),
	fReproducible(false),
	fPrintSize(false),
	fMediumCapacity(0),
	fProgress(false),
	fPosix(false),
	fOneFileSystem(false),
	fBootLoadSectors(BuildOptions().biosLoadSectors),
	fBootInfoTable(false),
	fBootCatalog(BuildOptions().bootCatalog),
	fHaveBootLoadSize(false),
	fHaveBootCatalog(false),
	fExitStatus(kExitSuccess),
	fDoing(kReadingArguments)
{
}

Shell::~Shell()
{
}

status_t
Shell::Run(int argc, char** argv)
{
	status_t status;
	// Out of memory anywhere: the builder and its temporary file are gone by
	// the time the handler runs, so that an earlier image stays as it was.
	// A size that cannot be (length_error) is a request for too much memory
	// as well.
	try {
		status = _Run(argc, argv);
	} catch (const std::bad_alloc&) {
		status = _OutOfMemory();
	} catch (const std::length_error&) {
		status = _OutOfMemory();
	}
	_CheckStandardOutput();
	return status;
}

status_t
Shell::_Run(int argc, char** argv)
{
	fDoing = kReadingArguments;
	status_t status = _ProcessArguments(argc, argv);
	if (status == B_OK) {
		if (fUdfVolumeName.empty())
			fUdfVolumeName = kUnnamedUdfVolume;

		// The listener outlives the builder, which holds it by reference.
		ConsoleListener listener(fVerbosity);
		// A signal stops the build at its next step; the builder then removes
		// the temporary file the image is written to, so that an earlier
		// image stays as it was.
		catch_interruptions();
		// The size comes first when it is asked for or must be checked: a
		// build that would not fit fails before it writes anything.
		if (fPrintSize || fMediumCapacity != 0) {
			fDoing = kMeasuring;
			uint64 size = 0;
			status = _Measure(listener, size);
			if (status == B_OK)
				status = _CheckMedium(listener, size);
			if (status == B_OK && fPrintSize) {
				// The result asked for: printed even with --quiet.
				printf("Image size: %llu blocks of %lu bytes (%llu bytes)\n",
					static_cast<unsigned long long>(size / fBlockSize),
					static_cast<unsigned long>(fBlockSize),
					static_cast<unsigned long long>(size));
			}
		}
		if (status == B_OK && !fPrintSize) {
			fDoing = kBuilding;
			if (fProgress)
				listener.ShowProgress();
			UdfBuilder builder(_BuildOptions(), listener);
			status = builder.InitCheck();
			if (status == B_OK)
				status = builder.Build();
		}
		release_interruptions();
		if (status == B_OK) {
			// A signal after the image replaced the output came too late to
			// stop anything: the build succeeded.
			fExitStatus = kExitSuccess;
			_FlushOutput();
			return B_OK;
		}
		if (const int signal = interruption_signal()) {
			// As a shell reports a process ended by the signal.
			listener.OnInterruption(interruption_name(signal));
			fExitStatus = kExitSignalBase + signal;
			return status;
		}
		fExitStatus = kExitBuildFailed;
		// Stopped as a signal stops it, for standard output that failed: the
		// help text would go nowhere.
		if (build_stop_error() != 0)
			return status;
	}

	if (!fVersionOnly)
		_PrintHelp();
	_FlushOutput();
	return status;
}

status_t
Shell::_OutOfMemory()
{
	// A build's own handler never ran: the signals go back as they were.
	release_interruptions();
	fExitStatus = kExitBuildFailed;
	if (fVerbosity <= VERBOSITY_NONE)
		return B_NO_MEMORY;
	// The memory the build held is free again, but the line is made without
	// asking for more.
	char doing[256];
	if (fDoing == kReadingArguments)
		snprintf(doing, sizeof(doing), "reading the arguments");
	else {
		snprintf(doing, sizeof(doing), "%s the image `%s'",
			fDoing == kMeasuring ? "measuring" : "building", fOutputFilename.c_str());
	}
	uint64 limit;
	const char* what;
	if (memory_limit(limit, what)) {
		printf("Out of memory: %s needed more than the %llu KiB of %s this process may "
			"use (ulimit %s)\n", doing, static_cast<unsigned long long>(limit / 1024), what,
			strcmp(what, "data") == 0 ? "-d" : "-v");
	} else
		printf("Out of memory: %s needed more memory than the system could give\n", doing);
	_FlushOutput();
	return B_NO_MEMORY;
}

void
Shell::_FlushOutput()
{
	// The error is known only right after the write that failed: it is
	// kept as the console keeps one met during a build.
	if (fflush(stdout) != 0)
		stop_build(errno);
}

void
Shell::_CheckStandardOutput()
{
	// A failure seen during a build has stopped it already; what was
	// printed before or after one (the help text, the image size, the
	// summary) fails at the latest here.
	_FlushOutput();
	int error = build_stop_error();
	if (error == 0 && ferror(stdout))
		error = EIO;
	if (error == 0)
		return;
	fprintf(stderr, "platterpress: cannot write to standard output: %s\n", strerror(error));
	fflush(stderr);
	// A usage error or a signal keeps its own status.
	if (fExitStatus == kExitSuccess)
		fExitStatus = kExitBuildFailed;
}

BuildOptions
Shell::_BuildOptions() const
{
	BuildOptions options;
	options.outputFile = fOutputFilename;
	options.sourceDirectory = fSourceDirectory;
	options.blockSize = fBlockSize;
	options.doUdf = fDoUdf;
	options.udfVolumeName = fUdfVolumeName;
	options.udfRevision = fUdfRevision;
	options.doIso = fDoIso;
	// Empty: the builder makes it from the UDF volume name.
	options.isoVolumeName = fIsoVolumeName;
	options.truncate = fTruncate;
	options.excludePatterns = fExcludePatterns;
	options.reproducible = fReproducible;
	options.sourceDateEpoch = fSourceDateEpoch;
	options.progress = fProgress;
	options.posix = fPosix;
	options.oneFileSystem = fOneFileSystem;
	options.biosBootFile = fBiosBootFile;
	options.biosLoadSectors = fBootLoadSectors;
	options.bootInfoTable = fBootInfoTable;
	options.efiBootFile = fEfiBootFile;
	options.bootCatalog = fBootCatalog;
	return options;
}

status_t
Shell::_Measure(const ConsoleListener& listener, uint64& size) const
{
	BuildOptions options = _BuildOptions();
	options.measureOnly = true;
	options.progress = false;
	// Before a real build its warnings would come twice: they wait for it.
	MeasureListener measure(listener, fPrintSize);
	UdfBuilder builder(options, measure);
	status_t status = builder.InitCheck();
	if (status == B_OK)
		status = builder.Build();
	size = measure.ImageSize();
	return status;
}

status_t
Shell::_CheckMedium(const ConsoleListener& listener, uint64 size) const
{
	if (fMediumCapacity == 0 || size <= fMediumCapacity)
		return B_OK;
	const std::string message = "The image does not fit on a " + fMediumName + ": it takes "
		+ grouped(size) + " bytes (" + grouped(size / fBlockSize) + " blocks of "
		+ std::to_string(fBlockSize) + " bytes), the medium holds " + grouped(fMediumCapacity)
		+ " bytes";
	listener.OnError(message.c_str());
	return B_ERROR;
}

int
Shell::ExitStatus() const
{
	return fExitStatus;
}

status_t
Shell::_ProcessArguments(int argc, char** argv)
{
	// The program name is not an argument.
	int count = argc > 1 ? argc - 1 : 0;
	char** arguments = argv + 1;

	bool haveSource = false;
	bool haveOutput = false;
	bool haveVolume = false;

	// Every element is tested as an option first; only what is no option is
	// placed, by its index from the end, as a positional argument.
	for (int i = 0; i < count; i++) {
		const char* argument = arguments[i];
		if (is_option(argument, "-h", "--help")) {
			_PrintTitle();
			// Help was asked for: the run stops, but nothing failed.
			fExitStatus = kExitSuccess;
			return B_ERROR;
		} else if (is_option(argument, "--version", nullptr)) {
			// The version alone, without the help text that follows the title.
			_PrintVersion();
			fVersionOnly = true;
			fExitStatus = kExitSuccess;
			return B_ERROR;
		} else if (is_option(argument, "-v0", "--quiet")) {
			fVerbosity = VERBOSITY_NONE;
		} else if (is_option(argument, "-v1", nullptr)) {
			fVerbosity = VERBOSITY_LOW;
		} else if (is_option(argument, "-v2", nullptr)) {
			fVerbosity = VERBOSITY_MEDIUM;
		} else if (is_option(argument, "-v3", nullptr)) {
			fVerbosity = VERBOSITY_HIGH;
		} else if (is_option(argument, "-r", "--revision")) {
			// The value must be there: never read past the last element.
			if (i + 1 >= count) {
				printf("ERROR: no UDF revision given after `%s'; please specify `1.50'"
					" or `2.01'\n", argument);
				printf("\n");
				fExitStatus = kExitUsageError;
				return B_ERROR;
			}
			const char* value = arguments[++i];
			if (strcmp(value, "1.50") == 0)
				fUdfRevision = kUdfRevision150;
			else if (strcmp(value, "2.01") == 0)
				fUdfRevision = kUdfRevision201;
			else {
				printf("ERROR: invalid UDF revision `%s'; please specify `1.50' or"
					" `2.01'\n", printable_text(value).c_str());
				fExitStatus = kExitUsageError;
				return B_ERROR;
			}
		} else if (is_option(argument, "-t", "--no-truncate")) {
			fTruncate = false;
		} else if (is_option(argument, "-x", "--exclude")) {
			const char* pattern = _OptionValue(i, count, arguments, "pattern");
			if (pattern == nullptr || _AddPattern(pattern) != B_OK)
				return B_ERROR;
		} else if (is_option(argument, nullptr, "--exclude-from")) {
			const char* file = _OptionValue(i, count, arguments, "pattern file");
			if (file == nullptr || _ReadPatternFile(file) != B_OK)
				return B_ERROR;
		} else if (is_option(argument, nullptr, "--reproducible")) {
			fReproducible = true;
		} else if (is_option(argument, nullptr, "--print-size")) {
			fPrintSize = true;
		} else if (is_option(argument, nullptr, "--media")) {
			const char* name = _OptionValue(i, count, arguments, "medium");
			if (name == nullptr)
				return B_ERROR;
			fMediumCapacity = 0;
			for (const medium& entry : kMedia) {
				if (strcmp(name, entry.name) == 0) {
					fMediumName = entry.name;
					fMediumCapacity = entry.capacity;
				}
			}
			if (fMediumCapacity == 0) {
				printf("ERROR: unknown medium `%s'; please specify one of %s\n",
					printable_text(name).c_str(),
					media_names().c_str());
				return _UsageError();
			}
		} else if (is_option(argument, nullptr, "--progress")) {
			fProgress = true;
		} else if (is_option(argument, "-p", "--posix")) {
			fPosix = true;
		} else if (is_option(argument, nullptr, "--one-file-system")) {
			fOneFileSystem = true;
		} else if (is_option(argument, "-i", "--iso")) {
			fDoIso = true;
		} else if (is_option(argument, nullptr, "--iso-name")) {
			// A name for the ISO side asks for that side: nothing else would
			// use it.
			const char* name = _OptionValue(i, count, arguments, "ISO volume name");
			if (name == nullptr)
				return B_ERROR;
			fIsoVolumeName = name;
			fDoIso = true;
		} else if (is_option(argument, "--boot", nullptr)) {
			const char* value = _BootValue(i, count, arguments, "BIOS boot file");
			if (value == nullptr)
				return B_ERROR;
			fBiosBootFile = value;
			// Boot entries live in the ISO 9660 volume descriptors.
			fDoIso = true;
		} else if (is_option(argument, "--boot-load-size", nullptr)) {
			const char* value = _BootValue(i, count, arguments, "boot load size");
			if (value == nullptr || !_SetBootLoadSize(value))
				return B_ERROR;
		} else if (is_option(argument, "--boot-info-table", nullptr)) {
			fBootInfoTable = true;
		} else if (is_option(argument, "--efi-boot", nullptr)) {
			const char* value = _BootValue(i, count, arguments, "EFI boot image");
			if (value == nullptr)
				return B_ERROR;
			fEfiBootFile = value;
			fDoIso = true;
		} else if (is_option(argument, "--boot-catalog", nullptr)) {
			const char* value = _BootValue(i, count, arguments, "boot catalog path");
			if (value == nullptr)
				return B_ERROR;
			fBootCatalog = value;
			fHaveBootCatalog = true;
		} else if (i == count - 3) {
			fSourceDirectory = argument;
			haveSource = true;
		} else if (i == count - 2) {
			fOutputFilename = argument;
			haveOutput = true;
		} else if (i == count - 1) {
			fUdfVolumeName = argument;
			haveVolume = true;
		} else {
			printf("ERROR: invalid argument `%s'\n", printable_text(argument).c_str());
			printf("\n");
			fExitStatus = kExitUsageError;
			return B_ERROR;
		}
	}

	if (!haveSource)
		printf("ERROR: no source directory specified\n");
	if (!haveOutput)
		printf("ERROR: no output file specified\n");
	if (!haveVolume)
		printf("ERROR: no volume name specified\n");
	if (!haveSource || !haveOutput || !haveVolume || !_CheckBootOptions()) {
		printf("\n");
		fExitStatus = kExitUsageError;
		return B_ERROR;
	}
	return _ReadSourceDateEpoch();
}

const char*
Shell::_OptionValue(int& i, int count, char** arguments, const char* what)
{
	// The value must be there: never read past the last element.
	if (i + 1 >= count) {
		printf("ERROR: no %s given after `%s'\n", what, arguments[i]);
		printf("\n");
		fExitStatus = kExitUsageError;
		return nullptr;
	}
	return arguments[++i];
}

const char*
Shell::_BootValue(int& i, int count, char** arguments, const char* what)
{
	// An empty value names no file and no size: the entry it was meant for
	// would silently be missing.
	if (i + 1 < count && arguments[i + 1][0] == '\0') {
		printf("ERROR: empty %s given after `%s'\n", what, arguments[i]);
		printf("\n");
		_UsageError();
		return nullptr;
	}
	return _OptionValue(i, count, arguments, what);
}

status_t
Shell::_UsageError()
{
	fExitStatus = kExitUsageError;
	return B_ERROR;
}

status_t
Shell::_AddPattern(const char* pattern)
{
	if (!path_pattern_is_well_formed(pattern)) {
		printf("ERROR: invalid pattern `%s': a `[' is never closed\n",
			printable_text(pattern).c_str());
		return _UsageError();
	}
	fExcludePatterns.push_back(pattern);
	return B_OK;
}

status_t
Shell::_ReadPatternFile(const char* path)
{
	// The pattern file is the caller's own argument: a symbolic link there is
	// followed. But it may lie in a tree that someone else changes: it is
	// read only when it is a regular file or a pipe or FIFO (which
	// `--exclude-from <(...)' gives), and a device, socket or directory is
	// refused before anything is read from it. Its open never waits, and a
	// FIFO that no process writes to is waited for only a few seconds.
	BFile file;
	node_stat stats;
	status_t status = file.SetToInput(path, &stats);
	if (status == B_BAD_VALUE && S_ISDIR(stats.st_mode)) {
		printf("ERROR: cannot read the pattern file `%s': %s\n", printable_text(path).c_str(),
			strerror(EISDIR));
		return _UsageError();
	}
	if (status == B_BAD_VALUE) {
		printf("ERROR: cannot read the pattern file `%s': it is a %s, not a regular file or "
			"a pipe\n", printable_text(path).c_str(), special_kind(stats.st_mode));
		return _UsageError();
	}
	if (status != B_OK) {
		printf("ERROR: cannot read the pattern file `%s': %s\n", printable_text(path).c_str(),
			status_text(status));
		return _UsageError();
	}
	// One pattern a line; empty lines and lines that start with `#' say
	// nothing. A line may end in CR LF: the CR is no part of the pattern.
	std::string line;
	const auto takeLine = [&]() {
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (!line.empty() && line[0] != '#')
			status = _AddPattern(line.c_str());
		line.clear();
	};
	char buffer[16 * 1024];
	ssize_t count = 0;
	while (status == B_OK && (count = file.Read(buffer, sizeof(buffer))) > 0) {
		for (ssize_t i = 0; status == B_OK && i < count; i++) {
			const char c = buffer[i];
			if (c == '\n') {
				takeLine();
			} else if (line.size() < kMaxPatternLength) {
				line += c;
			} else {
				// Not a list of patterns (a binary file): stop before it fills
				// the memory.
				printf("ERROR: cannot read the pattern file `%s': a line is longer than %lu "
					"bytes\n", printable_text(path).c_str(),
					static_cast<unsigned long>(kMaxPatternLength));
				status = _UsageError();
			}
		}
	}
	if (status == B_OK && count == status_from_errno(ETIMEDOUT) && S_ISFIFO(stats.st_mode)) {
		printf("ERROR: cannot read the pattern file `%s': it is a FIFO that no process "
			"opened for writing within %d seconds\n", printable_text(path).c_str(),
			kInputWriterWaitSeconds);
		status = _UsageError();
	} else if (status == B_OK && count < 0) {
		printf("ERROR: cannot read the pattern file `%s': %s\n", printable_text(path).c_str(),
			status_text(status_t(count)));
		status = _UsageError();
	}
	if (status == B_OK)
		takeLine();
	return status;
}

status_t
Shell::_ReadSourceDateEpoch()
{
	const char* text = getenv("SOURCE_DATE_EPOCH");
	if (text == nullptr)
		return B_OK;
	time_t epoch;
	if (!parse_source_date_epoch(text, epoch)) {
		printf("ERROR: invalid SOURCE_DATE_EPOCH `%s'; it must be a whole number of seconds "
			"since 1970-01-01 00:00:00 UTC, from 0 to %llu (the end of the year 9999)\n",
			printable_text(text).c_str(), static_cast<unsigned long long>(kMaxSourceDateEpoch));
		return _UsageError();
	}
	fSourceDateEpoch = epoch;
	return B_OK;
}

bool
Shell::_SetBootLoadSize(const char* value)
{
	// Decimal digits only: "4k", "-1" or "" are mistakes, not numbers. The
	// digit count bounds the value before it can overflow.
	const size_t length = strlen(value);
	bool valid = length > 0 && length <= 5 && strspn(value, "0123456789") == length;
	const unsigned long sectors = valid ? strtoul(value, nullptr, 10) : 0;
	valid = valid && sectors >= 1 && sectors <= kMaxBootLoadSectors;
	if (!valid) {
		printf("ERROR: invalid boot load size `%s'; please specify 1 to %u sectors of 512"
			" bytes\n", printable_text(value).c_str(), kMaxBootLoadSectors);
		fExitStatus = kExitUsageError;
		return false;
	}
	fBootLoadSectors = uint16(sectors);
	fHaveBootLoadSize = true;
	return true;
}

bool
Shell::_CheckBootOptions()
{
	// Options that shape an entry which is not there would be silently
	// ignored: a careful user wants to hear that the entry is missing.
	if (fBiosBootFile.empty() && (fHaveBootLoadSize || fBootInfoTable)) {
		printf("ERROR: `%s' applies to the BIOS boot file; please give one with"
			" `--boot <file>'\n", fBootInfoTable ? "--boot-info-table" : "--boot-load-size");
		return false;
	}
	if (fBiosBootFile.empty() && fEfiBootFile.empty() && fHaveBootCatalog) {
		printf("ERROR: `--boot-catalog' needs a boot entry; please give `--boot <file>'"
			" or `--efi-boot <file>'\n");
		return false;
	}
	return true;
}

void
Shell::_PrintHelp()
{
	printf("usage: platterpress [options] <source-directory> <output-file> "
		"<udf-volume-name>\n");
	printf("example: platterpress /boot/home/mail mail.udf \"Mail Backup\"\n");
	printf("\n");
	printf("VALID OPTIONS:\n");
	// Descriptions start at column 35. The long form of -t is spelled
	// --no-trunc here although only --no-truncate is accepted.
	printf("  -h, --help                      Displays this help text.\n");
	printf("  --quiet                         Turns off console output.\n");
	printf("  -r, --revision <udf-revision>   Selects the UDF revision to use. Supported\n");
	printf("                                  revisions are 1.50 and 2.01. Defaults to 2.01.\n");
	printf("  -t, --no-trunc                  Don't truncate output file if it already\n");
	printf("                                  exists.\n");
	// Options added since are listed after the lines above, in their layout.
	printf("  --version                       Displays the version number.\n");
	printf("  -x, --exclude <pattern>         Leaves out entries that match the pattern:\n");
	printf("                                  their name, or their path from the source\n");
	printf("                                  root if it holds a `/'. Repeatable.\n");
	printf("  --exclude-from <file>           Reads exclusion patterns from a file, one a\n");
	printf("                                  line.\n");
	printf("  --reproducible                  Makes the same image of the same tree\n");
	printf("                                  anywhere (as SOURCE_DATE_EPOCH does).\n");
	printf("  --print-size                    Prints the image size without writing it.\n");
	printf("  --media <medium>                Fails before writing if the image does not\n");
	printf("                                  fit: dvd, dvd-dl, bd, bd-dl, bd-tl, bd-ql\n");
	printf("                                  or cd.\n");
	printf("  --progress                      Shows the progress on standard error.\n");
	printf("  -p, --posix                     Records symlinks, hard links, owners,\n");
	printf("                                  permissions and special files, with times\n");
	printf("                                  to the microsecond.\n");
	printf("  -i, --iso                       Adds an ISO 9660 side with Joliet names that\n");
	printf("                                  shares the UDF side's file data.\n");
	printf("  --iso-name <iso-volume-name>    Sets the ISO 9660 volume name (implies --iso).\n");
	printf("                                  Defaults to the UDF volume name in upper case.\n");
	printf("  --boot <file>                   Makes <file>, a path in the source tree, the\n");
	printf("                                  BIOS boot image (no emulation). Implies --iso.\n");
	printf("  --boot-load-size <sectors>      Sectors of 512 bytes the BIOS loads of the\n");
	printf("                                  boot image, 1 to 65535. Defaults to 4.\n");
	printf("  --boot-info-table               Patches a boot information table into the\n");
	printf("                                  image's copy of the BIOS boot image.\n");
	printf("  --efi-boot <file>               Makes <file>, a FAT image in the source tree,\n");
	printf("                                  the UEFI boot image. Implies --iso.\n");
	printf("  --boot-catalog <path>           Records the boot catalog at <path> in the\n");
	printf("                                  image. Defaults to boot.catalog.\n");
	printf("  --one-file-system               Leaves out what lies on other file systems\n");
	printf("                                  than the source; mount points stay empty.\n");
	printf("\n");
}

void
Shell::_PrintVersion()
{
	printf("platterpress %s\n", kVersion);
}

void
Shell::_PrintTitle()
{
	_PrintVersion();
	printf("Builds a read-only UDF disc image from a directory tree.\n");
	printf("\n");
}
