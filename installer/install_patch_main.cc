// Build-time helper of `cmake --install` and the packages: writes a copy of
// the converter whose stored default definition path names the installed
// definition file, with the installer's own patching logic. Not installed.
//
//   tolvane_install_patch IMAGE OUTPUT DIRECTORY
//
// OUTPUT gets IMAGE's permission bits. Exit status 0 when exactly one block
// was patched and every byte was written; 1 otherwise, OUTPUT removed.
#include <cerrno>
#include <cstring>

#include "binary_stream.h"
#include "console.h"
#include "image_patcher.h"
#include "platform/file_system.h"

using namespace tolvinst;

namespace {

[[noreturn]] void fail(const char* name, int error, const char* output) {
  report_system_error(name, error);
  if (output != nullptr) platform::remove_file(output);
  exit_program(1);
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepare_standard_streams();
  if (argc != 4 || std::strlen(argv[3]) > kMaxInstallDirLength) {
    report("usage: %s IMAGE OUTPUT DIRECTORY (at most 243 bytes)\n", {argv[0]});
    exit_program(1);
  }
  const char* image = argv[1];
  const char* output = argv[2];
  platform::FileHandle in = platform::open_for_reading(image);
  unsigned permissions = 0;
  if (in == platform::kNoFile || !platform::file_permissions(in, &permissions)) {
    fail(image, errno, nullptr);
  }
  platform::FileHandle out = platform::create_for_writing(output, permissions, platform::KeptBits::permission_bits);
  if (out == platform::kNoFile) fail(output, errno, nullptr);

  static BinaryReader reader;
  static BinaryWriter writer;
  reader.attach(in);
  writer.attach(out);
  int patched = patch_image(reader, writer, argv[3]);
  if (reader.failed()) fail(image, reader.error(), output);
  if (!writer.flush()) fail(output, writer.error(), output);
  if (!platform::close_file(out)) fail(output, errno, output);
  platform::close_file(in);
  if (patched != 1) {
    report("%s: expected one patch block\n", {image});
    platform::remove_file(output);
    exit_program(1);
  }
  exit_program(0);
}
