// Windows side of directory listing: the system's directory search over
// "directory\*.*", leaving out entries with the hidden attribute.
#include <windows.h>

#include <string>

#include "platform/dir_listing.h"

namespace tolvane::platform {

char path_separator() { return '\\'; }

bool has_drive_letters() { return true; }

namespace {

bool is_dot_entry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

void list_directory(const char* directory, DirectoryEntrySink sink, void* context) {
  // "" is the root of the current drive and "A:" the root of drive A, so the
  // separator is always put in.
  std::string search = std::string(directory) + "\\*.*";
  WIN32_FIND_DATAA found;
  HANDLE handle = ::FindFirstFileA(search.c_str(), &found);
  if (handle == INVALID_HANDLE_VALUE) return;
  do {
    // "." and ".." stand for the directory and its parent and carry their
    // attributes, so inside a hidden directory they come back hidden too.
    // They are listed all the same, and count towards the entries, as the
    // directory search of MS-DOS lists them.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) && !is_dot_entry(found.cFileName)) {
      continue;
    }
    // The search tells no file number.
    sink(context, found.cFileName, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, 0);
  } while (::FindNextFileA(handle, &found));
  // Nothing was written through the search handle; closing it loses nothing.
  ::FindClose(handle);
}

}  // namespace tolvane::platform
