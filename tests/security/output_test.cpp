// Root builds an image into a folder that the attacker can write, while she
// swaps the output's name, or its folder, for a symbolic link to a file of
// root's, or plants such links beforehand. Root's file (the victim) keeps its
// owner, mode and bytes whatever she does; a link she planted is never
// followed, a dangling one never creates a file, and a refusal leaves every
// entry as it was.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "common/file_contents.h"
#include "common/scratch_directory.h"
#include "security/security_helpers.h"

namespace {

constexpr char kVictimBytes[] = "root's own file, which no build may touch\n";
constexpr mode_t kVictimMode = 0640;
constexpr int kAttempts = 100;
constexpr double kBuildSeconds = 30;

// The names in a folder, sorted.
std::vector<std::string>
entries(const std::string& directory)
{
	std::vector<std::string> names;
	if (DIR* dir = opendir(directory.c_str())) {
		while (const dirent* entry = readdir(dir)) {
			const std::string name = entry->d_name;
			if (name != "." && name != "..")
				names.push_back(name);
		}
		closedir(dir);
	}
	std::sort(names.begin(), names.end());
	return names;
}

// A folder's entries with what each is: type, owner, mode, and the target
// of a link or the bytes of a file, one line each.
std::string
describe_folder(const std::string& directory)
{
	std::string result;
	for (const std::string& name : entries(directory)) {
		const std::string path = directory + "/" + name;
		struct stat stats;
		if (lstat(path.c_str(), &stats) != 0)
			continue;
		result += name + " " + std::to_string(stats.st_uid) + ":" + std::to_string(stats.st_gid)
			+ " " + std::to_string(stats.st_mode) + " ";
		if (S_ISLNK(stats.st_mode)) {
			char target[4096];
			const ssize_t length = readlink(path.c_str(), target, sizeof(target));
			result += "-> " + std::string(target, length > 0 ? size_t(length) : 0);
		} else if (S_ISREG(stats.st_mode))
			result += read_file(path);
		result += "\n";
	}
	return result;
}

// root/ is root's folder with the victim in it; up/ is the attacker's, the
// folder root builds into; src/ is the tree, root's.
class OutputAttack : public ::testing::Test {
protected:
	void SetUp() override
	{
		REQUIRE_ROOT();
		ASSERT_NO_FATAL_FAILURE(attacker_account(fAttacker));
		// The attacker reaches her folder through the scratch folder.
		ASSERT_EQ(chmod(fScratch.Path().c_str(), 0755), 0);
		fScratch.MakeDirectory("src/docs");
		fScratch.WriteFile("src/docs/notes.txt", "notes of the tree\n");
		fScratch.WriteFile("src/hello.txt", "hello\n");
		fScratch.MakeDirectory("root");
		ASSERT_EQ(chmod(Root().c_str(), 0755), 0);
		fScratch.MakeDirectory("up");
		ASSERT_EQ(chmod(Up().c_str(), 0755), 0);
		ASSERT_NO_FATAL_FAILURE(give_to(fAttacker, Up()));
		ASSERT_NO_FATAL_FAILURE(MakeVictim(Root() + "/victim"));
	}

	std::string Source() const { return fScratch / "src"; }
	std::string Root() const { return fScratch / "root"; }
	std::string Up() const { return fScratch / "up"; }

	void MakeVictim(const std::string& path) const
	{
		fScratch.WriteFile(path.substr(fScratch.Path().size() + 1), kVictimBytes);
		ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
		ASSERT_EQ(chmod(path.c_str(), kVictimMode), 0);
	}

	// Whether the victim at path is as it was made; if not, what it became
	// (and it is made again, for the next attempt).
	std::string VictimChange(const std::string& path) const
	{
		struct stat stats;
		std::string change;
		if (lstat(path.c_str(), &stats) != 0)
			change = std::string("gone: ") + strerror(errno);
		else if (!S_ISREG(stats.st_mode))
			change = "no longer a regular file";
		else if (stats.st_uid != 0 || stats.st_gid != 0) {
			change = "owned by " + std::to_string(stats.st_uid) + ":"
				+ std::to_string(stats.st_gid);
		} else if ((stats.st_mode & 07777) != kVictimMode)
			change = "mode " + std::to_string(stats.st_mode & 07777);
		else if (read_file(path) != kVictimBytes)
			change = "its bytes changed";
		if (!change.empty()) {
			unlink(path.c_str());
			MakeVictim(path);
		}
		return change;
	}

	// A file or link of the attacker's.
	void HerFile(const std::string& path, const std::string& bytes) const
	{
		fScratch.WriteFile(path.substr(fScratch.Path().size() + 1), bytes);
		give_to(fAttacker, path);
	}
	void HerLink(const std::string& target, const std::string& path) const
	{
		ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path << ": " << strerror(errno);
		give_to(fAttacker, path);
	}

	// Builds kAttempts times with these options and output while the
	// attacker's program (its name and arguments) runs; every change to the
	// victim is a failure.
	void RaceBuilds(const std::vector<std::string>& attack, std::vector<std::string> options,
		const std::string& output, const std::string& victim)
	{
		std::vector<std::string> argv = {attacker_program(attack[0].c_str())};
		argv.insert(argv.end(), attack.begin() + 1, attack.end());
		AttackerProcess flipper(fAttacker, argv);
		options.insert(options.end(), {"--quiet", Source(), output, "Race"});
		int changed = 0;
		int built = 0;
		std::map<std::string, int> changes;
		for (int attempt = 0; attempt < kAttempts; attempt++) {
			const Outcome run = run_platterpress_within(kBuildSeconds, options);
			ASSERT_FALSE(run.timedOut) << run.Describe();
			ASSERT_TRUE(run.Exited(0) || run.Exited(1))
				<< run.Describe();
			built += run.Exited(0) ? 1 : 0;
			const std::string change = VictimChange(victim);
			if (!change.empty()) {
				changed++;
				changes[change]++;
			}
		}
		EXPECT_TRUE(flipper.Running()) << "the attacker's program stopped";
		flipper.Stop();
		std::string tally;
		for (const auto& [change, count] : changes)
			tally += "\n  " + std::to_string(count) + " times: " + change;
		EXPECT_EQ(changed, 0) << changed << " of " << kAttempts << " builds changed the victim:"
			<< tally;
		EXPECT_EQ(entries(Root()), std::vector<std::string>{"victim"});
		// Not a requirement, but a race that never lets a build through
		// tests less than it seems to.
		if (built == 0)
			std::cout << "note: no build of " << kAttempts << " finished\n";
	}

	Account fAttacker;
	ScratchDirectory fScratch;
};

// Her output flips between her own file and her link to root's file.
TEST_F(OutputAttack, FlippedLeafNeverHandsRootsFileToHer)
{
	const std::string output = Up() + "/out.udf";
	for (bool inPlace : {false, true}) {
		SCOPED_TRACE(inPlace ? "-t" : "replaced");
		RaceBuilds({"flip_output", output, Root() + "/victim"}, inPlace ? std::vector<std::string>{"-t"}
			: std::vector<std::string>{}, output, Root() + "/victim");
		// Whatever got through landed in her folder, and left nothing there.
		EXPECT_EQ(hidden_entries(Up()), std::vector<std::string>{});
	}
}

// The folder of her output flips between her own folder and her link to
// root's folder, which holds a file of the output's name.
TEST_F(OutputAttack, FlippedFolderNeverHandsRootsFileToHer)
{
	fScratch.MakeDirectory("up/dir");
	ASSERT_NO_FATAL_FAILURE(give_to(fAttacker, Up() + "/dir"));
	HerFile(Up() + "/dir/victim", "her earlier image\n");
	ASSERT_NO_FATAL_FAILURE(HerLink(Root(), Up() + "/spare"));
	for (bool inPlace : {false, true}) {
		SCOPED_TRACE(inPlace ? "-t" : "replaced");
		RaceBuilds({"exchange_names", Up() + "/dir", Up() + "/spare"}, inPlace ? std::vector<std::string>{"-t"}
			: std::vector<std::string>{}, Up() + "/dir/victim", Root() + "/victim");
	}
}

// Links she planted, at the leaf or among the folders, and dangling links of
// anyone's: each is refused with exit 1 naming it, before anything is
// created or changed.
TEST_F(OutputAttack, PlantedAndDanglingLinksAreRefusedLeavingAllAsItWas)
{
	const std::string attacker = std::to_string(fAttacker.uid);
	const std::string foreign = " is a symbolic link owned by user " + attacker
		+ ", and only links owned by the caller or root are followed";
	struct Case {
		const char* name;
		std::string link;		// in up/
		std::string target;
		bool hers;
		std::string output;
		std::string reason;		// after "`OUTPUT': "
		const char* rootLink;	// root's own link in up/ to link, or null
	} const cases[] = {
		{"her link to root's file", "out.udf", Root() + "/victim", true, Up() + "/out.udf",
			"`" + Up() + "/out.udf'" + foreign, nullptr},
		{"her link as a folder", "into", Root(), true, Up() + "/into/victim",
			"`" + Up() + "/into'" + foreign, nullptr},
		{"her relative link, met through root's", "rel", "../root/victim", true,
			Up() + "/root-link", "`" + Up() + "/rel'" + foreign, "root-link"},
		{"her dangling link", "new.udf", Root() + "/new.udf", true, Up() + "/new.udf",
			"`" + Up() + "/new.udf'" + foreign, nullptr},
		{"root's dangling link", "new.udf", Root() + "/new.udf", false, Up() + "/new.udf",
			"`" + Up() + "/new.udf' is a dangling symbolic link (to `" + Root()
				+ "/new.udf'), and no output is created through a dangling link", nullptr},
		{"root's link into a missing folder", "new.udf", Root() + "/none/new.udf", false,
			Up() + "/new.udf", "`" + Up() + "/new.udf' is a dangling symbolic link (to `"
				+ Root() + "/none/new.udf'), and no output is created through a dangling link",
			nullptr},
	};
	for (const Case& c : cases) {
		for (bool inPlace : {false, true}) {
			SCOPED_TRACE(std::string(c.name) + (inPlace ? ", -t" : ""));
			const std::string link = Up() + "/" + c.link;
			if (c.hers) {
				ASSERT_NO_FATAL_FAILURE(HerLink(c.target, link));
			} else {
				ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
			}
			const std::string rootLink = c.rootLink != nullptr ? Up() + "/" + c.rootLink : "";
			if (c.rootLink != nullptr) {
				ASSERT_EQ(symlink(c.link.c_str(), rootLink.c_str()), 0);
			}
			const std::string up = describe_folder(Up());
			const std::string root = describe_folder(Root());

			std::vector<std::string> arguments = {Source(), c.output, "Planted"};
			if (inPlace)
				arguments.insert(arguments.begin(), "-t");
			const Outcome run = run_platterpress_within(kBuildSeconds, arguments);
			ASSERT_FALSE(run.timedOut);
			EXPECT_TRUE(run.Exited(1)) << run.Describe();
			EXPECT_EQ(run.Lines("ERROR: "), std::vector<std::string>{
				"ERROR: Error opening output file `" + c.output + "': " + c.reason})
				<< run.Describe();
			EXPECT_EQ(describe_folder(Up()), up);
			EXPECT_EQ(describe_folder(Root()), root);
			EXPECT_EQ(VictimChange(Root() + "/victim"), "");
			unlink(link.c_str());
			if (c.rootLink != nullptr)
				unlink(rootLink.c_str());
		}
	}
}

// What stays as it was: her own earlier image keeps her as its owner, and
// its mode; a link of root's is followed, in her folder too.
TEST_F(OutputAttack, HerOwnImageStaysHersAndRootsLinksAreFollowed)
{
	const std::string output = Up() + "/out.udf";
	HerFile(output, "her earlier image\n");
	ASSERT_EQ(chmod(output.c_str(), 0604), 0);
	const Outcome run = run_platterpress_within(kBuildSeconds,
		{"--quiet", Source(), output, "Hers"});
	ASSERT_TRUE(run.Exited(0)) << run.Describe();
	struct stat stats;
	ASSERT_EQ(lstat(output.c_str(), &stats), 0);
	EXPECT_TRUE(S_ISREG(stats.st_mode));
	EXPECT_EQ(stats.st_uid, fAttacker.uid);
	EXPECT_EQ(stats.st_gid, fAttacker.gid);
	EXPECT_EQ(stats.st_mode & 07777, 0604u);
	EXPECT_NE(read_file(output), "her earlier image\n");

	// Root's link in her folder, to root's earlier image in root's folder.
	const std::string earlier = Root() + "/image.udf";
	fScratch.WriteFile("root/image.udf", "root's earlier image\n");
	ASSERT_EQ(chmod(earlier.c_str(), 0644), 0);
	ASSERT_EQ(symlink(earlier.c_str(), (Up() + "/root-link").c_str()), 0);
	const Outcome followed = run_platterpress_within(kBuildSeconds,
		{"--quiet", Source(), Up() + "/root-link", "Roots"});
	ASSERT_TRUE(followed.Exited(0)) << followed.Describe();
	ASSERT_EQ(lstat(earlier.c_str(), &stats), 0);
	EXPECT_TRUE(S_ISREG(stats.st_mode));
	EXPECT_EQ(stats.st_uid, 0u);
	EXPECT_EQ(stats.st_mode & 07777, 0644u);
	EXPECT_NE(read_file(earlier), "root's earlier image\n");
	ASSERT_EQ(lstat((Up() + "/root-link").c_str(), &stats), 0);
	EXPECT_TRUE(S_ISLNK(stats.st_mode));
	EXPECT_EQ(hidden_entries(Up()), std::vector<std::string>{});
	EXPECT_EQ(hidden_entries(Root()), std::vector<std::string>{});
}

}	// namespace
