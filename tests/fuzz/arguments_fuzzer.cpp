// Fuzzes the command-line parser: the input's bytes, split at zero bytes,
// are the arguments after the program name. Only the parser runs; no build
// is ever started.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/path_pattern.h"
#include "shell/shell.h"

// Declared a friend by Shell.
struct ShellTestAccess {
	static void Check(const uint8_t* data, size_t size);
};

namespace {

void
check(bool condition)
{
	if (!condition)
		abort();
}

constexpr size_t kMaxArguments = 64;

}	// namespace

void
ShellTestAccess::Check(const uint8_t* data, size_t size)
{
	std::vector<std::string> elements;
	elements.emplace_back("platterpress");
	std::string element;
	for (size_t i = 0; i < size && elements.size() < kMaxArguments; i++) {
		if (data[i] == 0) {
			elements.push_back(element);
			element.clear();
		} else
			element += char(data[i]);
	}
	if (size != 0 && elements.size() < kMaxArguments)
		elements.push_back(element);

	// The parser gets its own copies, with the terminating null of argv.
	std::vector<char*> argv;
	for (std::string& argument : elements)
		argv.push_back(argument.data());
	argv.push_back(nullptr);

	Shell shell;
	status_t status = shell._ProcessArguments(int(elements.size()), argv.data());
	check(status == B_OK || status == B_ERROR);
	check(shell.fVerbosity >= VERBOSITY_NONE && shell.fVerbosity <= VERBOSITY_HIGH);
	check(shell.fUdfRevision == 0x0150 || shell.fUdfRevision == 0x0201);
	check(shell.fBlockSize == 2048 && shell.fDoUdf);
	// The ISO 9660 side is only there when an option asks for it: -i, the
	// ISO name, or a boot entry, which needs the ISO side.
	if (shell.fDoIso) {
		bool asked = false;
		for (const std::string& argument : elements) {
			asked = asked || argument == "-i" || argument == "--iso"
				|| argument == "--iso-name" || argument == "--boot"
				|| argument == "--efi-boot";
		}
		check(asked);
	}
	// --one-file-system is its one switch.
	if (shell.fOneFileSystem) {
		bool asked = false;
		for (const std::string& argument : elements)
			asked = asked || argument == "--one-file-system";
		check(asked);
	}
	// Only well-formed patterns are taken, and a medium has its capacity.
	for (const std::string& pattern : shell.fExcludePatterns)
		check(path_pattern_is_well_formed(pattern.c_str()));
	check((shell.fMediumCapacity == 0) == shell.fMediumName.empty());
	// A boot entry asks for the ISO side; a load size is one the entry can
	// hold.
	const bool boot = !shell.fBiosBootFile.empty() || !shell.fEfiBootFile.empty();
	check(!boot || shell.fDoIso);
	check(shell.fBootLoadSectors >= 1);
	if (status == B_OK) {
		// All three places were filled, and only the last three elements
		// fill them.
		size_t n = elements.size();
		check(n >= 4);
		check(shell.fSourceDirectory == elements[n - 3]);
		check(shell.fOutputFilename == elements[n - 2]);
		check(shell.fUdfVolumeName == elements[n - 1]);
		check(shell.fExitStatus == kExitSuccess);
		// What refines an entry came with it.
		check(shell.fBiosBootFile.empty() ? !shell.fBootInfoTable && !shell.fHaveBootLoadSize
			: true);
		check(!shell.fHaveBootCatalog || boot);
	} else
		check(shell.fExitStatus == kExitSuccess || shell.fExitStatus == kExitUsageError);
}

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
	ShellTestAccess::Check(data, size);
	return 0;
}
