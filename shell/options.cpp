#include "shell/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builder/entry_kind.h"
#include "platform/file.h"
#include "platform/path_pattern.h"
#include "shell/printable_text.h"

namespace {

constexpr const char* kVersion = "1.0.0";

// Longer lines of a pattern file are no patterns: no path is that long.
constexpr size_t kMaxPatternLength = 65536;

// The last second of the year 9999, UTC: the latest time a reproducible
// image's SOURCE_DATE_EPOCH may give.
constexpr uint64 kMaxSourceDateEpoch = 253402300799ull;

// What the messages of -r end with: the line of the first revisions as it
// always was, and one after it that names every revision accepted (the
// names of kUdfRevisions).
constexpr const char* kRevisionHint = "; please specify `1.50' or `2.01'\n"
	"The accepted UDF revisions are 1.02, 1.50, 2.01, 2.50 and 2.60.";

// The help text's descriptions start at column 35: the names take 32.
constexpr int kHelpNamesWidth = 32;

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

void
print_title()
{
	print_version();
	printf("Builds a read-only UDF disc image from a directory tree.\n");
	printf("\n");
}

option_outcome
add_pattern(CommandLine& line, const char* pattern)
{
	// The builder checks its patterns too, for callers of its own; this
	// check comes first, in the order of the arguments, as a usage error.
	if (!path_pattern_is_well_formed(pattern)) {
		printf("ERROR: invalid pattern `%s': a `[' is never closed\n",
			printable_text(pattern).c_str());
		return option_outcome::kRefused;
	}
	line.build.excludePatterns.push_back(pattern);
	return option_outcome::kTaken;
}

option_outcome
read_pattern_file(CommandLine& line, const char* path)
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
		return option_outcome::kRefused;
	}
	if (status == B_BAD_VALUE) {
		printf("ERROR: cannot read the pattern file `%s': it is a %s, not a regular file or "
			"a pipe\n", printable_text(path).c_str(), special_kind(stats.st_mode));
		return option_outcome::kRefused;
	}
	if (status != B_OK) {
		printf("ERROR: cannot read the pattern file `%s': %s\n", printable_text(path).c_str(),
			status_text(status));
		return option_outcome::kRefused;
	}
	// One pattern a line; empty lines and lines that start with `#' say
	// nothing. A line may end in CR LF: the CR is no part of the pattern.
	option_outcome outcome = option_outcome::kTaken;
	std::string text;
	const auto takeLine = [&]() {
		if (!text.empty() && text.back() == '\r')
			text.pop_back();
		if (!text.empty() && text[0] != '#')
			outcome = add_pattern(line, text.c_str());
		text.clear();
	};
	char buffer[16 * 1024];
	ssize_t count = 0;
	while (outcome == option_outcome::kTaken
		&& (count = file.Read(buffer, sizeof(buffer))) > 0) {
		for (ssize_t i = 0; outcome == option_outcome::kTaken && i < count; i++) {
			const char c = buffer[i];
			if (c == '\n') {
				takeLine();
			} else if (text.size() < kMaxPatternLength) {
				text += c;
			} else {
				// Not a list of patterns (a binary file): stop before it fills
				// the memory.
				printf("ERROR: cannot read the pattern file `%s': a line is longer than %lu "
					"bytes\n", printable_text(path).c_str(),
					static_cast<unsigned long>(kMaxPatternLength));
				outcome = option_outcome::kRefused;
			}
		}
	}
	if (outcome != option_outcome::kTaken)
		return outcome;
	if (count == status_from_errno(ETIMEDOUT) && S_ISFIFO(stats.st_mode)) {
		printf("ERROR: cannot read the pattern file `%s': it is a FIFO that no process "
			"opened for writing within %d seconds\n", printable_text(path).c_str(),
			kInputWriterWaitSeconds);
		return option_outcome::kRefused;
	}
	if (count < 0) {
		printf("ERROR: cannot read the pattern file `%s': %s\n", printable_text(path).c_str(),
			status_text(status_t(count)));
		return option_outcome::kRefused;
	}
	takeLine();
	return outcome;
}

option_outcome
set_revision(CommandLine& line, const char* value)
{
	for (const udf_revision_name& revision : kUdfRevisions) {
		if (strcmp(value, revision.name) == 0) {
			line.build.udfRevision = revision.revision;
			return option_outcome::kTaken;
		}
	}
	printf("ERROR: invalid UDF revision `%s'%s\n", printable_text(value).c_str(),
		kRevisionHint);
	return option_outcome::kRefused;
}

option_outcome
set_medium(CommandLine& line, const char* name)
{
	for (const medium& entry : kMedia) {
		if (strcmp(name, entry.name) == 0) {
			line.shell.mediumName = entry.name;
			line.shell.mediumCapacity = entry.capacity;
			return option_outcome::kTaken;
		}
	}
	printf("ERROR: unknown medium `%s'; please specify one of %s\n",
		printable_text(name).c_str(), media_names().c_str());
	return option_outcome::kRefused;
}

option_outcome
set_boot_load_size(CommandLine& line, const char* value)
{
	// Decimal digits only: "4k", "-1" or "" are mistakes, not numbers. The
	// digit count bounds the value before it can overflow.
	const size_t length = strlen(value);
	bool valid = length > 0 && length <= 5 && strspn(value, "0123456789") == length;
	const unsigned long sectors = valid ? strtoul(value, nullptr, 10) : 0;
	valid = valid && is_valid_boot_load_size(sectors);
	if (!valid) {
		printf("ERROR: invalid boot load size `%s'; please specify 1 to %u sectors of 512"
			" bytes\n", printable_text(value).c_str(), kMaxBootLoadSectors);
		return option_outcome::kRefused;
	}
	line.build.biosLoadSectors = uint16(sectors);
	line.shell.haveBootLoadSize = true;
	return option_outcome::kTaken;
}

option_outcome
set_iso_volume_name(CommandLine& line, const char* name)
{
	// It is recorded as it is given: what a reader would not show as it is
	// is refused here, before anything is built.
	const size_t length = strlen(name);
	const char* bad = name;
	while (*bad != '\0' && is_iso_volume_name_character(*bad))
		bad++;
	if (length > kMaxIsoVolumeNameLength || *bad != '\0') {
		char reason[64];
		if (length > kMaxIsoVolumeNameLength)
			snprintf(reason, sizeof(reason), "it is %zu bytes long", length);
		else
			snprintf(reason, sizeof(reason), "byte 0x%02x is no printable ASCII",
				unsigned(uint8(*bad)));
		printf("ERROR: invalid ISO volume name `%s' (%s); please specify at most %zu bytes"
			" of printable ASCII\n", printable_text(name).c_str(), reason,
			kMaxIsoVolumeNameLength);
		return option_outcome::kRefused;
	}
	// A name for the ISO side asks for that side: nothing else would use it.
	line.build.isoVolumeName = name;
	line.build.doIso = true;
	return option_outcome::kTaken;
}

// A switch that turns a setting on.
template<bool BuildOptions::*kSetting>
option_outcome
turn_on(CommandLine& line, const char*)
{
	line.build.*kSetting = true;
	return option_outcome::kTaken;
}

template<VerbosityLevel kLevel>
option_outcome
set_verbosity(CommandLine& line, const char*)
{
	line.shell.verbosity = kLevel;
	return option_outcome::kTaken;
}

constexpr option_row kOptions[] = {
	// The fixed first lines of the help text list these, or not at all.
	{ "-h", "--help", nullptr, nullptr, nullptr, false, nullptr,
		[](CommandLine&, const char*) {
			print_title();
			return option_outcome::kStop;
		} },
	{ "-v0", "--quiet", nullptr, nullptr, nullptr, false, nullptr,
		set_verbosity<VERBOSITY_NONE> },
	{ "-v1", nullptr, nullptr, nullptr, nullptr, false, nullptr,
		set_verbosity<VERBOSITY_LOW> },
	{ "-v2", nullptr, nullptr, nullptr, nullptr, false, nullptr,
		set_verbosity<VERBOSITY_MEDIUM> },
	{ "-v3", nullptr, nullptr, nullptr, nullptr, false, nullptr,
		set_verbosity<VERBOSITY_HIGH> },
	{ "-r", "--revision", "<udf-revision>", "UDF revision",
		kRevisionHint, false, nullptr, set_revision },
	{ "-t", "--no-truncate", nullptr, nullptr, nullptr, false, nullptr,
		[](CommandLine& line, const char*) {
			line.build.truncate = false;
			return option_outcome::kTaken;
		} },

	// Those the help text lists after its fixed lines, in this order.
	{ nullptr, "--version", nullptr, nullptr, nullptr, false,
		"Displays the version number.",
		[](CommandLine& line, const char*) {
			// The version alone, without the help text that follows the title.
			print_version();
			line.shell.versionOnly = true;
			return option_outcome::kStop;
		} },
	{ "-x", "--exclude", "<pattern>", "pattern", "", false,
		"Leaves out entries that match the pattern:\n"
		"their name, or their path from the source\n"
		"root if it holds a `/'. Repeatable.",
		add_pattern },
	{ nullptr, "--exclude-from", "<file>", "pattern file", "", false,
		"Reads exclusion patterns from a file, one a\n"
		"line.",
		read_pattern_file },
	{ nullptr, "--reproducible", nullptr, nullptr, nullptr, false,
		"Makes the same image of the same tree\n"
		"anywhere (as SOURCE_DATE_EPOCH does).",
		turn_on<&BuildOptions::reproducible> },
	{ nullptr, "--print-size", nullptr, nullptr, nullptr, false,
		"Prints the image size without writing it.",
		[](CommandLine& line, const char*) {
			line.shell.printSize = true;
			return option_outcome::kTaken;
		} },
	{ nullptr, "--media", "<medium>", "medium", "", false,
		"Fails before writing if the image does not\n"
		"fit: dvd, dvd-dl, bd, bd-dl, bd-tl, bd-ql\n"
		"or cd.",
		set_medium },
	{ nullptr, "--progress", nullptr, nullptr, nullptr, false,
		"Shows the progress on standard error.",
		turn_on<&BuildOptions::progress> },
	{ "-p", "--posix", nullptr, nullptr, nullptr, false,
		"Records symlinks, hard links, owners,\n"
		"permissions and special files, with times\n"
		"to the microsecond.",
		turn_on<&BuildOptions::posix> },
	{ "-i", "--iso", nullptr, nullptr, nullptr, false,
		"Adds an ISO 9660 side with Joliet names that\n"
		"shares the UDF side's file data.",
		turn_on<&BuildOptions::doIso> },
	{ nullptr, "--iso-name", "<iso-volume-name>", "ISO volume name", "", false,
		"Sets the ISO 9660 volume name (implies --iso).\n"
		"Defaults to the UDF volume name in upper case.",
		set_iso_volume_name },
	{ nullptr, "--boot", "<file>", "BIOS boot file", "", true,
		"Makes <file>, a path in the source tree, the\n"
		"BIOS boot image (no emulation). Implies --iso.",
		[](CommandLine& line, const char* file) {
			line.build.biosBootFile = file;
			// Boot entries live in the ISO 9660 volume descriptors.
			line.build.doIso = true;
			return option_outcome::kTaken;
		} },
	{ nullptr, "--boot-load-size", "<sectors>", "boot load size", "", true,
		"Sectors of 512 bytes the BIOS loads of the\n"
		"boot image, 1 to 65535. Defaults to 4.",
		set_boot_load_size },
	{ nullptr, "--boot-info-table", nullptr, nullptr, nullptr, false,
		"Patches a boot information table into the\n"
		"image's copy of the BIOS boot image.",
		turn_on<&BuildOptions::bootInfoTable> },
	{ nullptr, "--efi-boot", "<file>", "EFI boot image", "", true,
		"Makes <file>, a FAT image in the source tree,\n"
		"the UEFI boot image. Implies --iso.",
		[](CommandLine& line, const char* file) {
			line.build.efiBootFile = file;
			line.build.doIso = true;
			return option_outcome::kTaken;
		} },
	{ nullptr, "--boot-catalog", "<path>", "boot catalog path", "", true,
		"Records the boot catalog at <path> in the\n"
		"image. Defaults to boot.catalog.",
		[](CommandLine& line, const char* path) {
			line.build.bootCatalog = path;
			line.shell.haveBootCatalog = true;
			return option_outcome::kTaken;
		} },
	{ nullptr, "--one-file-system", nullptr, nullptr, nullptr, false,
		"Leaves out what lies on other file systems\n"
		"than the source; mount points stay empty.",
		turn_on<&BuildOptions::oneFileSystem> },
	{ nullptr, "--joliet-long", nullptr, nullptr, nullptr, false,
		"Allows Joliet names of up to 103 characters\n"
		"and paths of any length. Implies --iso.",
		[](CommandLine& line, const char*) {
			// Joliet names are the ISO side's.
			line.build.jolietLong = true;
			line.build.doIso = true;
			return option_outcome::kTaken;
		} },
	{ nullptr, "--hybrid-mbr", "<file>", "hybrid MBR file", "", true,
		"Boots from a disk or USB stick too: the MBR\n"
		"code of <file> (isohdpfx.bin) and partitions.",
		[](CommandLine& line, const char* file) {
			line.build.hybridMbrFile = file;
			return option_outcome::kTaken;
		} },
	{ nullptr, "--gpt", nullptr, nullptr, nullptr, false,
		"Adds a GPT whose EFI system partition is the\n"
		"EFI boot image's data.",
		turn_on<&BuildOptions::gpt> },
};

// The names column of a row's first help line: "-x, --exclude <pattern>".
std::string
help_names(const option_row& row)
{
	std::string names;
	if (row.shortName != nullptr)
		names = row.shortName;
	if (row.longName != nullptr)
		names += (names.empty() ? "" : ", ") + std::string(row.longName);
	if (row.argument != nullptr)
		names += std::string(" ") + row.argument;
	return names;
}

// Options that shape an entry which is not there would be silently
// ignored: a careful user wants to hear that the entry is missing.
bool
check_boot_options(const CommandLine& line)
{
	const BuildOptions& build = line.build;
	if (build.biosBootFile.empty() && (line.shell.haveBootLoadSize || build.bootInfoTable)) {
		printf("ERROR: `%s' applies to the BIOS boot file; please give one with"
			" `--boot <file>'\n",
			build.bootInfoTable ? "--boot-info-table" : "--boot-load-size");
		return false;
	}
	if (build.biosBootFile.empty() && build.efiBootFile.empty() && line.shell.haveBootCatalog) {
		printf("ERROR: `--boot-catalog' needs a boot entry; please give `--boot <file>'"
			" or `--efi-boot <file>'\n");
		return false;
	}
	if (build.biosBootFile.empty() && !build.hybridMbrFile.empty()) {
		printf("ERROR: `--hybrid-mbr' loads the BIOS boot file; please give one with"
			" `--boot <file>'\n");
		return false;
	}
	if (build.efiBootFile.empty() && build.gpt) {
		printf("ERROR: `--gpt' lays its EFI system partition over the EFI boot image;"
			" please give one with `--efi-boot <file>'\n");
		return false;
	}
	return true;
}

parse_result
read_source_date_epoch(CommandLine& line)
{
	const char* text = getenv("SOURCE_DATE_EPOCH");
	if (text == nullptr)
		return parse_result::kBuild;
	time_t epoch;
	if (!parse_source_date_epoch(text, epoch)) {
		printf("ERROR: invalid SOURCE_DATE_EPOCH `%s'; it must be a whole number of seconds "
			"since 1970-01-01 00:00:00 UTC, from 0 to %llu (the end of the year 9999)\n",
			printable_text(text).c_str(), static_cast<unsigned long long>(kMaxSourceDateEpoch));
		return parse_result::kUsageError;
	}
	line.build.sourceDateEpoch = epoch;
	return parse_result::kBuild;
}

}	// namespace

std::span<const option_row>
options()
{
	return kOptions;
}

const option_row*
find_option(const char* argument)
{
	for (const option_row& row : kOptions) {
		if ((row.shortName != nullptr && strcmp(argument, row.shortName) == 0)
			|| (row.longName != nullptr && strcmp(argument, row.longName) == 0)) {
			return &row;
		}
	}
	return nullptr;
}

parse_result
parse_arguments(int argc, char** argv, CommandLine& line)
{
	// The program name is not an argument.
	const int count = argc > 1 ? argc - 1 : 0;
	char** arguments = argv + 1;

	bool haveSource = false;
	bool haveOutput = false;
	bool haveVolume = false;

	// Every element is tested as an option first; only what is no option is
	// placed, by its index from the end, as a positional argument.
	for (int i = 0; i < count; i++) {
		const char* argument = arguments[i];
		if (const option_row* row = find_option(argument)) {
			const char* value = nullptr;
			if (row->argument != nullptr) {
				if (row->refusesEmpty && i + 1 < count && arguments[i + 1][0] == '\0') {
					printf("ERROR: empty %s given after `%s'\n", row->valueName, argument);
					printf("\n");
					return parse_result::kUsageError;
				}
				// The value must be there: never read past the last element.
				if (i + 1 >= count) {
					printf("ERROR: no %s given after `%s'%s\n", row->valueName, argument,
						row->missingHint);
					printf("\n");
					return parse_result::kUsageError;
				}
				value = arguments[++i];
			}
			switch (row->take(line, value)) {
				case option_outcome::kTaken:
					break;
				case option_outcome::kStop:
					return parse_result::kStop;
				case option_outcome::kRefused:
					return parse_result::kUsageError;
			}
		} else if (i == count - 3) {
			line.build.sourceDirectory = argument;
			haveSource = true;
		} else if (i == count - 2) {
			line.build.outputFile = argument;
			haveOutput = true;
		} else if (i == count - 1) {
			line.build.udfVolumeName = argument;
			haveVolume = true;
		} else {
			printf("ERROR: invalid argument `%s'\n", printable_text(argument).c_str());
			printf("\n");
			return parse_result::kUsageError;
		}
	}

	if (!haveSource)
		printf("ERROR: no source directory specified\n");
	if (!haveOutput)
		printf("ERROR: no output file specified\n");
	if (!haveVolume)
		printf("ERROR: no volume name specified\n");
	if (haveOutput && line.build.outputFile == "-" && !line.build.truncate) {
		printf("ERROR: `-t' keeps what an existing output file holds beyond the image; "
			"standard output (`-') is written in order and holds nothing before\n");
		printf("\n");
		return parse_result::kUsageError;
	}
	if (!haveSource || !haveOutput || !haveVolume || !check_boot_options(line)) {
		printf("\n");
		return parse_result::kUsageError;
	}
	return read_source_date_epoch(line);
}

void
print_help()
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
	printf("                                  1.02 too, for the oldest readers.\n");
	printf("                                  2.50 and 2.60 too, for Blu-ray.\n");
	printf("  -t, --no-trunc                  Don't truncate output file if it already\n");
	printf("                                  exists.\n");
	// Options added since are listed after the lines above, in their layout.
	for (const option_row& row : kOptions) {
		if (row.help == nullptr)
			continue;
		std::string names = help_names(row);
		for (const char* help = row.help; *help != '\0';) {
			const char* end = strchr(help, '\n');
			const int length = end != nullptr ? int(end - help) : int(strlen(help));
			printf("  %-*s%.*s\n", kHelpNamesWidth, names.c_str(), length, help);
			names.clear();
			help += length + (end != nullptr ? 1 : 0);
		}
	}
	printf("\n");
}

void
print_version()
{
	printf("platterpress %s\n", kVersion);
}
