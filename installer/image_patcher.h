// Makes a new converter image out of a previous one, with the default
// definition path in its patch block naming the install directory.
#pragma once

#include <cstddef>

#include "binary_stream.h"
#include "patch_block_format.h"

namespace tolvinst {

/// The name of the definition file, both as copied into the install
/// directory and as written into the image behind the directory.
inline constexpr char kDefinitionFileName[] = "tolvane.def";

/// The longest install directory whose path, with "/", the definition file
/// name and a NUL, fits the image's path field.
inline constexpr size_t kMaxInstallDirLength =
    tolvane::patch_format::kPathFieldSize - 1 - (sizeof kDefinitionFileName - 1) - 1;

/// Streams `previous_image` byte by byte into `new_image`. Behind every
/// occurrence of the 12 marker bytes ("-*-Patch-*-" and its NUL) it passes the
/// rest of the marker field on unchanged, then puts `install_dir`, "/",
/// the definition file name and a NUL in place of as many bytes, and writes
/// "Found keyword\n" on standard output. Every other byte passes unchanged,
/// so the output is as long as the input. A byte that breaks a partial match
/// is not compared again. `install_dir` must be at most kMaxInstallDirLength
/// bytes long.
///
/// Returns the number of occurrences patched. An input that ends inside a
/// block is copied as far as it goes, that block not counted. A read error
/// ends the scan like the end of the input; the caller finds it, and any
/// write error, in the two streams' state. The streams are neither closed
/// nor flushed.
int patch_image(BinaryReader& previous_image, BinaryWriter& new_image, const char* install_dir);

}  // namespace tolvinst
