// The fixtures themselves: the attacker runs under its own ids.
#include <sys/stat.h>
#include <unistd.h>

#include "common/scratch_directory.h"
#include "security/security_helpers.h"

TEST(SecurityFixtures, AttackerRunsUnderItsOwnIds)
{
	REQUIRE_ROOT();
	Account attacker;
	ASSERT_NO_FATAL_FAILURE(attacker_account(attacker));
	ScratchDirectory scratch;
	// Root made the folder; the attacker needs write permission in it to create the file.
	ASSERT_EQ(chmod(scratch.Path().c_str(), 0777), 0);
	const std::string made = scratch / "made";
	AttackerProcess process(attacker, {"/usr/bin/touch", made});
	// Waits for touch to exit, at most 500 times 10 ms, about 5 seconds; stat() below then fails
	// if no file was made.
	for (int i = 0; i < 500 && process.Running(); i++)
		usleep(10000);
	struct stat stats;
	ASSERT_EQ(stat(made.c_str(), &stats), 0);
	EXPECT_EQ(stats.st_uid, attacker.uid);
	EXPECT_EQ(stats.st_gid, attacker.gid);
}
