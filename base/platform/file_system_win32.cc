// Windows side of the file layer: C runtime descriptors opened in binary mode,
// so that the programs' own DOS text rules are the only ones, and the Win32
// file index for the identity of a file.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/file_system.h"
#include "platform/win32_errors.h"

// The converter expands its own wildcards, and the installer takes its
// directory as typed; the C runtime must hand argv over exactly as typed.
// (mingw-w64 reads this variable before main; a runtime that expands nothing
// by default, such as Microsoft's, simply ignores it. Every program calls
// into this file, so the definition is always linked in.)
extern "C" {
int _dowildcard = 0;
}

namespace tolvane::platform {

namespace {

// Windows refuses a name holding "*", "?", "\"", "<", ">" or "|" as invalid
// (EINVAL), where POSIX looks the name up and finds no such file. No file can
// have such a name, so the failure is reported as the missing file it is,
// the same on every platform. Call it right after a failed C runtime call.
void settle_errno() {
  if (errno == EINVAL && _doserrno == ERROR_INVALID_NAME) errno = ENOENT;
}

// Marks the start of a C runtime call whose failure settle_errno() examines.
void clear_errno() {
  errno = 0;
  _doserrno = 0;
}

}  // namespace

// The errno value for a failed Win32 file call, as the C runtime would set it.
// The one mapping of both programs: what it does not know is EACCES.
int errno_for(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EACCES;
  }
}

namespace {

// Windows keeps only the read-only attribute of the permission bits.
int crt_mode(unsigned permissions) {
  return (permissions & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
}

// Windows refuses to open a directory as a file with EACCES; POSIX says what
// it is, and so do the messages on every system. Call it right after a
// failed open, before anything else sets errno.
void settle_open_error(const char* path) {
  int saved = errno;
  DWORD attributes = GetFileAttributesA(path);
  errno = saved == EACCES && attributes != INVALID_FILE_ATTRIBUTES &&
                  (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
              ? EISDIR
              : saved;
}

}  // namespace

const char* executable_suffix() { return ".exe"; }

// Windows pipes take the size they were created with.
bool widen_pipe(FileHandle) { return false; }

void prepare_standard_streams() {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
}

FileHandle standard_input() { return 0; }
FileHandle standard_output() { return 1; }
FileHandle standard_error() { return 2; }

FileHandle open_for_reading(const char* path) {
  // Shared for deletion, so that the driver can move the file to its backup
  // name, and another converter delete that backup, while it is read.
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_for(GetLastError());
    settle_open_error(path);
    return kNoFile;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
    return kNoFile;
  }
  return fd;
}

FileHandle create_for_writing(const char* path, unsigned permissions, KeptBits kept) {
  int mode = crt_mode(permissions & static_cast<unsigned>(kept));
  clear_errno();
  int fd = _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, mode);
  if (fd < 0) {
    settle_errno();
    settle_open_error(path);
    return kNoFile;
  }
  // A file that existed keeps its attribute through _open; give it the one
  // asked for. Making it read-only does not stop this descriptor writing.
  if (_chmod(path, mode) != 0) {
    int saved = errno;
    _close(fd);
    remove_file(path);
    errno = saved;
    return kNoFile;
  }
  return fd;
}

// read_at() moves the position and puts it back, so only one thread may
// read a file at a time here.
bool shared_reads_at(FileHandle, uint64_t*) { return false; }

bool file_position(FileHandle file, uint64_t* position) {
  __int64 at = _lseeki64(file, 0, SEEK_CUR);
  if (at < 0) return false;
  *position = static_cast<uint64_t>(at);
  return true;
}

bool seek_file(FileHandle file, uint64_t position) {
  return _lseeki64(file, static_cast<__int64>(position), SEEK_SET) >= 0;
}

long read_bytes(FileHandle file, void* buffer, size_t size) {
  if (size > 0x40000000u) size = 0x40000000u;
  return _read(file, buffer, static_cast<unsigned>(size));
}

bool write_bytes(FileHandle file, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    int n = _write(file, p, chunk);
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool close_file(FileHandle file) { return _close(file) == 0; }

bool rename_file(const char* from, const char* to) {
  clear_errno();
  if (::rename(from, to) == 0) return true;
  settle_errno();
  return false;
}

bool remove_file(const char* path) {
  clear_errno();
  if (::remove(path) == 0) return true;
  settle_errno();
  // POSIX deletes a file whatever its own permission bits say, and both
  // programs rely on that when they replace the backup of a read-only file,
  // and the converter when it removes a leftover new file of a read-only
  // one. Windows deletes a read-only file only once the attribute is
  // cleared.
  if (errno != EACCES) return false;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      !SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY)) {
    errno = EACCES;
    return false;
  }
  if (::remove(path) == 0) return true;
  int saved = errno;
  SetFileAttributesA(path, attributes);
  errno = saved;
  return false;
}

bool file_permissions(FileHandle file, unsigned* permissions) {
  struct _stat64 st;
  if (_fstat64(file, &st) != 0) return false;
  *permissions = st.st_mode & 07777;
  return true;
}

bool path_exists(const char* path) {
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
  errno = errno_for(GetLastError());
  return false;
}

bool file_identity(const char* path, FileIdentity* identity) {
  // The C runtime's st_ino is always 0 here; the volume serial number and
  // the file index identify a file. Backup semantics open directories too.
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_for(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  BOOL ok = GetFileInformationByHandle(h, &info);
  DWORD error = GetLastError();
  CloseHandle(h);
  if (!ok) {
    errno = errno_for(error);
    return false;
  }
  identity->device = info.dwVolumeSerialNumber;
  identity->file_number = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool path_status(const char* path, PathStatus* status) {
  // Not the C runtime's stat, which fails on a directory named with a
  // trailing separator ("sub\\"): that name is still a directory, and the
  // driver must refuse it as one, as on POSIX.
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    errno = errno_for(GetLastError());
    return false;
  }
  status->is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The read-only attribute is the one permission bit a file has here.
  status->permissions = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
  return true;
}

bool is_path_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

const char* error_text(int error_number) { return ::strerror(error_number); }

}  // namespace tolvane::platform
