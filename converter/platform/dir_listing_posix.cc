// POSIX side of directory listing: readdir order, dot-names hidden, and
// directory-ness taken after following symbolic links: from the entry's type
// where the listing gives one, from a stat only for links and unknown types.
#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/dir_listing.h"

namespace tolvane::platform {

char path_separator() { return '/'; }

bool has_drive_letters() { return false; }

void list_directory(const char* directory, DirectoryEntrySink sink, void* context) {
  DIR* dir = ::opendir(directory[0] == '\0' ? "/" : directory);
  if (dir == nullptr) return;
  int fd = ::dirfd(dir);
  while (const struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    bool dots = ::strcmp(name, ".") == 0 || ::strcmp(name, "..") == 0;
    if (name[0] == '.' && !dots) continue;
    bool is_directory;
    if (entry->d_type == DT_DIR) {
      is_directory = true;
    } else if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
      is_directory = false;
    } else {
      struct stat st;
      is_directory = ::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    uint64_t file_number = entry->d_type == DT_REG ? static_cast<uint64_t>(entry->d_ino) : 0;
    sink(context, name, is_directory, file_number);
  }
  // Nothing was written through the handle, so closing it cannot lose data.
  ::closedir(dir);
}

}  // namespace tolvane::platform
