#include "platform/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/interruption.h"
#include "temp_dir_helpers.h"

namespace {

std::string
read_all(const std::string& path)
{
	BFile file(path.c_str(), B_READ_ONLY);
	std::string contents;
	char buffer[256];
	ssize_t count;
	while ((count = file.Read(buffer, sizeof(buffer))) > 0)
		contents.append(buffer, size_t(count));
	return contents;
}

}	// namespace

TEST(FileTest, OpenModes)
{
	TempDir dir;
	struct Case {
		const char* what;
		bool exists;
		uint32 mode;
		status_t status;
		const char* contentsAfter;	// null: no file
	} cases[] = {
		{"create missing", false, B_READ_WRITE | B_CREATE_FILE, B_OK, ""},
		{"no create, missing", false, B_READ_WRITE, status_from_errno(ENOENT), nullptr},
		{"create keeps bytes", true, B_READ_WRITE | B_CREATE_FILE, B_OK, "old bytes"},
		{"erase", true, B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE, B_OK, ""},
		{"read only", true, B_READ_ONLY, B_OK, "old bytes"},
		{"unknown flag", true, B_READ_ONLY | 0x0100, B_BAD_VALUE, "old bytes"},
		{"bad access mode", true, 3, B_BAD_VALUE, "old bytes"},
	};
	int index = 0;
	for (const Case& c : cases) {
		std::string name = "file" + std::to_string(index++);
		if (c.exists) {
			ASSERT_TRUE(dir.MakeFile(name.c_str(), "old bytes"));
		}
		std::string path = dir.Child(name.c_str());
		{
			BFile file(path.c_str(), c.mode);
			EXPECT_EQ(c.status, file.InitCheck()) << c.what;
			EXPECT_EQ(c.status == B_OK, file.Descriptor() >= 0) << c.what;
		}
		struct stat stats;
		bool present = stat(path.c_str(), &stats) == 0;
		EXPECT_EQ(c.contentsAfter != nullptr, present) << c.what;
		if (present && c.contentsAfter != nullptr) {
			EXPECT_EQ(c.contentsAfter, read_all(path)) << c.what;
		}
	}
}

TEST(FileTest, NewFilesGetMode0666LessTheUmask)
{
	TempDir dir;
	mode_t old = umask(022);
	BFile file(dir.Child("new").c_str(), B_WRITE_ONLY | B_CREATE_FILE);
	umask(old);
	ASSERT_EQ(B_OK, file.InitCheck());
	node_stat stats;
	ASSERT_EQ(B_OK, file.GetStat(&stats));
	EXPECT_EQ(0644u, stats.st_mode & 07777u);
}

TEST(FileTest, PositionedAndSequentialTransfers)
{
	TempDir dir;
	BFile file(dir.Child("data").c_str(), B_READ_WRITE | B_CREATE_FILE);
	ASSERT_EQ(B_OK, file.InitCheck());

	EXPECT_EQ(5, file.Write("hello", 5));
	EXPECT_EQ(5, file.Position());
	// Positioned writes past the end extend the file, leaving a hole of zeros,
	// and leave the position alone.
	EXPECT_EQ(3, file.WriteAt(10, "end", 3));
	EXPECT_EQ(5, file.Position());
	EXPECT_EQ(13, file.Seek(0, SEEK_END));
	EXPECT_EQ(11, file.Seek(-2, SEEK_CUR));
	EXPECT_EQ(1, file.Seek(1, SEEK_SET));

	char buffer[16] = {};
	EXPECT_EQ(4, file.Read(buffer, 4));
	EXPECT_EQ(std::string("ello"), std::string(buffer, 4));
	EXPECT_EQ(5, file.Position());
	EXPECT_EQ(13, file.ReadAt(0, buffer, sizeof(buffer)));
	EXPECT_EQ(std::string("hello\0\0\0\0\0end", 13), std::string(buffer, 13));
	EXPECT_EQ(0, file.ReadAt(13, buffer, 1));

	EXPECT_EQ(B_OK, file.SetSize(2));
	EXPECT_EQ(2, file.Seek(0, SEEK_END));
	EXPECT_EQ(B_BAD_VALUE, file.Seek(0, 3));
	EXPECT_EQ(status_from_errno(EINVAL), file.Seek(-100, SEEK_SET));
	EXPECT_EQ(B_BAD_VALUE, file.ReadAt(-1, buffer, 1));
	EXPECT_EQ(B_BAD_VALUE, file.WriteAt(0, nullptr, 1));
}

TEST(FileTest, ErrorsCarryTheirOwnStatus)
{
	TempDir dir;
	ASSERT_TRUE(dir.MakeFile("existing", "x"));
	BFile readOnly(dir.Child("existing").c_str(), B_READ_ONLY);
	EXPECT_EQ(status_from_errno(EBADF), readOnly.Write("y", 1));
	EXPECT_EQ(status_from_errno(EBADF), readOnly.WriteAt(0, "y", 1));

	BFile full("/dev/full", B_WRITE_ONLY);
	if (full.InitCheck() == B_OK) {
		EXPECT_EQ(status_from_errno(ENOSPC), full.Write("y", 1));
		EXPECT_STREQ("No space left on device", status_text(full.Write("y", 1)));
	}

	BFile unopened;
	char byte;
	EXPECT_EQ(B_NO_INIT, unopened.InitCheck());
	EXPECT_EQ(B_NO_INIT, unopened.Read(&byte, 1));
	EXPECT_EQ(B_NO_INIT, unopened.Sync());
}

// A write that makes partial progress before failing reports the failure,
// not the partial count.
TEST(FileTest, ErrorAfterPartialProgressIsReturned)
{
	TempDir dir;
	BFile file(dir.Child("limited").c_str(), B_READ_WRITE | B_CREATE_FILE);
	ASSERT_EQ(B_OK, file.InitCheck());

	struct rlimit old;
	ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
	struct rlimit limit = old;
	limit.rlim_cur = 4096;
	void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
	ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));

	std::string data(10000, 'a');
	ssize_t sequential = file.Write(data.data(), data.size());
	ssize_t positioned = file.WriteAt(1000, data.data(), data.size());

	setrlimit(RLIMIT_FSIZE, &old);
	signal(SIGXFSZ, oldHandler);

	EXPECT_EQ(status_from_errno(EFBIG), sequential);
	EXPECT_EQ(status_from_errno(EFBIG), positioned);
	node_stat stats;
	ASSERT_EQ(B_OK, file.GetStat(&stats));
	EXPECT_EQ(4096, stats.st_size);
}

namespace {

// The status the entry at path had, taken as the walk takes it.
node_stat
status_of(const std::string& path)
{
	node_stat stats{};
	EXPECT_EQ(B_OK, BEntry(path.c_str()).GetStat(&stats)) << path;
	return stats;
}

// Binds a Unix socket at path (it stays when the descriptor is closed).
bool
make_socket(const std::string& path)
{
	const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
	sockaddr_un address{};
	address.sun_family = AF_UNIX;
	if (fd < 0 || path.size() >= sizeof(address.sun_path))
		return false;
	strcpy(address.sun_path, path.c_str());
	const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
	close(fd);
	return bound;
}

// Runs body in a child process that catches the interruptions, sends it
// SIGINT after a while, and gives back its exit status, or -1 when it has
// not ended within seconds (it is then killed): a wait that the signal did
// not end.
int
exit_status_after_sigint(const std::function<int()>& body, double seconds = 10)
{
	const pid_t child = fork();
	if (child == 0) {
		catch_interruptions();
		_exit(body());
	}
	usleep(200000);
	kill(child, SIGINT);
	int status = 0;
	for (int waited = 0; waited < int(seconds * 100); waited++) {
		if (waitpid(child, &status, WNOHANG) == child)
			return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
		usleep(10000);
	}
	kill(child, SIGKILL);
	waitpid(child, &status, 0);
	return -1;
}

}	// namespace

// What a source file's entry may have become between its status and its
// open: only the very file is kept open, and what is there instead is told
// without ever waiting on it (a FIFO) or reading it.
TEST(FileTest, SetToRegularOpensOnlyTheFileWhoseStatusWasTaken)
{
	TempDir dir;
	struct Case {
		const char* what;
		std::function<bool(const std::string&)> change;
		status_t status;
		mode_t nowType;		// of the node there now, when the status says changed
	} const cases[] = {
		{"the same file", [](const std::string&) { return true; }, B_OK, S_IFREG},
		{"a FIFO", [](const std::string& p) {
			return unlink(p.c_str()) == 0 && mkfifo(p.c_str(), 0644) == 0; },
			B_ENTRY_CHANGED, S_IFIFO},
		// Renamed over it: a file made anew may get the inode number that
		// the removed file freed.
		{"another file", [](const std::string& p) {
			return BFile((p + ".other").c_str(), B_WRITE_ONLY | B_CREATE_FILE).InitCheck()
				== B_OK && rename((p + ".other").c_str(), p.c_str()) == 0; },
			B_ENTRY_CHANGED, S_IFREG},
		{"a symbolic link to the file", [](const std::string& p) {
			return rename(p.c_str(), (p + ".old").c_str()) == 0
				&& symlink((p + ".old").c_str(), p.c_str()) == 0; }, B_ENTRY_CHANGED, S_IFLNK},
		{"a directory", [](const std::string& p) {
			return unlink(p.c_str()) == 0 && mkdir(p.c_str(), 0755) == 0; },
			B_ENTRY_CHANGED, S_IFDIR},
		{"a socket", [](const std::string& p) {
			return unlink(p.c_str()) == 0 && make_socket(p); }, B_ENTRY_CHANGED, S_IFSOCK},
		{"gone", [](const std::string& p) { return unlink(p.c_str()) == 0; },
			status_from_errno(ENOENT), 0},
	};
	int index = 0;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		const std::string name = std::to_string(index++) + ".file";
		ASSERT_TRUE(dir.MakeFile(name.c_str(), "contents"));
		const std::string path = dir.Child(name.c_str());
		const node_stat taken = status_of(path);
		ASSERT_TRUE(c.change(path));

		BFile file;
		node_stat now{};
		EXPECT_EQ(c.status, file.SetToRegular(std::make_unique<BEntry>(path.c_str()).get(),
			taken, &now));
		EXPECT_EQ(c.status == B_OK ? B_OK : c.status, file.InitCheck());
		if (c.status == B_ENTRY_CHANGED) {
			EXPECT_EQ(c.nowType, now.st_mode & S_IFMT);
		}
		if (c.status != B_OK)
			continue;
		// Its reads wait as any file's: the open's O_NONBLOCK is gone.
		EXPECT_EQ(0, fcntl(file.Descriptor(), F_GETFL) & O_NONBLOCK);
		char buffer[16];
		EXPECT_EQ(8, file.Read(buffer, sizeof(buffer)));
	}
}

// A file another process holds a lease on (as a file server does) is
// waited for while the kernel breaks the lease, as a waiting open would.
TEST(FileTest, SetToRegularWaitsForALeaseToBeGivenUp)
{
	TempDir dir;
	ASSERT_TRUE(dir.MakeFile("leased", "contents"));
	const std::string path = dir.Child("leased");
	int ready[2];
	ASSERT_EQ(0, pipe(ready));
	const pid_t holder = fork();
	if (holder == 0) {
		// Told of the break by SIGIO, it gives the lease up a little later.
		sigset_t io;
		sigemptyset(&io);
		sigaddset(&io, SIGIO);
		sigprocmask(SIG_BLOCK, &io, nullptr);
		const int fd = open(path.c_str(), O_RDONLY);
		const char taken = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
		if (write(ready[1], &taken, 1) != 1 || taken != 'y')
			_exit(1);
		int signal;
		sigwait(&io, &signal);
		usleep(300000);
		fcntl(fd, F_SETLEASE, F_UNLCK);
		pause();
		_exit(0);
	}
	char taken = 'n';
	ASSERT_EQ(1, read(ready[0], &taken, 1));
	close(ready[0]);
	close(ready[1]);
	if (taken != 'y') {
		kill(holder, SIGKILL);
		waitpid(holder, nullptr, 0);
		GTEST_SKIP() << "SKIPPED: this file system gives no leases";
	}
	BFile file;
	node_stat now;
	EXPECT_EQ(B_OK, file.SetToRegular(std::make_unique<BEntry>(path.c_str()).get(),
		status_of(path), &now));
	kill(holder, SIGKILL);
	waitpid(holder, nullptr, 0);
}

// Opens and reads that wait (a FIFO without a writer, a FIFO input that
// none comes to) end at a caught interruption, with its status.
TEST(FileTest, ACaughtInterruptionEndsAWaitingOpenOrRead)
{
	TempDir dir;
	ASSERT_TRUE(dir.MakeFifo("fifo"));
	const std::string fifo = dir.Child("fifo");
	EXPECT_EQ(0, exit_status_after_sigint([&] {
		BFile file(fifo.c_str(), B_READ_ONLY);
		return is_interruption(file.InitCheck()) ? 0 : 1;
	})) << "the open of a FIFO";
	EXPECT_EQ(0, exit_status_after_sigint([&] {
		BFile file;
		node_stat stats;
		if (file.SetToInput(fifo.c_str(), &stats, 60 * 1000) != B_OK)
			return 2;
		char byte;
		return is_interruption(status_t(file.Read(&byte, 1))) ? 0 : 1;
	})) << "the first read of a FIFO input";
}

// An input the caller names: regular files, pipes and the null device are
// read, whatever else is refused unread, and a FIFO is read once a writer
// comes, for a while.
TEST(FileTest, SetToInputReadsRegularFilesAndPipes)
{
	TempDir dir;
	const auto readAll = [](BFile& file, std::string& contents) -> status_t {
		char buffer[4];
		ssize_t count;
		while ((count = file.Read(buffer, sizeof(buffer))) > 0)
			contents.append(buffer, size_t(count));
		return count < 0 ? status_t(count) : B_OK;
	};
	ASSERT_TRUE(dir.MakeFile("list", "a\nb\n"));
	ASSERT_TRUE(dir.MakeSymlink("link", "list"));
	ASSERT_TRUE(dir.MakeDirectory("directory"));
	ASSERT_TRUE(make_socket(dir.Child("socket")));
	for (const char* name : {"list", "link"}) {
		BFile file;
		node_stat stats;
		ASSERT_EQ(B_OK, file.SetToInput(dir.Child(name).c_str(), &stats)) << name;
		std::string contents;
		EXPECT_EQ(B_OK, readAll(file, contents));
		EXPECT_EQ("a\nb\n", contents) << name;
	}
	// The null device reads as an empty file; no other device is read.
	{
		BFile file;
		node_stat stats;
		ASSERT_EQ(B_OK, file.SetToInput("/dev/null", &stats));
		std::string contents = "x";
		EXPECT_EQ(B_OK, readAll(file, contents));
		EXPECT_EQ("x", contents);
	}
	const struct {
		std::string path;
		mode_t type;
	} refused[] = {{dir.Child("directory"), S_IFDIR}, {"/dev/zero", S_IFCHR},
		{dir.Child("socket"), S_IFSOCK}};
	for (const auto& r : refused) {
		BFile file;
		node_stat stats{};
		EXPECT_EQ(B_BAD_VALUE, file.SetToInput(r.path.c_str(), &stats)) << r.path;
		EXPECT_EQ(r.type, stats.st_mode & S_IFMT) << r.path;
	}

	// A pipe, as a shell's process substitution names it.
	int ends[2];
	ASSERT_EQ(0, pipe(ends));
	ASSERT_EQ(3, write(ends[1], "a\nb", 3));
	close(ends[1]);
	{
		BFile file;
		node_stat stats;
		ASSERT_EQ(B_OK, file.SetToInput(("/dev/fd/" + std::to_string(ends[0])).c_str(), &stats));
		std::string contents;
		EXPECT_EQ(B_OK, readAll(file, contents));
		EXPECT_EQ("a\nb", contents);
	}
	close(ends[0]);

	// FIFOs: a writer that comes late, one that comes and writes nothing,
	// and none.
	ASSERT_TRUE(dir.MakeFifo("fifo"));
	const std::string fifo = dir.Child("fifo");
	const struct {
		const char* what;
		const char* written;	// null: no writer comes
		status_t status;
	} fifos[] = {{"late writer", "x\ny\n", B_OK}, {"silent writer", "", B_OK},
		{"no writer", nullptr, status_from_errno(ETIMEDOUT)}};
	for (const auto& f : fifos) {
		SCOPED_TRACE(f.what);
		BFile file;
		node_stat stats;
		ASSERT_EQ(B_OK, file.SetToInput(fifo.c_str(), &stats, 2000));
		std::thread writer;
		if (f.written != nullptr) {
			writer = std::thread([&] {
				usleep(100000);
				const int fd = open(fifo.c_str(), O_WRONLY);
				if (fd >= 0) {
					EXPECT_EQ(ssize_t(strlen(f.written)), write(fd, f.written,
						strlen(f.written)));
					close(fd);
				}
			});
		}
		std::string contents;
		EXPECT_EQ(f.status, readAll(file, contents));
		EXPECT_EQ(f.written != nullptr ? f.written : "", contents);
		if (writer.joinable())
			writer.join();
	}
}
