// A test-only driver of the ISO 9660 classes: walks a source tree depth
// first the way the builder walks it (two passes over each directory, a
// directory's extents reserved before its children are processed) and
// writes a pure ISO 9660 + Joliet image of it, for real readers to judge.
//
//   iso_image_writer SOURCE IMAGE VOLUME-NAME
//
// Layout: zeros in sectors 0 to 15, the primary volume descriptor, the
// Joliet descriptor and the terminator from sector 16, then each
// directory's two extents followed by its children's data and
// subdirectories, then the four path tables. Runs of zeros in the files
// are not written, so that a sparse source makes a sparse image.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "builder/iso_names.h"
#include "builder/iso_tree.h"
#include "storage/file_stream.h"
#include "udf/addresses.h"

namespace {

constexpr uint32 kBlockSize = Iso9660::kLogicalBlockSize;
constexpr uint32 kFirstFreeBlock = Iso9660::kFirstVolumeDescriptorSector + 3;
constexpr size_t kCopyBuffer = 1 << 20;

struct listed_entry {
	std::string name;
	bool is_directory;
	struct stat stats;
};

class Writer {
public:
	Writer(FileStream& image) : fImage(image), fNext(kFirstFreeBlock) {}

	status_t Directory(const std::string& path, const char* leaf, const struct stat& stats);
	status_t Finish(const char* volumeName);

private:
	uint32 _Reserve(uint64 bytes)
	{
		uint32 block = fNext;
		fNext += uint32((bytes + kBlockSize - 1) / kBlockSize);
		return block;
	}
	status_t _List(const std::string& path, std::vector<listed_entry>& entries);
	status_t _CopyFile(const std::string& path, uint32 block, uint64 size);
	status_t _Report(const char* what, const std::string& path, status_t status);

	FileStream& fImage;
	IsoTree fTree;
	uint32 fNext;
};

status_t
Writer::_Report(const char* what, const std::string& path, status_t status)
{
	fprintf(stderr, "iso_image_writer: %s `%s': %s (name: `%s')\n", what, path.c_str(),
		status_text(status), fTree.FailedName().c_str());
	return status;
}

status_t
Writer::_List(const std::string& path, std::vector<listed_entry>& entries)
{
	entries.clear();
	DIR* directory = opendir(path.c_str());
	if (directory == nullptr)
		return status_from_errno();
	while (struct dirent* item = readdir(directory)) {
		if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
			continue;
		listed_entry entry;
		entry.name = item->d_name;
		if (lstat((path + "/" + entry.name).c_str(), &entry.stats) != 0) {
			closedir(directory);
			return status_from_errno();
		}
		if (!S_ISDIR(entry.stats.st_mode) && !S_ISREG(entry.stats.st_mode))
			continue;
		entry.is_directory = S_ISDIR(entry.stats.st_mode);
		entries.push_back(std::move(entry));
	}
	closedir(directory);
	return B_OK;
}

status_t
Writer::_CopyFile(const std::string& path, uint32 block, uint64 size)
{
	int fd = open(path.c_str(), O_RDONLY);
	if (fd < 0)
		return status_from_errno();
	std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
	const off_t base = off_t(block) * kBlockSize;
	status_t status = B_OK;
	off_t offset = 0;
	while (status == B_OK && uint64(offset) < size) {
		// Holes are skipped: the image keeps them as holes.
		off_t data = lseek(fd, offset, SEEK_DATA);
		if (data < 0)
			break;
		off_t hole = lseek(fd, data, SEEK_HOLE);
		if (hole < 0)
			hole = off_t(size);
		for (offset = data; status == B_OK && offset < hole;) {
			size_t want = size_t(std::min<off_t>(hole - offset, off_t(kCopyBuffer)));
			ssize_t got = pread(fd, buffer.get(), want, offset);
			if (got <= 0) {
				status = got < 0 ? status_from_errno() : B_IO_ERROR;
				break;
			}
			status = Udf::check_size_error(fImage.WriteAt(base + offset, buffer.get(),
				size_t(got)), got);
			offset += got;
		}
	}
	close(fd);
	return status;
}

status_t
Writer::Directory(const std::string& path, const char* leaf, const struct stat& stats)
{
	status_t status = fTree.OpenDirectory(leaf, stats.st_mtime);
	if (status != B_OK)
		return _Report("cannot open", path, status);

	// The counting pass.
	std::vector<listed_entry> entries;
	status = _List(path, entries);
	if (status != B_OK)
		return _Report("cannot list", path, status);
	for (const listed_entry& entry : entries) {
		status = fTree.CountEntry(entry.name.c_str(), entry.is_directory,
			uint64(entry.stats.st_size));
		if (status != B_OK)
			return _Report("cannot count", path + "/" + entry.name, status);
	}
	uint32 primaryLength;
	uint32 jolietLength;
	status = fTree.EndCount(primaryLength, jolietLength);
	if (status != B_OK)
		return _Report("cannot end the count of", path, status);
	uint32 primaryBlock = _Reserve(primaryLength);
	uint32 jolietBlock = _Reserve(jolietLength);
	status = fTree.PlaceDirectory(primaryBlock, jolietBlock);
	if (status != B_OK)
		return _Report("cannot place", path, status);

	// The adding pass, over a listing of its own as the builder's is.
	status = _List(path, entries);
	if (status != B_OK)
		return _Report("cannot list", path, status);
	for (const listed_entry& entry : entries) {
		std::string childPath = path + "/" + entry.name;
		if (entry.is_directory) {
			status = Directory(childPath, entry.name.c_str(), entry.stats);
			if (status != B_OK)
				return status;
			continue;
		}
		uint64 size = uint64(entry.stats.st_size);
		// An empty file names block 0: it has no data to point at.
		uint32 block = size == 0 ? 0 : _Reserve(size);
		if (size > 0) {
			status = _CopyFile(childPath, block, size);
			if (status != B_OK)
				return _Report("cannot copy", childPath, status);
		}
		status = fTree.AddFile(entry.name.c_str(), block, size, entry.stats.st_mtime);
		if (status != B_OK)
			return _Report("cannot add", childPath, status);
	}
	status = fTree.CloseDirectory(fImage);
	if (status != B_OK)
		return _Report("cannot close", path, status);
	return B_OK;
}

status_t
Writer::Finish(const char* volumeName)
{
	uint32 primaryLength;
	uint32 jolietLength;
	status_t status = fTree.PathTableLengths(primaryLength, jolietLength);
	if (status != B_OK)
		return _Report("cannot make the path tables of", "/", status);
	iso_path_table_locations locations;
	locations.primary_l = _Reserve(primaryLength);
	locations.primary_m = _Reserve(primaryLength);
	locations.joliet_l = _Reserve(jolietLength);
	locations.joliet_m = _Reserve(jolietLength);
	status = fTree.WritePathTables(fImage, locations);
	if (status != B_OK)
		return _Report("cannot write the path tables of", "/", status);

	iso_volume volume;
	volume.primary_identifier = primary_volume_identifier(volumeName);
	volume.joliet_identifier = joliet_text(volumeName, 16);
	volume.volume_space_size = fNext;
	volume.creation_time = time(nullptr);
	status = fTree.WriteVolumeDescriptors(fImage, Iso9660::kFirstVolumeDescriptorSector,
		volume);
	if (status != B_OK)
		return _Report("cannot write the volume descriptors of", "/", status);

	// Sectors 0 to 15 and every hole read as zeros; the image ends with
	// its last block.
	status = fImage.Flush();
	if (status == B_OK)
		status = fImage.SetSize(off_t(fNext) * kBlockSize);
	if (status != B_OK)
		return _Report("cannot finish", "image", status);
	return B_OK;
}

}	// namespace

int
main(int argc, char** argv)
{
	if (argc != 4) {
		fprintf(stderr, "usage: %s SOURCE IMAGE VOLUME-NAME\n", argv[0]);
		return 2;
	}
	struct stat rootStats;
	if (stat(argv[1], &rootStats) != 0 || !S_ISDIR(rootStats.st_mode)) {
		fprintf(stderr, "iso_image_writer: `%s' is no directory\n", argv[1]);
		return 1;
	}
	FileStream image(argv[2], B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
	if (image.InitCheck() != B_OK) {
		fprintf(stderr, "iso_image_writer: cannot open `%s': %s\n", argv[2],
			status_text(image.InitCheck()));
		return 1;
	}
	Writer writer(image);
	status_t status = writer.Directory(argv[1], nullptr, rootStats);
	if (status == B_OK)
		status = writer.Finish(argv[3]);
	if (status == B_OK)
		status = image.Sync();
	return status == B_OK ? 0 : 1;
}
