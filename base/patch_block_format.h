// The layout of the patch block in the converter's image: the converter lays
// the block out by it, the installer finds the block by its marker and writes
// the definition path at these offsets. The marker text itself is spelt in
// the converter's block and in the installer's scan only, so that the
// converter's image holds it exactly once.
#pragma once

#include <cstddef>

namespace tolvane::patch_format {

/// The marker field: the marker text, its NUL, and NUL bytes up to its end.
constexpr size_t kMarkerFieldSize = 16;

/// The definition path field, right behind the marker field: NUL-terminated,
/// so at most kPathFieldSize - 1 bytes of path.
constexpr size_t kPathFieldSize = 256;
constexpr size_t kPathOffset = kMarkerFieldSize;

/// The whole block.
constexpr size_t kBlockSize = kMarkerFieldSize + kPathFieldSize;

}  // namespace tolvane::patch_format
