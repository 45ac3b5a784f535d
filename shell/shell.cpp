#include "shell/shell.h"

#include <cstdio>
#include <cstring>

#include "builder/udf_builder.h"
#include "platform/interruption.h"
#include "shell/console_listener.h"

namespace {

constexpr const char* kVersion = "1.0.0";
constexpr const char* kIsoVolumeName = "ISO_VOLUME";
constexpr const char* kUnnamedUdfVolume = "(Unnamed UDF Volume)";

// Revisions in the UDF form: one BCD digit each for major and two minor.
constexpr uint16 kUdfRevision150 = 0x0150;
constexpr uint16 kUdfRevision201 = 0x0201;

bool
is_option(const char* argument, const char* shortForm, const char* longForm)
{
	return strcmp(argument, shortForm) == 0
		|| (longForm != nullptr && strcmp(argument, longForm) == 0);
}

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
	fPosix(false),
	fExitStatus(kExitSuccess)
{
}

Shell::~Shell()
{
}

status_t
Shell::Run(int argc, char** argv)
{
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
		{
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
			fflush(stdout);
			return B_OK;
		}
		if (const int signal = interruption_signal()) {
			// As a shell reports a process ended by the signal.
			listener.OnInterruption(interruption_name(signal));
			fExitStatus = kExitSignalBase + signal;
			return status;
		}
		fExitStatus = kExitBuildFailed;
	}

	if (!fVersionOnly)
		_PrintHelp();
	fflush(stdout);
	return status;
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
	options.isoVolumeName = kIsoVolumeName;
	options.truncate = fTruncate;
	options.posix = fPosix;
	return options;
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
					" `2.01'\n", value);
				fExitStatus = kExitUsageError;
				return B_ERROR;
			}
		} else if (is_option(argument, "-t", "--no-truncate")) {
			fTruncate = false;
		} else if (is_option(argument, "-p", "--posix")) {
			fPosix = true;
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
			printf("ERROR: invalid argument `%s'\n", argument);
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
	if (!haveSource || !haveOutput || !haveVolume) {
		printf("\n");
		fExitStatus = kExitUsageError;
		return B_ERROR;
	}
	return B_OK;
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
	printf("  -p, --posix                     Records symlinks, hard links, owners,\n");
	printf("                                  permissions and special files, with times\n");
	printf("                                  to the microsecond.\n");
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
