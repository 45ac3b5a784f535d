// Builds one UDF image from a source directory tree: holds the options and
// runs the build's steps in order; the parts it drives do the writing.
#pragma once

#include <optional>

#include "builder/boot/boot_images.h"
#include "builder/build_context.h"
#include "builder/build_options.h"
#include "builder/entry_kind.h"
#include "builder/progress_listener.h"
#include "builder/tree_survey.h"
#include "platform/entry.h"
#include "platform/support_defs.h"
#include "udf/udf_string.h"

class DataPlacement;
class IsoSide;
class UdfRecorder;
class VolumeStructures;

class UdfBuilder {
public:
	// Opens the output file, then checks the options; InitCheck tells the
	// outcome, and each failed check has been reported to listener.
	UdfBuilder(const BuildOptions& options, const ProgressListener& listener);

	// The same with the options one by one; null texts count as empty.
	UdfBuilder(const char* outputFile, uint32 blockSize, bool doUdf,
		const char* udfVolumeName, uint16 udfRevision, bool doIso,
		const char* isoVolumeName, const char* rootDirectory,
		const ProgressListener& listener, bool truncate);
	~UdfBuilder();

	status_t InitCheck() const;

	// Writes the whole image. Runs once: from OnStart to exactly one
	// OnCompletion with the status it returns.
	// REQUIRES: InitCheck() is B_OK, else it returns that status at once.
	status_t Build();

	UdfBuilder(const UdfBuilder&) = delete;
	UdfBuilder& operator=(const UdfBuilder&) = delete;

private:
	// Reports the first option that fails its check.
	bool _CheckOptions();

	// The image's own nodes, which the walk leaves out.
	image_node _ImageNode();
	// The MBR's disk signature: a checksum of the volume name and the build
	// time.
	uint32 _DiskSignature() const;

	// The steps of Build.
	void _Begin();
	// The first walk of the tree, once for all that need it.
	const tree_totals& _Survey(const node_stat& rootStat);
	status_t _WriteVolumeStart(VolumeStructures& volume, IsoSide* iso);
	// udf and iso are null when their side is not built.
	status_t _WriteTree(DataPlacement& placement, UdfRecorder* udf, IsoSide* iso);
	status_t _Finish(VolumeStructures& volume, const Udf::long_address& rootIcb);
	status_t _Flush(VolumeStructures& volume);
	// Puts the flushed image in the output's place, when a temporary file
	// stands for it.
	status_t _Replace(FileStream& image);

	const ProgressListener& fListener;
	// Declared before everything the checks look at: the output file is
	// opened first. It holds the one copy of the options.
	BuildContext fContext;
	const BuildOptions& fOptions;
	status_t fInitStatus;
	Udf::String fUdfVolumeName;
	Udf::String fIsoVolumeName;
	// Where the source leads when it is given through a symbolic link, and
	// what the walk then reads (see source_link_target); empty otherwise.
	std::string fSourceTarget;
	BEntry fRootDirectory;
	// The image's own node, left out when the walk meets it.
	image_node fImageNode;
	std::optional<tree_totals> fSurvey;
	BootImages fBoot;
};
