// POSIX side of the file layer: plain descriptors, no translation.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/exact_bits_posix.h"
#include "platform/file_system.h"

namespace tolvane::platform {

const char* executable_suffix() { return ""; }

void prepare_standard_streams() {}

bool widen_pipe(FileHandle file) {
  struct stat st;
  // A failed fstat() counts as not a pipe, so the caller gets false and not an error.
  if (::fstat(file, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
#ifdef F_SETPIPE_SZ
  constexpr int kWanted = 1 << 20;
  int size = ::fcntl(file, F_GETPIPE_SZ);
  // Only ever enlarges: a pipe already at 1 MiB or more is left alone. The result is ignored
  // because a refusal keeps the old buffer, and the return value below speaks of the pipe, not of
  // its size.
  if (size >= 0 && size < kWanted) ::fcntl(file, F_SETPIPE_SZ, kWanted);
#endif
  return true;
}

FileHandle standard_input() { return STDIN_FILENO; }
FileHandle standard_output() { return STDOUT_FILENO; }
FileHandle standard_error() { return STDERR_FILENO; }

FileHandle open_for_reading(const char* path) {
  int fd;
  // A signal can interrupt open() before it has a descriptor, on a FIFO for instance, so the call
  // is simply repeated.
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? kNoFile : fd;
}

FileHandle create_for_writing(const char* path, unsigned permissions, KeptBits kept) {
  // The mask drops what the caller does not keep: 04755 with permission_bits becomes 0755, losing
  // the set-user-id bit.
  const mode_t bits = permissions & static_cast<unsigned>(kept);
  int fd;
  do {
    fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, bits);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kNoFile;
  // open() also keeps an existing file's bits: they are always set anew.
  return give_exact_bits_or_remove(fd, path, bits) ? fd : kNoFile;
}

// May return fewer bytes than asked before the end of the file, as pipes and terminals do; only 0
// means the end.
long read_bytes(FileHandle file, void* buffer, size_t size) {
  ssize_t n;
  do {
    n = ::read(file, buffer, size);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

bool shared_reads_at(FileHandle file, uint64_t* size) {
  struct stat st;
  // Pipes and terminals are turned away because they have no offsets to read at; `size` is then
  // left unset.
  if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool file_position(FileHandle file, uint64_t* position) {
  // Moving by 0 from the current place reports the position without changing it; on a pipe it
  // fails with ESPIPE.
  off_t at = ::lseek(file, 0, SEEK_CUR);
  if (at < 0) return false;
  *position = static_cast<uint64_t>(at);
  return true;
}

bool seek_file(FileHandle file, uint64_t position) {
  return ::lseek(file, static_cast<off_t>(position), SEEK_SET) >= 0;
}

bool write_bytes(FileHandle file, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(file, p, size);
    if (n < 0) {
      // Here -1 means that nothing was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // After a short write the rest follows: with 4 of 10 bytes taken, the next round writes 6 from
    // p + 4.
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool close_file(FileHandle file) {
  // A close interrupted by a signal has still released the descriptor on
  // Linux; retrying could close an unrelated one, so EINTR counts as done.
  return ::close(file) == 0 || errno == EINTR;
}

bool rename_file(const char* from, const char* to) { return ::rename(from, to) == 0; }

// Deleting needs write permission on the directory, not on the file, and handles already open can
// still read the contents.
bool remove_file(const char* path) { return ::unlink(path) == 0; }

bool file_permissions(FileHandle file, unsigned* permissions) {
  struct stat st;
  if (::fstat(file, &st) != 0) return false;
  *permissions = st.st_mode & 07777;
  return true;
}

// access() follows symbolic links, so a link whose target is gone counts as not existing.
bool path_exists(const char* path) { return ::access(path, F_OK) == 0; }

bool file_identity(const char* path, FileIdentity* identity) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  identity->device = static_cast<uint64_t>(st.st_dev);
  // Inode numbers are unique only within one file system, so two identities match only when the
  // device is equal too.
  identity->file_number = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool path_status(const char* path, PathStatus* status) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  status->is_directory = S_ISDIR(st.st_mode);
  // st_mode also holds the file type, which the mask removes.
  status->permissions = st.st_mode & 07777;
  return true;
}

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

const char* error_text(int error_number) { return ::strerror(error_number); }

}  // namespace tolvane::platform
