/*
 * Launches the program under test in a child process and holds the text its failures must end
 * with. A test passes its arguments, and a wrapper if needed, to run_program, which joins them
 * into one argument vector, settles the child's error stream and environment, and hands both to
 * run_child. The Outcome comes back unjudged: the caller compares its output and exit status,
 * after a failed build against kHelpText too. No state is kept between calls.
 */
#include "program_helpers.h"

// Typed out by hand instead of built from the option table, so a change to an option's help there
// has to be repeated here, byte for byte, including the blank line at the end. Descriptions start
// after 34 columns: `-r, --revision <udf-revision>' is 29 characters, so two spaces go before it
// and three after. The header's extern declaration gives this const pointer external linkage;
// without that include it would be local to this file.
const char* const kHelpText =
	"usage: platterpress [options] <source-directory> <output-file> <udf-volume-name>\n"
	"example: platterpress /boot/home/mail mail.udf \"Mail Backup\"\n"
	"\n"
	"VALID OPTIONS:\n"
	"  -h, --help                      Displays this help text.\n"
	"  --quiet                         Turns off console output.\n"
	"  -r, --revision <udf-revision>   Selects the UDF revision to use. Supported\n"
	"                                  revisions are 1.50 and 2.01. Defaults to 2.01.\n"
	"                                  1.02 too, for the oldest readers.\n"
	"                                  2.50 and 2.60 too, for Blu-ray.\n"
	"  -t, --no-trunc                  Don't truncate output file if it already\n"
	"                                  exists.\n"
	"  --version                       Displays the version number.\n"
	"  -x, --exclude <pattern>         Leaves out entries that match the pattern:\n"
	"                                  their name, or their path from the source\n"
	"                                  root if it holds a `/'. Repeatable.\n"
	"  --exclude-from <file>           Reads exclusion patterns from a file, one a\n"
	"                                  line.\n"
	"  --reproducible                  Makes the same image of the same tree\n"
	"                                  anywhere (as SOURCE_DATE_EPOCH does).\n"
	"  --print-size                    Prints the image size without writing it.\n"
	"  --media <medium>                Fails before writing if the image does not\n"
	"                                  fit: dvd, dvd-dl, bd, bd-dl, bd-tl, bd-ql\n"
	"                                  or cd.\n"
	"  --progress                      Shows the progress on standard error.\n"
	"  -p, --posix                     Records symlinks, hard links, owners,\n"
	"                                  permissions and special files, with times\n"
	"                                  to the microsecond.\n"
	"  -i, --iso                       Adds an ISO 9660 side with Joliet names that\n"
	"                                  shares the UDF side's file data.\n"
	"  --iso-name <iso-volume-name>    Sets the ISO 9660 volume name (implies --iso).\n"
	"                                  Defaults to the UDF volume name in upper case.\n"
	"  --boot <file>                   Makes <file>, a path in the source tree, the\n"
	"                                  BIOS boot image (no emulation). Implies --iso.\n"
	"  --boot-load-size <sectors>      Sectors of 512 bytes the BIOS loads of the\n"
	"                                  boot image, 1 to 65535. Defaults to 4.\n"
	"  --boot-info-table               Patches a boot information table into the\n"
	"                                  image's copy of the BIOS boot image.\n"
	"  --efi-boot <file>               Makes <file>, a FAT image in the source tree,\n"
	"                                  the UEFI boot image. Implies --iso.\n"
	"  --boot-catalog <path>           Records the boot catalog at <path> in the\n"
	"                                  image. Defaults to boot.catalog.\n"
	"  --one-file-system               Leaves out what lies on other file systems\n"
	"                                  than the source; mount points stay empty.\n"
	"  --joliet-long                   Allows Joliet names of up to 103 characters\n"
	"                                  and paths of any length. Implies --iso.\n"
	"  --hybrid-mbr <file>             Boots from a disk or USB stick too: the MBR\n"
	"                                  code of <file> (isohdpfx.bin) and partitions.\n"
	"  --gpt                           Adds a GPT whose EFI system partition is the\n"
	"                                  EFI boot image's data.\n"
	"\n";

// A failing program is no error here: its status is in the Outcome, and tests of failed builds
// expect 1.
Outcome
run_program(const std::vector<std::string>& arguments, const std::vector<std::string>& wrapper)
{
	RunOptions options;
	// Keeps standard error out of the collected output, which tests compare whole; what the child
	// writes there shows up in the test's own log.
	options.error = Stream::kInherit;
	// A test that wants a reproducible build says so (through the wrapper
	// `env').
	options.unset = {"SOURCE_DATE_EPOCH"};
	// The variable is gone before the wrapper starts, so a wrapper such as `env
	// SOURCE_DATE_EPOCH=0' can still set it for the program.
	return run_child(platterpress_argv(arguments, wrapper), options);
}
