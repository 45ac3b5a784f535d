// Fuzzes the command-line parser: the input's bytes, split at zero bytes,
// are the arguments after the program name. Only the parser runs; no build
// is ever started.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/path_pattern.h"
#include "shell/options.h"

namespace {

void
check(bool condition)
{
	if (!condition)
		abort();
}

constexpr size_t kMaxArguments = 64;

// An element of one byte from 0x80 up stands for an option of the table,
// by its index (bit 6: its short name, where it has one), so that every
// option, and every one added, is reached without a dictionary.
std::string
element_for(const std::string& element)
{
	const std::span<const option_row> rows = options();
	if (element.size() != 1 || (uint8_t(element[0]) & 0x80) == 0)
		return element;
	const uint8_t byte = uint8_t(element[0]);
	const option_row& row = rows[(byte & 0x3f) % rows.size()];
	const bool wantShort = (byte & 0x40) != 0 || row.longName == nullptr;
	return wantShort && row.shortName != nullptr ? row.shortName : row.longName;
}

void
check_arguments(const uint8_t* data, size_t size)
{
	std::vector<std::string> elements;
	elements.emplace_back("platterpress");
	std::string element;
	for (size_t i = 0; i < size && elements.size() < kMaxArguments; i++) {
		if (data[i] == 0) {
			elements.push_back(element_for(element));
			element.clear();
		} else
			element += char(data[i]);
	}
	if (size != 0 && elements.size() < kMaxArguments)
		elements.push_back(element_for(element));

	// The parser gets its own copies, with the terminating null of argv.
	std::vector<char*> argv;
	for (std::string& argument : elements)
		argv.push_back(argument.data());
	argv.push_back(nullptr);

	CommandLine line;
	const parse_result result = parse_arguments(int(elements.size()), argv.data(), line);
	const BuildOptions& build = line.build;
	const ShellSettings& shell = line.shell;
	check(result == parse_result::kBuild || result == parse_result::kStop
		|| result == parse_result::kUsageError);
	check(shell.verbosity >= VERBOSITY_NONE && shell.verbosity <= VERBOSITY_HIGH);
	check(is_supported_udf_revision(build.udfRevision));
	check(build.blockSize == 2048 && build.doUdf);
	// The ISO 9660 side is only there when an option asks for it: -i, the
	// ISO name, long Joliet names, or a boot entry, which needs the ISO
	// side.
	if (build.doIso) {
		bool asked = false;
		for (const std::string& argument : elements) {
			asked = asked || argument == "-i" || argument == "--iso"
				|| argument == "--iso-name" || argument == "--joliet-long"
				|| argument == "--boot"
				|| argument == "--efi-boot";
		}
		check(asked);
	}
	// The ISO volume name taken is recorded as it is: short, and printable.
	check(build.isoVolumeName.size() <= kMaxIsoVolumeNameLength);
	for (char c : build.isoVolumeName)
		check(is_iso_volume_name_character(c));
	// --one-file-system is its one switch.
	if (build.oneFileSystem) {
		bool asked = false;
		for (const std::string& argument : elements)
			asked = asked || argument == "--one-file-system";
		check(asked);
	}
	// Only well-formed patterns are taken, and a medium has its capacity.
	for (const std::string& pattern : build.excludePatterns)
		check(path_pattern_is_well_formed(pattern.c_str()));
	check((shell.mediumCapacity == 0) == shell.mediumName.empty());
	// A boot entry asks for the ISO side; a load size is one the entry can
	// hold.
	const bool boot = !build.biosBootFile.empty() || !build.efiBootFile.empty();
	check(!boot || build.doIso);
	check(build.biosLoadSectors >= 1);
	if (result == parse_result::kBuild) {
		// All three places were filled, and only the last three elements
		// fill them.
		size_t n = elements.size();
		check(n >= 4);
		check(build.sourceDirectory == elements[n - 3]);
		check(build.outputFile == elements[n - 2]);
		check(build.udfVolumeName == elements[n - 1]);
		// What refines an entry came with it.
		check(build.biosBootFile.empty() ? !build.bootInfoTable && !shell.haveBootLoadSize
			: true);
		check(!shell.haveBootCatalog || boot);
		// The partition tables lie over the entries' files.
		check(build.hybridMbrFile.empty() || !build.biosBootFile.empty());
		check(!build.gpt || !build.efiBootFile.empty());
	}
}

}	// namespace

extern "C" int
LLVMFuzzerInitialize(int*, char***)
{
	// The parser reports on standard output; the fuzzer's own reports go to
	// standard error.
	if (freopen("/dev/null", "w", stdout) == nullptr)
		abort();
	return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	check_arguments(data, size);
	return 0;
}
