// Fixtures for the end-to-end input tests: a scratch folder, the real program
// and the UDF readers run as child processes (with resource limits, their
// output and their peak memory), and readers' views of an image.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/child_process.h"
#include "common/scratch_directory.h"

// Creates path (its parent must exist) holding content; aborts the test on
// failure.
void write_file(const std::string& path, const std::string& content);
void make_directory(const std::string& path);

// Runs argv[0] (looked up in PATH when it has no slash) with exactly these
// arguments, in the C.UTF-8 locale, with standard input from /dev/null and
// standard output and error interleaved in output.
Outcome run_command(const std::vector<std::string>& argv,
	const std::vector<ResourceLimit>& limits = {});

// Runs the platterpress binary under test with these arguments.
Outcome run_platterpress(const std::vector<std::string>& arguments,
	const std::vector<ResourceLimit>& limits = {});

// Whether a program of that name is on PATH.
bool have_program(const char* name);

// Under CI every reader must be there; elsewhere a missing one skips.
#define REQUIRE_PROGRAM(name, package) \
	do { \
		if (!have_program(name)) { \
			if (getenv("CI") != nullptr) \
				FAIL() << name << " not installed (package " << package << ")"; \
			GTEST_SKIP() << "SKIPPED: " << name << " not installed (package " \
				<< package << ")"; \
		} \
	} while (false)

// A tree as a reader sees it: relative path -> file content, with every
// directory listed under its path with kDirectoryMark as its content.
using TreeListing = std::map<std::string, std::string>;
extern const char* const kDirectoryMark;

// Every file and directory below root, read from the local file system.
TreeListing read_tree(const std::string& root);

// What 7-Zip makes of an image: `7zz l' gives the paths (directories as
// kDirectoryMark, files by their sizes as decimal text), `7zz x' the files
// themselves. Problems 7-Zip reports go into problems.
struct SevenZipView {
	TreeListing listed;			// path -> kDirectoryMark or the size
	TreeListing extracted;		// path -> kDirectoryMark or the content
	std::string problems;		// empty when both commands were content
};
SevenZipView read_with_7zip(const std::string& image, const std::string& extractTo);

// `udfinfo image' as key=value pairs; empty when it failed.
std::map<std::string, std::string> read_with_udfinfo(const std::string& image);
