/*
 * Puts test files on disk, runs programs as children and turns what readers say of an image into
 * maps that a test can compare. Every child goes through run_command, which fixes its environment.
 * read_with_7zip lists an image, extracts it and reads the extracted folder back with read_tree,
 * gathering complaints as text for the caller to judge. The other helpers report trouble as gtest
 * failures at once.
 */
#include "program_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

// Shares its value space with file contents, so a file holding exactly this text would look like a
// directory in a listing.
const char* const kDirectoryMark = "<directory>";

// A failed ASSERT returns from this function only: the calling test runs on unless it checks
// HasFatalFailure().
void
write_file(const std::string& path, const std::string& content)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	ASSERT_GE(fd, 0) << path << ": " << strerror(errno);
	ssize_t written = write(fd, content.data(), content.size());
	// Closed before the count is checked, since a failing ASSERT returns at once and would leave
	// the descriptor open.
	close(fd);
	ASSERT_EQ(written, ssize_t(content.size())) << path;
}

void
make_directory(const std::string& path)
{
	ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path << ": " << strerror(errno);
}

Outcome
run_command(const std::vector<std::string>& argv, const std::vector<ResourceLimit>& limits)
{
	RunOptions options;
	options.limits = limits;
	// Readers print non-ASCII names as UTF-8 only in a UTF-8 locale; a
	// SOURCE_DATE_EPOCH of the caller's would make every build reproducible.
	options.environment = {"LC_ALL=C.UTF-8"};
	options.unset = {"SOURCE_DATE_EPOCH"};
	return run_child(argv, options);
}

Outcome
run_platterpress(const std::vector<std::string>& arguments,
	const std::vector<ResourceLimit>& limits)
{
	return run_command(platterpress_argv(arguments), limits);
}

bool
have_program(const char* name)
{
	const char* path = getenv("PATH");
	std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
	std::string directory;
	while (std::getline(directories, directory, ':')) {
		// An empty element of PATH means the current directory: "/bin::/usr/bin" tries /bin, then
		// ".", then /usr/bin.
		std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
		if (access(candidate.c_str(), X_OK) == 0)
			return true;
	}
	return false;
}

namespace {

void
read_tree_into(const std::string& root, const std::string& relative, TreeListing& tree)
{
	std::string path = relative.empty() ? root : root + "/" + relative;
	DIR* directory = opendir(path.c_str());
	if (directory == nullptr) {
		ADD_FAILURE() << "opendir " << path << ": " << strerror(errno);
		return;
	}
	std::vector<std::string> names;
	while (struct dirent* entry = readdir(directory)) {
		if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
			names.push_back(entry->d_name);
	}
	// All names are collected and the directory closed before any child is visited, so the
	// recursion holds no descriptor per level.
	closedir(directory);

	for (const std::string& name : names) {
		std::string childRelative = relative.empty() ? name : relative + "/" + name;
		std::string childPath = root + "/" + childRelative;
		struct stat stats;
		// lstat does not follow links, so a link to a directory is never descended into and a
		// cycle of links cannot recurse forever.
		if (lstat(childPath.c_str(), &stats) != 0) {
			ADD_FAILURE() << "lstat " << childPath << ": " << strerror(errno);
			continue;
		}
		if (S_ISDIR(stats.st_mode)) {
			tree[childRelative] = kDirectoryMark;
			read_tree_into(root, childRelative, tree);
			continue;
		}
		std::string content;
		int fd = open(childPath.c_str(), O_RDONLY);
		if (fd < 0) {
			ADD_FAILURE() << "open " << childPath << ": " << strerror(errno);
			continue;
		}
		char buffer[65536];
		ssize_t count;
		while ((count = read(fd, buffer, sizeof(buffer))) > 0)
			content.append(buffer, size_t(count));
		close(fd);
		tree[childRelative] = content;
	}
}

// 7-Zip prints lines of their own for anything it found wrong.
std::string
seven_zip_problems(const Outcome& outcome, const char* command)
{
	std::string problems;
	if (!outcome.Exited(0))
		problems += std::string(command) + ": " + outcome.Describe() + "\n";
	for (const char* prefix : {"ERROR", "WARNING", "Open ERROR", "Open WARNING", "Errors:",
			"Warnings:", "Sub items Errors:"}) {
		for (const std::string& line : outcome.Lines(prefix))
			problems += std::string(command) + ": " + line + "\n";
	}
	return problems;
}

}	// namespace

TreeListing
read_tree(const std::string& root)
{
	TreeListing tree;
	read_tree_into(root, "", tree);
	return tree;
}

SevenZipView
read_with_7zip(const std::string& image, const std::string& extractTo)
{
	SevenZipView view;
	Outcome listing = run_command({"7zz", "l", "-ba", "-slt", image});
	view.problems += seven_zip_problems(listing, "7zz l");
	// One block of "Key = value" lines per entry, "Path" first.
	std::string path;
	std::string folder;
	std::string size;
	// Files the finished block and clears it for the next. "Path = a", "Folder = -", "Size = 5"
	// become listed["a"] = "5"; before the first "Path" line the path is empty and nothing is
	// filed.
	auto emit = [&]() {
		if (!path.empty())
			view.listed[path] = folder == "+" ? kDirectoryMark : size;
		path.clear();
		folder.clear();
		size.clear();
	};
	std::istringstream in(listing.output);
	std::string line;
	while (std::getline(in, line)) {
		if (line.compare(0, 7, "Path = ") == 0) {
			emit();
			path = line.substr(7);
		} else if (line.compare(0, 9, "Folder = ") == 0)
			folder = line.substr(9);
		else if (line.compare(0, 7, "Size = ") == 0)
			size = line.substr(7);
	}
	// No "Path" line follows the last block, so it is filed here.
	emit();

	Outcome extraction = run_command({"7zz", "x", "-y", "-o" + extractTo, image});
	view.problems += seven_zip_problems(extraction, "7zz x");
	struct stat stats;
	// If extraction made no folder, extracted stays empty; reading it regardless would add a test
	// failure of its own. Files already in extractTo would be read as extracted ones.
	if (stat(extractTo.c_str(), &stats) == 0)
		view.extracted = read_tree(extractTo);
	return view;
}

std::map<std::string, std::string>
read_with_udfinfo(const std::string& image)
{
	std::map<std::string, std::string> values;
	Outcome outcome = run_command({"udfinfo", image});
	// The failure is not fatal: the caller goes on with an empty map.
	if (!outcome.Exited(0)) {
		ADD_FAILURE() << "udfinfo " << image << ": " << outcome.Describe();
		return values;
	}
	std::istringstream in(outcome.output);
	std::string line;
	while (std::getline(in, line)) {
		// Splits at the first "=", so "a=b=c" gives "a" the value "b=c"; of a repeated key,
		// emplace keeps the first value.
		size_t equals = line.find('=');
		if (equals != std::string::npos)
			values.emplace(line.substr(0, equals), line.substr(equals + 1));
	}
	return values;
}
