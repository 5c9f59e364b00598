// POSIX side of the safe rewrite: flock, hard links, and on Linux the atomic
// exchange of two names.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/exact_bits_posix.h"
#include "platform/replace.h"

namespace tolvane::platform {

namespace {

void step(StepHook hook, void* context, const char* what) {
  if (hook != nullptr) hook(context, what);
}

// Errors of link() that say the file system has no hard links (FAT gives
// EPERM), not that this one cannot be made.
bool links_unsupported(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == EXDEV ||
         error == EMLINK || error == ENOSYS;
}

// Swaps what two names denote in one step. Returns false with errno set;
// EINVAL, ENOSYS or ENOTSUP where the system or file system cannot.
bool exchange_names(const char* a, const char* b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0;
#else
  (void)a;
  (void)b;
  errno = ENOSYS;
  return false;
#endif
}

// Without hard links the previous contents move to the backup name first;
// the name is missing for a moment, but never short.
bool put_in_place_without_links(const char* name, const char* new_file, const char* backup,
                                StepHook hook, void* context) {
  step(hook, context, "backup");
  if (::rename(name, backup) != 0) return false;
  step(hook, context, "rename");
  if (::rename(new_file, name) == 0) return true;
  int saved = errno;
  ::rename(backup, name);
  errno = saved;
  return false;
}

}  // namespace

bool open_file_status(FileHandle file, OpenFileStatus* status) {
  struct stat st;
  if (::fstat(file, &st) != 0) return false;
  status->size = static_cast<uint64_t>(st.st_size);
  status->permissions = st.st_mode & 07777;
  status->owner = st.st_uid;
  status->group = st.st_gid;
  status->device = static_cast<uint64_t>(st.st_dev);
  status->file_id = static_cast<uint64_t>(st.st_ino);
  status->is_directory = S_ISDIR(st.st_mode);
  return true;
}

FileHandle open_unlinked_for_reading(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? kNoFile : fd;
}

bool still_named(const OpenFileStatus& status, const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && static_cast<uint64_t>(st.st_dev) == status.device &&
         static_cast<uint64_t>(st.st_ino) == status.file_id;
}

LockResult lock_for_rewrite(FileHandle* file, const OpenFileStatus& status, RewriteLock* lock) {
  (void)status;
  // flock locks belong to the open file description, so that two opens of
  // one file exclude each other even within one process. The file stays
  // open to the end of the rewrite (close_before_replace()), and its close
  // lets the lock go: the lock itself needs no handle.
  for (;;) {
    if (::flock(*file, LOCK_EX) == 0) break;
    if (errno == EINTR) continue;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOTSUP || errno == EINVAL) break;
    return LockResult::kFailed;
  }
  lock->handle = -1;
  return LockResult::kLocked;
}

void release_rewrite_lock(RewriteLock* lock) { lock->handle = -1; }

void close_before_replace(FileHandle* file) { (void)file; }

bool follow_links(const std::string& name, std::string* target, bool* is_directory) {
  FileIdentity identity;
  bool found;
  return follow_links(name, target, is_directory, &identity, &found);
}

bool follow_links(const std::string& name, std::string* target, bool* is_directory,
                  FileIdentity* identity, bool* found) {
  *target = name;
  *is_directory = false;
  *found = false;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(target->c_str(), &st) != 0) return true;
    if (!S_ISLNK(st.st_mode)) {
      // What a stat of the target would tell: it is no link.
      *is_directory = S_ISDIR(st.st_mode);
      identity->device = static_cast<uint64_t>(st.st_dev);
      identity->file_number = static_cast<uint64_t>(st.st_ino);
      *found = true;
      return true;
    }
    if (hops == 40) {
      errno = ELOOP;
      return false;
    }
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n;
    while ((n = ::readlink(target->c_str(), link.data(), link.size())) ==
           static_cast<ssize_t>(link.size())) {
      link.resize(link.size() * 2);
    }
    if (n < 0) return false;
    link.resize(static_cast<size_t>(n));
    if (link[0] == '/') {
      *target = link;
    } else {
      size_t slash = target->rfind('/');
      *target = (slash == std::string::npos ? std::string() : target->substr(0, slash + 1)) + link;
    }
  }
}

FileHandle create_new_file(const char* path, const OpenFileStatus& status) {
  // Read once: what a new file gets unless told otherwise.
  static const uid_t user = ::geteuid();
  static const gid_t group = ::getegid();
  static const mode_t mask = [] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  unsigned bits = status.permissions & 07777;
  int fd;
  do {
    fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits & 0777);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kNoFile;
  bool exact = (bits & 07000) == 0 && (bits & mask) == 0;
  // Owner and group where we may set them (root may set both, others at most
  // a group they belong to); a refusal is no error. chown clears the set-id
  // bits, so the bits come after it.
  if (status.owner != user || status.group != group) {
    exact = false;
    if (::fchown(fd, status.owner, status.group) != 0) ::fchown(fd, static_cast<uid_t>(-1), status.group);
  }
  // The new file takes exactly the bits of the file it replaces.
  if (!exact && !give_exact_bits_or_remove(fd, path, bits)) return kNoFile;
  return fd;
}

long read_at(FileHandle file, void* buffer, size_t size, uint64_t offset) {
  ssize_t n;
  do {
    n = ::pread(file, buffer, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

bool put_in_place(const char* name, const char* new_file, const char* backup, const char* spare,
                  unsigned permissions, StepHook hook, void* context) {
  (void)permissions;  // the new file has carried them since it was created
  // First the previous contents gain the backup name as a second name, so
  // that they stand under the name and the backup name at once; an older
  // backup is replaced in one rename.
  step(hook, context, "link");
  if (::link(name, backup) != 0) {
    if (links_unsupported(errno)) {
      return put_in_place_without_links(name, new_file, backup, hook, context);
    }
    if (errno != EEXIST) return false;
    ::unlink(spare);
    step(hook, context, "link");
    if (::link(name, spare) != 0) {
      if (links_unsupported(errno)) {
        return put_in_place_without_links(name, new_file, backup, hook, context);
      }
      return false;
    }
    step(hook, context, "backup");
    if (::rename(spare, backup) != 0) return false;
    // rename() does nothing when the backup already was this very file.
    ::unlink(spare);
  }
  step(hook, context, "exchange");
  bool exchanged = exchange_names(new_file, name);
  int saved = errno;
  if (exchanged) {
    // The hidden name now holds the previous contents, which the backup
    // name holds too.
    step(hook, context, "remove");
    ::unlink(new_file);
  } else if (saved == EINVAL || saved == ENOSYS || saved == ENOTSUP) {
    // Renaming over the name is atomic too, only slower: the file system
    // writes the new data out at once.
    step(hook, context, "rename");
    exchanged = ::rename(new_file, name) == 0;
    saved = errno;
  }
  errno = saved;
  return exchanged;
}

}  // namespace tolvane::platform
