// The writing pass of a streamed image (see FileStream::streamed_output):
// once the build has laid the whole image out into its spill, its bytes go
// to the output in order, each piece of file data read again from its
// source file.
#pragma once

#include <string>

#include "builder/build_context.h"

// Writes the image of length bytes to the output; sourceRoot is the folder
// that the walk read, which the pieces' paths start from. A source file
// that is not what the walk found any more (another node, another size or
// modification time, fewer bytes) stops the output there, short of the
// image's length, as does a failure of the output (a reader that closed a
// pipe: EPIPE): either is reported, naming the file, and saying that the
// bytes written are an incomplete image.
// REQUIRES: context.Image().StreamedData() is not null, and the spill holds
// every byte the build wrote (the image's buffer flushed).
status_t stream_image(BuildContext& context, const std::string& sourceRoot, off_t length);
