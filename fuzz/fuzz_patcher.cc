// The image patcher over arbitrary images and install directories: the new
// image is exactly as long as the old one and differs only inside the path
// bytes of blocks whose marker stands in the old image.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "binary_stream.h"
#include "fuzz_support.h"
#include "image_patcher.h"

namespace {

const char kMarker[] = "-*-Patch-*-";  // and its NUL: 12 bytes

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte gives the install directory's length (at most 243), the
  // bytes behind it the directory (NUL bytes replaced), the rest the image.
  if (size < 1) return 0;
  size_t dir_size = data[0] % (tolvinst::kMaxInstallDirLength + 1);
  if (size < 1 + dir_size) return 0;
  std::string dir(reinterpret_cast<const char*>(data + 1), dir_size);
  for (char& c : dir) c = c == 0 ? 'd' : c;
  std::string image(reinterpret_cast<const char*>(data + 1 + dir_size), size - 1 - dir_size);

  static auto* reader = new tolvinst::BinaryReader;
  static auto* writer = new tolvinst::BinaryWriter;
  std::string patched;
  reader->attach_bytes(image.data(), image.size());
  writer->attach_string(&patched);
  int count = tolvinst::patch_image(*reader, *writer, dir.c_str());
  writer->flush();

  fuzz::require(patched.size() == image.size(), "the new image is as long as the old");
  // Where the path of a block behind a marker of the old image lies.
  const std::string marker(kMarker, 12);
  std::vector<bool> in_path(image.size(), false);
  int occurrences = 0;
  for (size_t m = image.find(marker); m != std::string::npos; m = image.find(marker, m + 1)) {
    ++occurrences;
    for (size_t i = m + 16; i < m + 16 + dir.size() + 13 && i < image.size(); ++i) in_path[i] = true;
  }
  for (size_t i = 0; i < image.size(); ++i) {
    if (patched[i] != image[i]) fuzz::require(in_path[i], "a changed byte lies in a block's path");
  }
  fuzz::require(count <= occurrences, "no more patches than markers");
  return 0;
}
