// The record inside the converter's executable that holds the built-in
// default definition path. The installer finds it by its marker text and
// rewrites the path, so its layout is a file format.
#pragma once

#include <cstddef>

#include "patch_block_format.h"

namespace tolvane {

struct PatchBlock {
  char marker[patch_format::kMarkerFieldSize];  // "-*-Patch-*-" and five NUL bytes
  // NUL-terminated; only the first kPathFieldSize - 1 bytes are ever written
  char definition_path[patch_format::kPathFieldSize];
};
static_assert(sizeof(PatchBlock) == patch_format::kBlockSize, "PatchBlock is a file format");
static_assert(offsetof(PatchBlock, definition_path) == patch_format::kPathOffset);

/// The version text, stored in the image directly in front of the block.
const char* version_text();

/// The current definition path: the stored default until set_definition_path.
const char* definition_path();

/// Replaces the definition path by the first 255 bytes of `value`; the rest of
/// those 255 bytes becomes NUL and the field's last byte is never written.
void set_definition_path(const char* value, size_t length);

}  // namespace tolvane
