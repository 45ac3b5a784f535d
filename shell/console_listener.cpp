#include "shell/console_listener.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/interruption.h"
#include "shell/printable_text.h"
#include "shell/summary_text.h"

namespace {

// 70 hyphens and a newline, around the start banner and a failed build.
constexpr char kSeparator[] =
	"----------------------------------------------------------------------\n";
static_assert(sizeof(kSeparator) == 70 + 2);

// "<label><count> <unit>[s]<rest>" on a line of its own, when count is not 0.
void
print_count_line(const char* label, int64 count, const char* unit, const std::string& rest)
{
	if (count == 0)
		return;
	printf("%s%Ld %s%s%s\n", label, static_cast<long long>(count), unit,
		count == 1 ? "" : "s", rest.c_str());
}

}	// namespace

ConsoleListener::ConsoleListener(VerbosityLevel level)
	:
	fLevel(level)
{
}

void
ConsoleListener::OnSourceLink(const char* realPath) const
{
	fSourceLink = realPath != nullptr ? realPath : "";
}

void
ConsoleListener::OnStart(const char* sourceDirectory, const char* outputFile,
	const char* udfVolumeName, uint16 udfRevision) const
{
	// The link belongs to this build's banner alone.
	const std::string sourceLink = std::move(fSourceLink);
	fSourceLink.clear();
	if (_IsQuiet())
		return;
	fputs(kSeparator, stdout);
	printf("Source directory: `%s'\n", printable_text(sourceDirectory).c_str());
	if (!sourceLink.empty())
		printf("                  -> `%s'\n", printable_text(sourceLink).c_str());
	printf("Output file:      `%s'\n", printable_text(outputFile).c_str());
	printf("UDF Volume Name:  `%s'\n", printable_text(udfVolumeName).c_str());
	// The revision is kept as BCD digits: 0x0201 reads 2.01.
	printf("UDF Revision:     %01x.%01x%01x\n", unsigned(udfRevision >> 8) & 0xf,
		unsigned(udfRevision >> 4) & 0xf, unsigned(udfRevision) & 0xf);
	fputs(kSeparator, stdout);
	_CheckOutput();
}

void
ConsoleListener::OnError(const char* message) const
{
	if (_IsQuiet())
		return;
	_PrintLine("ERROR: ", "", message);
}

void
ConsoleListener::OnWarning(const char* message) const
{
	if (_IsQuiet())
		return;
	_PrintLine("WARNING: ", "", message);
}

void
ConsoleListener::OnUpdate(VerbosityLevel level, const char* message) const
{
	if (_IsQuiet() || int32(fLevel) < int32(level))
		return;
	const char* indentation = "";
	if (level == VERBOSITY_MEDIUM)
		indentation = "  ";
	else if (level == VERBOSITY_HIGH)
		indentation = "    ";
	_PrintLine("", indentation, message);
}

void
ConsoleListener::_PrintLine(const char* prefix, const char* indentation,
	const char* message) const
{
	const bool aroundProgress = fProgress != nullptr && fProgress->OnTerminal();
	if (aroundProgress)
		fProgress->Hide();
	// Messages are printed through "%s" and never read as formats; a missing
	// one prints as empty. The names in them may hold any byte.
	printf("%s%s%s\n", prefix, indentation, printable_text(message).c_str());
	_CheckOutput();
	if (aroundProgress) {
		// The line must be out before the status line is drawn below it.
		fflush(stdout);
		fProgress->Show();
	}
}

void
ConsoleListener::OnProgress(uint64 copied, uint64 total, const char* path) const
{
	if (fProgress != nullptr)
		fProgress->Update(copied, total, path);
}

void
ConsoleListener::ShowProgress()
{
	fProgress = std::make_unique<ProgressLine>(stderr);
}

bool
ConsoleListener::WantsUpdate(VerbosityLevel level) const
{
	return !_IsQuiet() && int32(fLevel) >= int32(level);
}

void
ConsoleListener::OnCompletion(status_t result, const Statistics& statistics) const
{
	if (fProgress != nullptr)
		fProgress->Finish();
	if (_IsQuiet())
		return;
	// A build that a signal ended is reported by OnInterruption, once the
	// builder has removed what it wrote.
	if (is_interruption(result))
		return;
	if (result != B_OK) {
		fputs(kSeparator, stdout);
		printf("Build failed with error: 0x%lx, `%s'\n", status_hex(result),
			status_text(result));
		fputs(kSeparator, stdout);
		fflush(stdout);
		_CheckOutput();
		return;
	}

	printf("Finished\n");
	printf("- Build time:  %s\n", elapsed_time_string(statistics).c_str());
	printf("- Directories: %Ld director%s in %s\n",
		static_cast<long long>(statistics.fDirectories),
		statistics.fDirectories == 1 ? "y" : "ies",
		directory_bytes_string(statistics).c_str());
	printf("- Files:       %Ld file%s in %s\n", static_cast<long long>(statistics.fFiles),
		statistics.fFiles == 1 ? "" : "s", file_bytes_string(statistics).c_str());
	if (statistics.fSymlinks != 0) {
		printf("- Symlinks:    No symlink support yet; %Ld symlink%s ommitted\n",
			static_cast<long long>(statistics.fSymlinks),
			statistics.fSymlinks == 1 ? "" : "s");
	}
	if (statistics.fSpecialFiles != 0) {
		printf("- Special:     %Ld special file%s (FIFOs, sockets, devices) omitted\n",
			static_cast<long long>(statistics.fSpecialFiles),
			statistics.fSpecialFiles == 1 ? "" : "s");
	}
	// What -p records besides directories and files, each only when met.
	print_count_line("- Symlinks:    ", statistics.fLinks, "symlink",
		" in " + bytes_to_string(statistics.fLinkBytes));
	print_count_line("- Hard links:  ", statistics.fHardLinks, "more name",
		" of files already added");
	print_count_line("- Special:     ", statistics.fRecordedSpecials, "special file",
		" in " + bytes_to_string(statistics.fSpecialBytes));
	if (statistics.fExcluded != 0) {
		printf("- Excluded:    %Ld entr%s left out by the exclusions\n",
			static_cast<long long>(statistics.fExcluded),
			statistics.fExcluded == 1 ? "y" : "ies");
	}
	printf("- Image size:  %s\n", image_size_string(statistics).c_str());
	fflush(stdout);
	_CheckOutput();
}

void
ConsoleListener::OnImageWritten() const
{
	fflush(stdout);
	_CheckOutput();
}

void
ConsoleListener::OnInterruption(const char* signalName) const
{
	if (_IsQuiet())
		return;
	printf("Build interrupted by %s\n", printable_text(signalName).c_str());
	fflush(stdout);
}

void
ConsoleListener::_CheckOutput() const
{
	// Right after the write that failed, errno is its error.
	if (ferror(stdout))
		stop_build(errno);
}

bool
ConsoleListener::_IsQuiet() const
{
	// Compared as a signed number: any threshold of 0 or below prints nothing.
	return int32(fLevel) <= 0;
}
