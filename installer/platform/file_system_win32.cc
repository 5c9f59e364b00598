// Windows side of the installer's file layer: C runtime descriptors opened in
// binary mode, and the Win32 file index for the identity of a file.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/file_system.h"

// The install directory is used exactly as typed; the C runtime must not
// expand wildcards in it.
extern "C" {
int _dowildcard = 0;
}

namespace tolvinst::platform {

namespace {

// The errno value closest to a Win32 error, for the system error form.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// Windows keeps only the read-only attribute of the permission bits.
int crt_mode(unsigned permissions) {
  return (permissions & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
}

// The attributes of a path, or INVALID_FILE_ATTRIBUTES with errno set. Unlike
// the C runtime's stat, this takes a directory named with a trailing
// separator ("dest\\"), as POSIX does.
DWORD attributes_of(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) errno = errno_of(GetLastError());
  return attributes;
}

// The C runtime refuses to open a directory as a file with EACCES; POSIX
// says what it is, and so do the installer's messages on every system.
// Call it right after a failed open, before anything else sets errno.
void settle_open_error(const char* path) {
  int saved = errno;
  DWORD attributes = GetFileAttributesA(path);
  errno = saved == EACCES && attributes != INVALID_FILE_ATTRIBUTES &&
                  (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
              ? EISDIR
              : saved;
}

}  // namespace

const char* image_name() { return "tolvane.exe"; }

void prepare_standard_streams() {
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
}

FileHandle standard_output() { return 1; }
FileHandle standard_error() { return 2; }

FileHandle open_for_reading(const char* path) {
  int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) settle_open_error(path);
  return fd < 0 ? kNoFile : fd;
}

FileHandle create_for_writing(const char* path, unsigned permissions) {
  int fd = _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                 crt_mode(permissions));
  if (fd < 0) {
    settle_open_error(path);
    return kNoFile;
  }
  // A file that existed keeps its attribute through _open; give it the
  // source's. Making it read-only does not stop this descriptor writing.
  if (_chmod(path, crt_mode(permissions)) != 0) {
    int saved = errno;
    _close(fd);
    errno = saved;
    return kNoFile;
  }
  return fd;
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

bool file_permissions(FileHandle file, unsigned* permissions) {
  struct _stat64 st;
  if (_fstat64(file, &st) != 0) return false;
  *permissions = st.st_mode & 0777;
  return true;
}

bool path_exists(const char* path) { return attributes_of(path) != INVALID_FILE_ATTRIBUTES; }

bool is_directory(const char* path, bool* directory) {
  DWORD attributes = attributes_of(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  *directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

bool file_identity(const char* path, FileIdentity* identity) {
  // The C runtime's st_ino is always 0 here; the volume serial number and
  // the file index identify a file. Backup semantics open directories too.
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  BOOL ok = GetFileInformationByHandle(h, &info);
  DWORD error = GetLastError();
  CloseHandle(h);
  if (!ok) {
    errno = errno_of(error);
    return false;
  }
  identity->device = info.dwVolumeSerialNumber;
  identity->file_number = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool rename_file(const char* from, const char* to) { return ::rename(from, to) == 0; }

bool remove_file(const char* path) {
  if (::remove(path) == 0) return true;
  // POSIX deletes a file whatever its own bits say, and the installer relies
  // on that when it replaces the backup of a read-only image. Windows
  // deletes a read-only file only once the attribute is cleared.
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

const char* error_text(int error_number) { return ::strerror(error_number); }

}  // namespace tolvinst::platform
