// The installer's run: checks the install directory, rebuilds the converter's
// image in the current directory with the new default definition path, keeps
// the previous image as its backup, and copies the definition file and the
// new image into the install directory.
#pragma once

#include <string>
#include <string_view>

#include "message.h"

namespace tolvinst {

/// Why a step of the run failed: `name` and the errno for the system error
/// form, or (with `message`) one of the installer's own reports, which names
/// `name`. Only run_installer turns it into a message.
struct Failure {
  std::string name;
  int error_number = 0;
  const tolvane::Message* message = nullptr;
};

/// The name that keeps a previous image: everything from the last "." of
/// `name` replaced by ".bak", or ".bak" appended when there is no ".".
/// Both "tolvane" and "tolvane.exe" give "tolvane.bak".
std::string backup_name(std::string_view name);

/// The whole run over the command line: the installer's top level, the one
/// place that reports a failure. Returns the exit status, 0 when the run
/// completes, 1 after a failure; the caller ends the program with it.
int run_installer(int argc, char** argv);

/// Sets `*same` when `name` in the install directory is the same file as
/// `name` in the current directory (then the same-directory message is
/// written); not when the install directory holds no such file or another
/// one. Returns false with `*failure` filled when the local file cannot be
/// examined.
bool same_install_directory(const char* install_dir, const char* name, bool* same,
                            Failure* failure);

/// Copies `source` byte for byte to `target`, created or emptied, giving it
/// the source's permission bits, and shows the copy on standard output.
/// Returns false with `*failure` filled (the system error form) when a file
/// cannot be opened or created, or on a read or write error; a target left
/// short is removed.
bool copy_file(const char* source, const char* target, Failure* failure);

}  // namespace tolvinst
