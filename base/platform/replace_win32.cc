// Windows side of the safe rewrite: a named mutex as the lock, hard links
// where the file system has them, and replacing renames.
#include <errno.h>
#include <stdio.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <string>

#include "platform/replace.h"
#include "platform/win32_errors.h"

namespace tolvane::platform {

namespace {

void step(StepHook hook, void* context, const char* what) {
  if (hook != nullptr) hook(context, what);
}

bool fail_with_last_error() {
  errno = errno_for(GetLastError());
  return false;
}

HANDLE handle_of(FileHandle file) { return reinterpret_cast<HANDLE>(_get_osfhandle(file)); }

// Errors of CreateHardLink that say the file system has no hard links (FAT),
// not that this one cannot be made.
bool links_unsupported(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_TOO_MANY_LINKS;
}

// A read-only file cannot be replaced; the attribute is taken off the file
// that a rename is about to replace. Returns the attributes it had, or
// INVALID_FILE_ATTRIBUTES when there is no such file.
DWORD make_replaceable(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return attributes;
}

void restore_attributes(const char* path, DWORD attributes) {
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesA(path, attributes);
  }
}

bool move_replacing(const char* from, const char* to) {
  // A file that someone has open cannot be replaced. Converters keep their
  // files open only for a moment while they wait for a rewrite lock, so a
  // refusal is tried again for a while.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
    DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 200) {
      errno = errno_for(error);
      return false;
    }
    Sleep(5);
  }
}

// Without hard links the previous contents move to the backup name first;
// the name is missing for a moment, but never short.
bool put_in_place_without_links(const char* name, const char* new_file, const char* backup,
                                StepHook hook, void* context) {
  step(hook, context, "backup");
  DWORD backup_attributes = make_replaceable(backup);
  if (!move_replacing(name, backup)) {
    restore_attributes(backup, backup_attributes);
    return false;
  }
  step(hook, context, "rename");
  if (MoveFileExA(new_file, name, 0)) return true;
  int saved = errno_for(GetLastError());
  MoveFileExA(backup, name, 0);
  errno = saved;
  return false;
}

}  // namespace

bool open_file_status(FileHandle file, OpenFileStatus* status) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle_of(file), &info)) return fail_with_last_error();
  status->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status->permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
  status->owner = status->group = 0;
  status->device = info.dwVolumeSerialNumber;
  status->file_id = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  status->is_directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

// The listing gives no file numbers here, so no name comes this way from the
// converter; the plain open serves any other caller.
FileHandle open_unlinked_for_reading(const char* path) { return open_for_reading(path); }

bool still_named(const OpenFileStatus& status, const char* path) {
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool got = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return got && info.dwVolumeSerialNumber == status.device &&
         ((static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) == status.file_id;
}

LockResult lock_for_rewrite(FileHandle* file, const OpenFileStatus& status, RewriteLock* lock) {
  // Not a lock on the file: a waiter must not keep the file open, or the
  // holder could not replace it. A mutex named after the file's identity
  // excludes other processes and other threads alike; one left by a killed
  // holder is handed on as abandoned.
  char name[64];
  snprintf(name, sizeof name, "tolvane-rewrite-%08llx-%016llx",
           static_cast<unsigned long long>(status.device),
           static_cast<unsigned long long>(status.file_id));
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (mutex == nullptr) {
    errno = errno_for(GetLastError());
    return LockResult::kFailed;
  }
  DWORD got = WaitForSingleObject(mutex, 0);
  if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
    lock->handle = reinterpret_cast<intptr_t>(mutex);
    return LockResult::kLocked;
  }
  if (got == WAIT_TIMEOUT) {
    close_file(*file);
    *file = kNoFile;
    got = WaitForSingleObject(mutex, INFINITE);
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) ReleaseMutex(mutex);
    CloseHandle(mutex);
    return LockResult::kWaited;
  }
  errno = errno_for(GetLastError());
  CloseHandle(mutex);
  return LockResult::kFailed;
}

void release_rewrite_lock(RewriteLock* lock) {
  if (lock->handle == -1) return;
  HANDLE mutex = reinterpret_cast<HANDLE>(lock->handle);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  lock->handle = -1;
}

void close_before_replace(FileHandle* file) {
  // A file open here, even for reading, cannot be renamed over.
  if (*file != kNoFile) close_file(*file);
  *file = kNoFile;
}

bool follow_links(const std::string& name, std::string* target, bool* is_directory) {
  // The system opens and renames the file a link points to on its own, and
  // making links takes a right few users have: the name is the file.
  *target = name;
  PathStatus status;
  *is_directory = path_status(name.c_str(), &status) && status.is_directory;
  return true;
}

bool follow_links(const std::string& name, std::string* target, bool* is_directory,
                  FileIdentity* identity, bool* found) {
  follow_links(name, target, is_directory);
  *found = file_identity(target->c_str(), identity);
  return true;
}

FileHandle create_new_file(const char* path, const OpenFileStatus& status) {
  (void)status;  // the read-only attribute comes when it takes its name
  // Hidden, so that no directory search lists it, and shared for deletion,
  // so that an interrupt can remove it while it is open.
  HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_for(GetLastError());
    return kNoFile;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileA(path);
    errno = EMFILE;
    return kNoFile;
  }
  return fd;
}

long read_at(FileHandle file, void* buffer, size_t size, uint64_t offset) {
  // The handle's position belongs to the sequential reader: put it back.
  __int64 position = _lseeki64(file, 0, SEEK_CUR);
  if (position < 0 || _lseeki64(file, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
  if (size > 0x40000000u) size = 0x40000000u;
  int n = _read(file, buffer, static_cast<unsigned>(size));
  int saved = errno;
  _lseeki64(file, position, SEEK_SET);
  errno = saved;
  return n;
}

bool put_in_place(const char* name, const char* new_file, const char* backup, const char* spare,
                  unsigned permissions, StepHook hook, void* context) {
  // The new file shows under its name as the previous one did: not hidden,
  // read-only when that was.
  if (!SetFileAttributesA(new_file, (permissions & 0200) ? FILE_ATTRIBUTE_NORMAL
                                                          : FILE_ATTRIBUTE_READONLY)) {
    return fail_with_last_error();
  }
  // The previous contents gain the backup name as a second name, so that
  // they stand under the name and the backup name at once.
  step(hook, context, "link");
  if (!CreateHardLinkA(backup, name, nullptr)) {
    DWORD error = GetLastError();
    if (links_unsupported(error)) {
      return put_in_place_without_links(name, new_file, backup, hook, context);
    }
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      errno = errno_for(error);
      return false;
    }
    DeleteFileA(spare);
    step(hook, context, "link");
    if (!CreateHardLinkA(spare, name, nullptr)) {
      error = GetLastError();
      if (links_unsupported(error)) {
        return put_in_place_without_links(name, new_file, backup, hook, context);
      }
      errno = errno_for(error);
      return false;
    }
    step(hook, context, "backup");
    DWORD backup_attributes = make_replaceable(backup);
    if (!move_replacing(spare, backup)) {
      restore_attributes(backup, backup_attributes);
      return false;
    }
  }
  // The name and the backup are one file now; its read-only attribute, if
  // any, is lifted for the replacing rename and given back to the backup.
  DWORD previous = make_replaceable(name);
  step(hook, context, "rename");
  if (!move_replacing(new_file, name)) {
    int saved = errno;
    restore_attributes(name, previous);
    errno = saved;
    return false;
  }
  restore_attributes(backup, previous);
  return true;
}

}  // namespace tolvane::platform
