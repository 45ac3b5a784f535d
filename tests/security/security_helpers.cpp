/*
 * Prepares the unprivileged account and the processes that play the attacker, runs shell scripts
 * on a private tmpfs, picks descriptors out of image bytes and starts the program under chosen
 * streams and limits. attacker_account() comes first, since give_to() and AttackerProcess work
 * with the ids it fills in. The functions that run something build a RunOptions or an argument
 * list for the shared child runners and hand the Outcome back for the test to judge.
 */
#include "common/file_contents.h"
#include "security_helpers.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr const char* kAttackerName = "pp-attacker";

bool
look_up(Account& account)
{
	const passwd* entry = getpwnam(kAttackerName);
	if (entry == nullptr)
		return false;
	// The ids are copied out at once because getpwnam() returns static storage that a later call
	// may overwrite. When the name is unknown, account stays as it was.
	account.uid = entry->pw_uid;
	account.gid = entry->pw_gid;
	return true;
}

}	// namespace

void
attacker_account(Account& account)
{
	if (look_up(account))
		return;
	// Tests that run at once would race in useradd: one creates, under a
	// lock, and the others find the account made.
	const int lock = open("/run/pp-attacker.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	ASSERT_GE(lock, 0) << strerror(errno);
	flock(lock, LOCK_EX);
	// Looked up again under the lock: another process may have made the account while this one
	// waited, and a second useradd would fail.
	if (!look_up(account)) {
		const Outcome made = run_command({"useradd", "--system", "--no-create-home",
			"--shell", "/usr/sbin/nologin", "--user-group", kAttackerName});
		ASSERT_TRUE(made.Exited(0)) << "useradd: " << made.Describe();
	}
	flock(lock, LOCK_UN);
	close(lock);
	ASSERT_TRUE(look_up(account)) << "no account " << kAttackerName;
	// With uid 0 the attacker would be root, and the tests would show nothing about an
	// unprivileged user.
	ASSERT_NE(account.uid, 0u);
}

void
give_to(const Account& account, const std::string& path)
{
	// lchown() changes a symbolic link itself, not the file it points to.
	ASSERT_EQ(lchown(path.c_str(), account.uid, account.gid), 0)
		<< path << ": " << strerror(errno);
}

std::string
attacker_program(const char* name)
{
	return std::string(PLATTERPRESS_SECURITY_PROGRAMS) + "/security_" + name;
}

namespace {

RunOptions
attacker_options(const Account& account)
{
	RunOptions options;
	options.output = Stream::kNull;
	options.error = Stream::kInherit;
	options.uid = account.uid;
	options.gid = account.gid;
	options.ownProcessGroup = true;
	return options;
}

}	// namespace

AttackerProcess::AttackerProcess(const Account& account, const std::vector<std::string>& argv)
	:
	fChild(argv, attacker_options(account))
{
}

std::string
mount_namespace_problem()
{
	// The static makes the probe run once per process; later calls return the stored answer, empty
	// when the mount worked.
	static const std::string problem = [] {
		if (!have_program("unshare"))
			return std::string("unshare (util-linux) is not installed");
		const Outcome probe = run_command({"unshare", "-m", "sh", "-c",
			"mount -t tmpfs tmpfs /mnt && umount /mnt"});
		if (!probe.Exited(0))
			return "cannot mount a tmpfs in a mount namespace of its own: " + probe.Describe();
		return std::string();
	}();
	return problem;
}

Outcome
run_with_tmpfs(const std::string& mountPoint, const std::string& script,
	const std::vector<std::string>& arguments)
{
	// sh -c takes the first word after the script as $0, so mountPoint must precede the arguments.
	// Exit status 125 marks a failed mount, before any of the script has run.
	std::vector<std::string> argv = {"unshare", "-m", "sh", "-c",
		"mount -t tmpfs -o size=64m,mode=0755 tmpfs \"$0\" || exit 125\n" + script, mountPoint};
	argv.insert(argv.end(), arguments.begin(), arguments.end());
	return run_command(argv);
}

uint16_t
le16_at(const std::string& bytes, size_t offset)
{
	// The casts keep a byte above 0x7f from being sign-extended: 0x34 0x82 gives 0x8234. The
	// caller must ensure that offset + 1 lies inside bytes.
	return uint16_t(uint8_t(bytes[offset]) | uint8_t(bytes[offset + 1]) << 8);
}

uint64_t
le64_at(const std::string& bytes, size_t offset)
{
	uint64_t value = 0;
	for (size_t i = 8; i > 0; i--)
		value = value << 8 | uint8_t(bytes[offset + i - 1]);
	return value;
}

std::vector<ImageDescriptor>
descriptors_of(const std::string& image)
{
	std::vector<ImageDescriptor> found;
	// A partial block at the end is left out: of 5000 bytes, only the blocks at 0 and 2048 are
	// looked at.
	for (size_t offset = 0; offset + 2048 <= image.size(); offset += 2048) {
		// The checksum is the sum of the tag's other fifteen bytes.
		uint8_t sum = 0;
		for (size_t i = 0; i < 16; i++)
			sum = uint8_t(sum + (i == 4 ? 0 : uint8_t(image[offset + i])));
		const uint16_t tag = le16_at(image, offset);
		// A block of zeros has a matching checksum of 0, so the tag must be nonzero too.
		if (sum == uint8_t(image[offset + 4]) && tag != 0 && image[offset + 5] == 0)
			found.push_back(ImageDescriptor{tag, image.substr(offset, 2048)});
	}
	return found;
}

Outcome
run_platterpress_within(double seconds, const std::vector<std::string>& arguments,
	RunOutput output, const SignalLater& signal)
{
	RunOptions options;
	options.output = options.error
		= output == RunOutput::terminal ? Stream::kTerminal : Stream::kCaptured;
	options.rawTerminal = true;
	options.seconds = seconds;
	options.signal = signal;
	return run_child(platterpress_argv(arguments), options);
}

Outcome
run_platterpress_within(double seconds, const std::vector<std::string>& arguments,
	const SignalLater& signal)
{
	return run_platterpress_within(seconds, arguments, RunOutput::pipe, signal);
}

Outcome
run_platterpress_started(const Startup& startup, const std::vector<std::string>& arguments)
{
	RunOptions options;
	options.input = startup.input;
	options.output = startup.output;
	options.error = startup.error;
	options.apart = true;
	options.limits = startup.limits;
	options.seconds = startup.seconds;
	// The inherited LD_PRELOAD is dropped; a test that needs a library preloaded names it in
	// startup.environment.
	options.unset = {"SOURCE_DATE_EPOCH", "LD_PRELOAD"};
	options.environment = {"LC_ALL=C.UTF-8", "ASAN_OPTIONS=exitcode=86:verify_asan_link_order=0"};
	options.environment.insert(options.environment.end(), startup.environment.begin(),
		startup.environment.end());
	return run_child(platterpress_argv(arguments), options);
}
