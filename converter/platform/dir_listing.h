// Listing one directory, and the path conventions that differ between
// systems: the separator in names handed out, and drive letters.
#pragma once

namespace tolvane::platform {

/// The separator in paths built from file arguments: "\\" on Windows, "/"
/// elsewhere.
char path_separator();

/// True where "x:" at the start of an argument names a drive (Windows only;
/// elsewhere it is an ordinary part of a name).
bool has_drive_letters();

/// Receives one listed entry: its name as the system lists it, and whether it
/// is a directory (after following symbolic links).
using DirectoryEntrySink = void (*)(void* context, const char* name, bool is_directory);

/// Hands every entry of `directory` to `sink`, in the order the system lists
/// them, leaving out hidden entries (on POSIX the names beginning with "."
/// other than "." and ".."). "" is the root. A directory that cannot be
/// listed lists nothing, silently.
void list_directory(const char* directory, DirectoryEntrySink sink, void* context);

}  // namespace tolvane::platform
