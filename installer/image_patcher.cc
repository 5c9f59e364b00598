// The marker scan: one counter of matched bytes, no look-back, one pass.
#include "image_patcher.h"

#include <cstdint>
#include <cstring>

#include "console.h"
#include "messages.h"

namespace tolvinst {

namespace {

// The marker text with its NUL: these 12 bytes are what is matched. This is
// the installer's own copy; the converter's image holds the other one.
constexpr char kMarker[] = "-*-Patch-*-";
constexpr int kMarkerLength = sizeof kMarker;  // 12, the NUL included
// The path field begins this many bytes after the marker's first byte.
constexpr int kMarkerFieldSize = static_cast<int>(tolvane::patch_format::kPathOffset);
static_assert(kMarkerLength <= kMarkerFieldSize, "the marker fits its field");

// Reads one byte, drops it and writes `replacement` in its place. Returns
// false, writing nothing, at the end of the input.
bool replace_byte(BinaryReader& in, BinaryWriter& out, uint8_t replacement) {
  if (in.read_byte() == BinaryReader::kEnd) return false;
  out.write_byte(replacement);
  return true;
}

// Steps over the rest of the marker field and writes the new path over the
// start of the definition path field. Returns false when the input ends
// first; what was read is then written, so the output stays as long.
bool patch_block(BinaryReader& in, BinaryWriter& out, const char* install_dir) {
  for (int i = kMarkerLength; i < kMarkerFieldSize; ++i) {
    int c = in.read_byte();
    if (c == BinaryReader::kEnd) return false;
    out.write_byte(static_cast<uint8_t>(c));
  }
  for (const char* p = install_dir; *p != '\0'; ++p) {
    if (!replace_byte(in, out, static_cast<uint8_t>(*p))) return false;
  }
  if (!replace_byte(in, out, '/')) return false;
  for (const char& c : kDefinitionFileName) {  // its NUL included
    if (!replace_byte(in, out, static_cast<uint8_t>(c))) return false;
  }
  return true;
}

}  // namespace

int patch_image(BinaryReader& previous_image, BinaryWriter& new_image, const char* install_dir) {
  int match_length = 0;
  int patch_count = 0;
  for (int c; (c = previous_image.read_byte()) != BinaryReader::kEnd;) {
    new_image.write_byte(static_cast<uint8_t>(c));
    if (c != static_cast<uint8_t>(kMarker[match_length])) {
      // Not looked at again, even when it broke a longer match: the image
      // keeps a NUL in front of its marker, so no match can start earlier.
      match_length = 0;
      continue;
    }
    ++match_length;
    if (c != '\0') continue;
    progress(msg::found_keyword);
    match_length = 0;
    if (!patch_block(previous_image, new_image, install_dir)) break;
    ++patch_count;
  }
  return patch_count;
}

}  // namespace tolvinst
