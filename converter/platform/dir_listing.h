// Listing one directory, and the path conventions that differ between
// systems: the separator in names handed out, and drive letters.
#pragma once

#include <cstdint>

namespace tolvane::platform {

/// The separator in paths built from file arguments: "\\" on Windows, "/"
/// elsewhere.
char path_separator();

/// True where "x:" at the start of an argument names a drive (Windows only;
/// elsewhere it is an ordinary part of a name).
bool has_drive_letters();

/// Receives one listed entry: its name as the system lists it, whether it is
/// a directory (after following symbolic links), and for an entry that the
/// listing itself gives as a regular file (no link) its file number, as a
/// stat of it would tell on the directory's device; 0 where the listing does
/// not tell.
using DirectoryEntrySink = void (*)(void* context, const char* name, bool is_directory,
                                    uint64_t file_number);

/// Hands every entry of `directory` to `sink`, in the order the system lists
/// them, leaving out hidden entries (on POSIX the names beginning with "."
/// other than "." and ".."). "" is the root. A directory that cannot be
/// listed lists nothing, silently.
void list_directory(const char* directory, DirectoryEntrySink sink, void* context);

}  // namespace tolvane::platform
