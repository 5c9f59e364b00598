// The installer's run, step by step; every failure ends it with status 1.
#include "installer.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "binary_stream.h"
#include "console.h"
#include "image_patcher.h"
#include "messages.h"
#include "platform/file_system.h"

namespace tolvinst {

using tolvane::MessageArg;

namespace {

// Fills `*failure` for the system error form and returns false, for the
// steps to hand up.
bool fail_on(Failure* failure, std::string_view name, int error_number) {
  failure->name = std::string(name);
  failure->error_number = error_number;
  failure->message = nullptr;
  return false;
}

// Reports a failed step as run_installer's caller would see it; returns 1.
int report_failure(const Failure& failure) {
  if (failure.message != nullptr) {
    report(*failure.message, {MessageArg::name(failure.name)});
  } else {
    report_system_error(failure.name, failure.error_number);
  }
  return 1;
}

// The path of `name` inside the install directory, as typed: "%s/%s".
std::string install_path(const char* install_dir, const char* name) {
  return std::string(install_dir) + "/" + name;
}

// Closes a written file after flushing its stream. Returns 0, or the errno of
// the first failure.
int finish_writing(BinaryWriter& out, platform::FileHandle file) {
  int error = out.flush() ? 0 : out.error();
  if (!platform::close_file(file) && error == 0) error = errno != 0 ? errno : EIO;
  return error;
}

// The previous image is renamed to its backup, read back through `in`, and
// written patched to a new file by the image's own name. The backup is never
// touched again; a new image left short by a failure is removed, so that no
// later run can take it for a previous image and drop the backup for it.
bool rebuild_image(const char* image, const std::string& backup, const char* install_dir,
                   Failure* failure) {
  platform::remove_file(backup.c_str());
  if (!platform::rename_file(image, backup.c_str())) return fail_on(failure, image, errno);
  platform::FileHandle previous = platform::open_for_reading(backup.c_str());
  if (previous == platform::kNoFile) return fail_on(failure, image, errno);
  unsigned permissions;
  if (!platform::file_permissions(previous, &permissions)) {
    fail_on(failure, backup, errno);
    platform::close_file(previous);
    return false;
  }
  platform::FileHandle fresh =
      platform::create_for_writing(image, permissions, platform::KeptBits::permission_bits);
  if (fresh == platform::kNoFile) {
    fail_on(failure, image, errno);
    platform::close_file(previous);
    return false;
  }

  progress(msg::generating, {MessageArg::name(image)});
  auto in = std::make_unique<BinaryReader>();
  auto out = std::make_unique<BinaryWriter>();
  in->attach(previous);
  out->attach(fresh);
  int patch_count = patch_image(*in, *out, install_dir);
  platform::close_file(previous);
  int write_error = finish_writing(*out, fresh);
  if (in->failed() || write_error != 0) {
    platform::remove_file(image);
    if (in->failed()) return fail_on(failure, backup, in->error());
    return fail_on(failure, image, write_error);
  }
  if (patch_count == 0) {
    failure->name = image;
    failure->message = &msg::not_generated;
    return false;
  }
  progress(msg::generated);
  return true;
}

}  // namespace

std::string backup_name(std::string_view name) {
  size_t dot = name.rfind('.');
  return std::string(name.substr(0, dot)) + ".bak";
}

bool same_install_directory(const char* install_dir, const char* name, bool* same,
                            Failure* failure) {
  *same = false;
  platform::FileIdentity there, here;
  if (!platform::file_identity(install_path(install_dir, name).c_str(), &there)) return true;
  if (!platform::file_identity(name, &here)) return fail_on(failure, name, errno);
  if (there.device != here.device || there.file_number != here.file_number) return true;
  progress(msg::same_directory);
  *same = true;
  return true;
}

bool copy_file(const char* source, const char* target, Failure* failure) {
  progress(msg::copying, {MessageArg::name(source), MessageArg::name(target)});
  platform::FileHandle from = platform::open_for_reading(source);
  if (from == platform::kNoFile) return fail_on(failure, source, errno);
  unsigned permissions;
  if (!platform::file_permissions(from, &permissions)) {
    fail_on(failure, source, errno);
    platform::close_file(from);
    return false;
  }
  // A target that is the source itself (a link to it in the install
  // directory) would be emptied by creating it anew; it is in place already.
  platform::FileIdentity source_identity, target_identity;
  if (platform::file_identity(source, &source_identity) &&
      platform::file_identity(target, &target_identity) &&
      source_identity.device == target_identity.device &&
      source_identity.file_number == target_identity.file_number) {
    platform::close_file(from);
    progress(msg::copy_done);
    return true;
  }
  platform::FileHandle to =
      platform::create_for_writing(target, permissions, platform::KeptBits::permission_bits);
  if (to == platform::kNoFile) {
    fail_on(failure, target, errno);
    platform::close_file(from);
    return false;
  }

  auto in = std::make_unique<BinaryReader>();
  auto out = std::make_unique<BinaryWriter>();
  in->attach(from);
  out->attach(to);
  for (int c; (c = in->read_byte()) != BinaryReader::kEnd;) out->write_byte(static_cast<uint8_t>(c));
  int write_error = finish_writing(*out, to);
  platform::close_file(from);
  if (in->failed() || write_error != 0) {
    // A short copy must not stand in the install directory as if complete.
    platform::remove_file(target);
    if (in->failed()) return fail_on(failure, source, in->error());
    return fail_on(failure, target, write_error);
  }
  progress(msg::copy_done);
  return true;
}

int run_installer(int argc, char** argv) {
  platform::prepare_standard_streams();
  if (argc != 2) {
    report(msg::usage, {MessageArg::name(argv[0])});
    return 1;
  }
  // Exactly these two spellings ask; any other argument is the install
  // directory, so a directory by such a name is still reached as ./--help.
  if (std::strcmp(argv[1], "--help") == 0) {
    standard_output().print(msg::usage, {MessageArg::name(argv[0])});
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    standard_output().print(msg::version_line, {TOLVANE_VERSION});
    return 0;
  }
  const char* install_dir = argv[1];
  // The path written into the image must fit its field; refused before any
  // file is touched.
  if (std::strlen(install_dir) > kMaxInstallDirLength) {
    report(msg::install_dir_too_long, {MessageArg::name(install_dir)});
    return 1;
  }
  Failure failure;
  platform::PathStatus status;
  if (!platform::path_status(install_dir, &status)) {
    report_system_error(install_dir, errno);
    return 1;
  }
  if (!status.is_directory) {
    report(msg::not_directory, {MessageArg::name(install_dir)});
    return 1;
  }
  const std::string image_file = std::string("tolvane") + platform::executable_suffix();
  const char* image = image_file.c_str();
  std::string backup = backup_name(image);
  if (!platform::path_exists(image)) {
    report_system_error(image, errno);
    return 1;
  }

  if (!rebuild_image(image, backup, install_dir, &failure)) return report_failure(failure);

  bool same;
  if (!same_install_directory(install_dir, image, &same, &failure)) return report_failure(failure);
  if (!same) {
    if (!copy_file(kDefinitionFileName, install_path(install_dir, kDefinitionFileName).c_str(),
                   &failure) ||
        !copy_file(image, install_path(install_dir, image).c_str(), &failure)) {
      return report_failure(failure);
    }
  }
  progress(msg::installed);
  return 0;
}

}  // namespace tolvinst
