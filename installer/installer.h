// The installer's run: checks the install directory, rebuilds the converter's
// image in the current directory with the new default definition path, keeps
// the previous image as its backup, and copies the definition file and the
// new image into the install directory.
#pragma once

#include <string>
#include <string_view>

namespace tolvinst {

/// The name that keeps a previous image: everything from the last "." of
/// `name` replaced by ".bak", or ".bak" appended when there is no ".".
/// Both "tolvane" and "tolvane.exe" give "tolvane.bak".
std::string backup_name(std::string_view name);

/// The whole run over the command line. Returns the exit status, 0 when the
/// run completes; every failure is reported and ends the program with status 1.
int run_installer(int argc, char** argv);

/// True when `name` in the install directory is the same file as `name` in
/// the current directory (then the same-directory message is written). False
/// when the install directory holds no such file or another one. A local
/// file that cannot be examined is reported and ends the program (status 1).
bool same_install_directory(const char* install_dir, const char* name);

/// Copies `source` byte for byte to `target`, created or emptied, giving it
/// the source's permission bits, and shows the copy on standard output. A
/// file that cannot be opened or created, and a read or write error, are
/// reported in the system error form and end the program (status 1); a
/// target left short is removed.
void copy_file(const char* source, const char* target);

}  // namespace tolvinst
