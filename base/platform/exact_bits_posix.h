// The last step of creating a file on POSIX, shared by the plain writer and
// the hidden file of the safe rewrite.
#pragma once

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::platform {

/// Gives the file just created at `path` exactly `bits` (open() narrows them
/// by the umask), so that a private file stays private, a shared one shared
/// and an installed converter can be run. When that fails the file is closed
/// and removed, never left behind without its bits; returns false with errno
/// set.
inline bool give_exact_bits_or_remove(int fd, const char* path, mode_t bits) {
  if (::fchmod(fd, bits) == 0) return true;
  int saved = errno;
  ::close(fd);
  ::unlink(path);
  errno = saved;
  return false;
}

}  // namespace tolvane::platform
