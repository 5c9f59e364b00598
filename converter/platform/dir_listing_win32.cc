// Windows side of directory listing: the system's directory search over
// "directory\*.*", leaving out entries with the hidden attribute.
#include <windows.h>

#include <string>

#include "platform/dir_listing.h"

namespace tolvane::platform {

char path_separator() { return '\\'; }

bool has_drive_letters() { return true; }

void list_directory(const char* directory, DirectoryEntrySink sink, void* context) {
  // "" is the root of the current drive and "A:" the root of drive A, so the
  // separator is always put in.
  std::string search = std::string(directory) + "\\*.*";
  WIN32_FIND_DATAA found;
  HANDLE handle = ::FindFirstFileA(search.c_str(), &found);
  if (handle == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) continue;
    sink(context, found.cFileName, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  } while (::FindNextFileA(handle, &found));
  ::FindClose(handle);
}

}  // namespace tolvane::platform
