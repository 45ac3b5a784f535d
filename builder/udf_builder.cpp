// The builder's options, their checks, and the order of the build's steps.
#include "builder/udf_builder.h"

#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "builder/boot/boot_recorder.h"
#include "builder/iso9660/iso_recorder.h"
#include "builder/iso9660/iso_side.h"
#include "builder/source_directory.h"
#include "builder/tree_survey.h"
#include "builder/tree_walk.h"
#include "builder/data_placement.h"
#include "builder/image_stream.h"
#include "builder/udf/metadata_bound.h"
#include "builder/udf/udf_recorder.h"
#include "builder/udf/volume_structures.h"
#include "iso9660/records.h"
#include "partition/gpt.h"
#include "platform/interruption.h"
#include "platform/path_pattern.h"

namespace {

// CS0 bytes. The name is recorded whole in 128-byte d-string fields, whose
// last byte holds the length: 127 bytes of text at most (ECMA 167r3
// 1/7.2.12). A name of 128 bytes would be cut by one character there.
constexpr uint32 kMaxUdfVolumeNameLength = 127;
// The smallest logical block a UDF volume may have: a descriptor's 512
// bytes must fit (ECMA 167r3 3/8.1.2).
constexpr uint32 kMinBlockSize = 512;
// Zeros between the tree and the last anchor of an image with the ISO 9660
// side (which every boot entry needs): boot loaders that read ahead through
// El Torito (GRUB's BIOS build) fail on a file entry or data in the last
// blocks of the medium, and the peers leave such a pad too. Behind the
// first anchor at block 256 it also makes every such image larger than the
// 300 blocks that EDK2's UDF driver, which UEFI firmware reads the image
// with, needs (it opens no volume of 275 blocks or fewer).
constexpr uint32 kEndPaddingBlocks = 150;

BuildOptions
options_from(const char* outputFile, uint32 blockSize, bool doUdf,
	const char* udfVolumeName, uint16 udfRevision, bool doIso, const char* isoVolumeName,
	const char* rootDirectory, bool truncate)
{
	BuildOptions options;
	options.outputFile = outputFile != nullptr ? outputFile : "";
	// A null source path is treated like an empty one: its entry fails its
	// check.
	options.sourceDirectory = rootDirectory != nullptr ? rootDirectory : "";
	options.blockSize = blockSize;
	options.doUdf = doUdf;
	options.udfVolumeName = udfVolumeName != nullptr ? udfVolumeName : "";
	options.udfRevision = udfRevision;
	options.doIso = doIso;
	options.isoVolumeName = isoVolumeName != nullptr ? isoVolumeName : "";
	options.truncate = truncate;
	return options;
}

}	// namespace

UdfBuilder::UdfBuilder(const BuildOptions& options, const ProgressListener& listener)
	:
	fListener(listener),
	fContext(options, listener),
	fOptions(fContext.Options()),
	fInitStatus(B_NO_INIT),
	fUdfVolumeName(options.udfVolumeName.c_str()),
	fIsoVolumeName(options.isoVolumeName.c_str()),
	// The source is the user's choice of directory: a link naming it, or a
	// folder on its way, is followed, as every tool that takes a tree does,
	// once, here; links inside it are not.
	fSourceTarget(source_link_target(options.sourceDirectory.c_str())),
	fRootDirectory(fSourceTarget.empty() ? options.sourceDirectory.c_str()
		: fSourceTarget.c_str(), true),
	fBoot(fOptions, fContext.Report())
{
	if (_CheckOptions())
		fInitStatus = B_OK;
}

UdfBuilder::UdfBuilder(const char* outputFile, uint32 blockSize, bool doUdf,
	const char* udfVolumeName, uint16 udfRevision, bool doIso,
	const char* isoVolumeName, const char* rootDirectory,
	const ProgressListener& listener, bool truncate)
	:
	UdfBuilder(options_from(outputFile, blockSize, doUdf, udfVolumeName, udfRevision, doIso,
		isoVolumeName, rootDirectory, truncate), listener)
{
}

UdfBuilder::~UdfBuilder()
{
}

status_t
UdfBuilder::InitCheck() const
{
	return fInitStatus;
}

bool
UdfBuilder::_CheckOptions()
{
	const Reporter& report = fContext.Report();
	status_t status = fContext.Image().InitCheck();
	if (status != B_OK && fContext.Image().UnseekableKind() != nullptr) {
		// Its structures are written out of order: a stream cannot take them.
		report.Error("Error opening output file `%s': it is %s, and an image needs a "
			"seekable output (a file or a block device)", fOptions.outputFile.c_str(),
			fContext.Image().UnseekableKind());
		return false;
	}
	if (status != B_OK && fContext.Image().Refusal() != nullptr) {
		// A link that is not followed, named; nothing was created.
		report.Error("Error opening output file `%s': %s", fOptions.outputFile.c_str(),
			fContext.Image().Refusal());
		return false;
	}
	if (status != B_OK) {
		report.StatusError("Error opening output file", nullptr, status);
		return false;
	}
	status = fContext.ImageAllocator().InitCheck();
	if (status != B_OK) {
		report.StatusError("Error creating block allocator", nullptr, status);
		return false;
	}
	if (fContext.SetBlockShift() != B_OK || fOptions.blockSize < kMinBlockSize) {
		report.Error("Invalid block size: %ld", long(fOptions.blockSize));
		return false;
	}
	if (!fOptions.doUdf && !fOptions.doIso) {
		report.Error("No filesystems requested.");
		return false;
	}
	// The names come from texts: one without its UTF-8 form got no memory,
	// and would pass for an empty name.
	if (fUdfVolumeName.Utf8() == nullptr || fIsoVolumeName.Utf8() == nullptr)
		throw std::bad_alloc();
	if (fUdfVolumeName.Utf8()[0] == '\0') {
		fUdfVolumeName.SetTo(kUnnamedUdfVolume);
		if (fUdfVolumeName.Utf8() == nullptr)
			throw std::bad_alloc();
	}
	// An empty ISO volume name is made from the UDF one (IsoSide).
	if (fOptions.doUdf && fUdfVolumeName.Cs0Length() > kMaxUdfVolumeNameLength) {
		report.Error("Udf volume name too long (%ld bytes, max length is %ld bytes.",
			long(fUdfVolumeName.Cs0Length()), long(kMaxUdfVolumeNameLength));
		return false;
	}
	const char* isoName = fIsoVolumeName.Utf8() != nullptr ? fIsoVolumeName.Utf8() : "";
	if (fOptions.doIso && strlen(isoName) > kMaxIsoVolumeNameLength) {
		report.Error("Iso volume name too long (%ld bytes, max length is 32 bytes.",
			long(strlen(isoName)));
		return false;
	}
	// It is recorded as it is given.
	for (const char* c = isoName; fOptions.doIso && *c != '\0'; c++) {
		if (!is_iso_volume_name_character(*c)) {
			report.Error("Invalid ISO volume name `%s': byte 0x%02x is no printable ASCII",
				isoName, unsigned(uint8(*c)));
			return false;
		}
	}
	// Its sectors lie where image blocks of the same number do: only a
	// block of a sector's size puts them where readers look.
	if (fOptions.doIso && fOptions.blockSize != Iso9660::kLogicalBlockSize) {
		report.Error("Invalid block size with the ISO 9660 side: %ld bytes (it takes %ld "
			"only)", long(fOptions.blockSize), long(Iso9660::kLogicalBlockSize));
		return false;
	}
	if (!is_supported_udf_revision(fOptions.udfRevision)) {
		report.Error("Invalid UDF revision 0x%04x", unsigned(fOptions.udfRevision));
		return false;
	}
	for (const std::string& pattern : fOptions.excludePatterns) {
		if (!path_pattern_is_well_formed(pattern.c_str())) {
			report.Error("Invalid exclusion pattern `%s': a `[' is never closed",
				pattern.c_str());
			return false;
		}
	}
	status = fRootDirectory.InitCheck();
	if (status != B_OK) {
		report.StatusError("Error initializing root directory entry", nullptr, status);
		report_unusable_source(report, fOptions.sourceDirectory.c_str(), status);
		return false;
	}
	if (fBoot.Wanted() && !fOptions.doIso) {
		report.Error("Boot entries need the ISO 9660 side, which is not requested");
		return false;
	}
	if (!fOptions.biosBootFile.empty() && !is_valid_boot_load_size(fOptions.biosLoadSectors)) {
		report.Error("Invalid boot load size %u: a BIOS boot entry loads 1 to %u sectors of "
			"512 bytes", unsigned(fOptions.biosLoadSectors), kMaxBootLoadSectors);
		return false;
	}
	// The image may lie in the tree: a boot file must not be the image.
	if (fBoot.Wanted() && fBoot.Check(fOptions.sourceDirectory, _ImageNode(),
			fContext.Excluded()) != B_OK) {
		return false;
	}
	return true;
}

status_t
UdfBuilder::Build()
{
	status_t status = InitCheck();
	if (status != B_OK)
		return status;

	DataPlacement placement(fContext);
	std::optional<UdfRecorder> udfRecorder;
	if (fOptions.doUdf)
		udfRecorder.emplace(fContext, placement);
	VolumeStructures volume(fContext, fUdfVolumeName);
	IsoSide isoSide(fContext, fIsoVolumeName.Utf8() != nullptr ? fIsoVolumeName.Utf8() : "",
		fUdfVolumeName.Utf8());
	IsoSide* iso = fOptions.doIso ? &isoSide : nullptr;
	_Begin();
	// An interruption is looked for between the steps too: not every step
	// writes enough to meet it in a write.
	status = placement.InitCheck();
	if (status == B_OK && udfRecorder)
		status = udfRecorder->InitCheck();
	if (status == B_OK && iso != nullptr)
		status = iso->InitCheck();
	// The checks made sure that boot entries come with an ISO side.
	if (status == B_OK && fBoot.Wanted())
		iso->ReserveBootRecord();
	if (status == B_OK)
		status = interruption_status();
	if (status == B_OK)
		status = _WriteVolumeStart(volume, iso);
	if (status == B_OK)
		status = interruption_status();
	if (status == B_OK)
		status = _WriteTree(placement, udfRecorder ? &*udfRecorder : nullptr, iso);
	// Every boot file has its place now: the catalog can name them.
	if (status == B_OK && fBoot.Wanted()) {
		status = fContext.Flushed(fBoot.WriteCatalog(fContext.Image(),
			iso->BootRecordSector()));
	}
	if (status == B_OK && iso != nullptr)
		status = iso->WritePathTables();
	if (status == B_OK)
		status = interruption_status();
	if (status == B_OK)
		status = _Finish(volume, udfRecorder ? udfRecorder->RootIcb() : kNullAddress);
	// The ISO descriptors count every block, the last anchor's included.
	if (status == B_OK && iso != nullptr)
		status = iso->WriteVolumeDescriptors();
	// The partitions span the image, and lie over boot files' data.
	if (status == B_OK && fBoot.WritesPartitionTables()) {
		status = fContext.Flushed(fBoot.WritePartitionTables(fContext.Image(),
			fContext.ImageAllocator().Length(), _DiskSignature()));
	}
	if (status == B_OK)
		status = interruption_status();
	if (status == B_OK)
		status = _Flush(volume);

	fListener.OnCompletion(status, fContext.Counts());
	return status;
}

uint32
UdfBuilder::_DiskSignature() const
{
	// Of what tells one image from another, so that the same build makes the
	// same tables.
	const char* name = fUdfVolumeName.Utf8();
	uint32 signature = Partition::crc32(name, strlen(name));
	const int64 built = int64(fContext.BuildTime());
	return Partition::crc32(&built, sizeof(built), signature);
}

image_node
UdfBuilder::_ImageNode()
{
	FileStream& image = fContext.Image();
	image_node result;
	node_stat imageStat;
	const bool opened = image.GetStat(&imageStat) == B_OK;
	const node_stat* output = image.WritesTemporary() ? image.ReplacedStat() : &imageStat;
	if (opened && output != nullptr) {
		result.hasOutput = true;
		result.device = output->st_dev;
		result.inode = output->st_ino;
	}
	if (opened && image.WritesTemporary()) {
		result.hasTemporary = true;
		result.temporaryDevice = imageStat.st_dev;
		result.temporaryInode = imageStat.st_ino;
		result.outputLeaf = image.OutputLeaf();
	}
	return result;
}

void
UdfBuilder::_Begin()
{
	fContext.Counts().Reset();
	fContext.SetBuildTime(fContext.Counts().fStartTime);

	FileStream& image = fContext.Image();
	image.Seek(0, SEEK_SET);
	// Remember the image's own nodes, so that the walk leaves them out when
	// they lie inside the source tree.
	fImageNode = _ImageNode();

	if (!fSourceTarget.empty())
		fListener.OnSourceLink(fSourceTarget.c_str());
	fListener.OnStart(fOptions.sourceDirectory.c_str(), fOptions.outputFile.c_str(),
		fUdfVolumeName.Utf8(), fOptions.udfRevision);

	// The first walk, only for what needs totals before the real one.
	const bool needsNewestTime = fContext.Reproducible() && !fOptions.sourceDateEpoch;
	const bool needsCopyTotal = fOptions.progress && !fOptions.measureOnly;
	// The metadata file is one extent when its first run holds everything.
	const bool needsMetadataSize = fOptions.doUdf && fContext.MetadataPartition();
	node_stat rootStat;
	if ((needsNewestTime || needsCopyTotal || needsMetadataSize)
			&& fRootDirectory.GetStat(&rootStat) == B_OK) {
		fContext.Report().Update(VERBOSITY_MEDIUM, "Surveying the source tree");
		const tree_totals& totals = _Survey(rootStat);
		// The build time of a reproducible image must be the newest time of
		// the whole tree, or the image would differ from the next one made.
		if (needsNewestTime && !totals.complete)
			throw std::bad_alloc();
		if (needsCopyTotal)
			fContext.SetCopyTotal(totals.fileBytes);
		if (needsMetadataSize) {
			fContext.Metadata().SetFirstRun(metadata_blocks_bound(totals, fOptions.blockSize,
				fContext.FileSetBlocks()));
		}
		if (needsNewestTime)
			fContext.SetBuildTime(totals.newestModification.tv_sec,
				long(totals.newestModification.tv_nsec));
	}
	if (fOptions.sourceDateEpoch)
		fContext.SetBuildTime(*fOptions.sourceDateEpoch);
	fContext.Report().Update(VERBOSITY_LOW, "Initializing volume");
}

const tree_totals&
UdfBuilder::_Survey(const node_stat& rootStat)
{
	if (!fSurvey) {
		fSurvey = survey_tree(fRootDirectory, rootStat, fContext.Excluded(), fImageNode,
			fContext.Posix(), fOptions.oneFileSystem);
	}
	return *fSurvey;
}

status_t
UdfBuilder::_WriteVolumeStart(VolumeStructures& volume, IsoSide* iso)
{
	status_t status = volume.WriteReservedArea();
	if (status == B_OK && iso != nullptr)
		status = iso->ReserveVolumeDescriptors();
	// Without the UDF side nothing here reserves the file set descriptor's
	// block, so every UDF structure after this point is skipped as well; the
	// tree is still walked (the command line always builds UDF).
	if (!fOptions.doUdf)
		return status;
	if (status == B_OK)
		status = volume.WriteRecognitionSequence();
	if (status == B_OK)
		status = volume.WriteVolumeDescriptorSequences();
	if (status == B_OK)
		status = volume.WriteFileSetDescriptor();
	return status;
}

status_t
UdfBuilder::_WriteTree(DataPlacement& placement, UdfRecorder* udf, IsoSide* iso)
{
	node_stat rootStat;
	status_t status = fRootDirectory.GetStat(&rootStat);
	if (status != B_OK)
		return status;
	// The sides the options ask for, each told of the tree as it is walked.
	// The UDF side comes first: its checks name most changes of the tree
	// first. The boot records note where a boot file lies before the ISO
	// side records it (the UDF side records a file once every side has its
	// data placed). The checks made sure that boot entries come with an ISO
	// side.
	std::optional<BootRecorder> bootRecorder;
	std::optional<IsoRecorder> isoRecorder;
	std::vector<Recorder*> recorders;
	if (udf != nullptr)
		recorders.push_back(udf);
	if (fBoot.Wanted()) {
		recorders.push_back(&bootRecorder.emplace(fContext, fBoot,
			iso->PrimaryVolumeDescriptorSector()));
	}
	if (iso != nullptr)
		recorders.push_back(&isoRecorder.emplace(fContext, *iso));
	for (Recorder* recorder : recorders) {
		if (!recorder->WantsSurvey())
			continue;
		const tree_totals& totals = _Survey(rootStat);
		if (!totals.complete)
			return B_NO_MEMORY;
		recorder->Surveyed(totals);
	}
	TreeWalk walk(fContext, placement, std::move(recorders), fImageNode);
	status = fContext.Flushed(walk.Walk(fRootDirectory, rootStat));
	// The walk names the source entries that fail; a write to the image that
	// failed meanwhile is named here, once.
	if (status != B_OK && status == fContext.Image().LastWriteError()) {
		fContext.Report().StatusError("Error writing image", fContext.ImageName().c_str(),
			status);
	}
	// Patterns that matched the root, or everything in it: the image is
	// still made, as asked, but hardly what was meant.
	const Statistics& counts = fContext.Counts();
	const bool everythingExcluded = counts.fFiles == 0 && counts.fDirectories == 1
		&& (counts.fExcluded > 0 || fContext.Excluded().Match("/", nullptr, true) != nullptr);
	if (status == B_OK && everythingExcluded) {
		fContext.Report().Warning("The exclusions leave out everything in `%s': the image "
			"holds an empty root directory", fOptions.sourceDirectory.c_str());
	}
	return status;
}

status_t
UdfBuilder::_Finish(VolumeStructures& volume, const Udf::long_address& rootIcb)
{
	fContext.Report().Update(VERBOSITY_LOW, "Finalizing volume");
	// The pad comes after the partition and before the last anchor, which
	// stays in the image's last block.
	const uint32 paddingBlocks = fOptions.doIso ? kEndPaddingBlocks : 0;
	if (!fOptions.doUdf)
		return volume.WritePadding(paddingBlocks);
	status_t status = volume.FinalizeFileSetDescriptor(rootIcb);
	// The mirror lies in the partition, whose length it takes.
	if (status == B_OK)
		status = volume.FinalizeMetadataPartition();
	if (status == B_OK)
		status = volume.FinalizePartitionDescriptor();
	if (status == B_OK)
		status = volume.WriteIntegritySequence();
	if (status == B_OK)
		status = volume.WritePadding(paddingBlocks);
	if (status == B_OK)
		status = volume.WriteLastAnchor();
	return status;
}

status_t
UdfBuilder::_Flush(VolumeStructures& volume)
{
	status_t status = volume.PadImage();
	if (status == B_OK) {
		// A device has no length of the image's to seek to (/dev/null has
		// none, a block device tells its own as 0): there the image ends
		// where its last block does.
		fContext.Counts().fImageSize = fContext.Image().IsRegular()
			? uint64(fContext.Image().Position())
			: uint64(fContext.Offset(fContext.ImageAllocator().Length()));
		FileStream& image = fContext.Image();
		if (image.StreamedData() != nullptr) {
			// Laid out whole: now its bytes go out in order.
			fContext.Report().Update(VERBOSITY_LOW, "Writing the image in order");
			status = image.Flush();
			if (status == B_OK) {
				status = stream_image(fContext, fSourceTarget.empty()
					? fOptions.sourceDirectory : fSourceTarget, off_t(fContext.Counts().fImageSize));
			}
			if (status == B_OK)
				fListener.OnImageWritten();
			return status;
		}
		fContext.Report().Update(VERBOSITY_LOW, "Flushing image data");
		// A failed flush means the image may not be on disk: that is a failed
		// build, not a finished one. Only a complete image replaces the
		// output.
		status = image.Sync();
		if (status == B_OK) {
			// The last moment at which a stop keeps the earlier image.
			fListener.OnImageWritten();
			status = _Replace(image);
		}
	}
	return status;
}

status_t
UdfBuilder::_Replace(FileStream& image)
{
	const status_t status = image.Commit();
	if (status == B_OK || is_interruption(status))
		return status;
	const Reporter& report = fContext.Report();
	if (image.Replaced()) {
		// The name stands for the new image, but the directory entry may not
		// have reached the disk yet.
		report.StatusError("Error flushing the directory of the new image",
			fContext.ImageName().c_str(), status);
	} else
		report.StatusError("Error renaming the new image to", fContext.ImageName().c_str(), status);
	return status;
}
