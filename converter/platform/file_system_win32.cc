// Windows side of the converter's file layer: C runtime descriptors opened in
// binary mode, so that the program's own DOS text rules are the only ones.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/file_system.h"

// The converter expands its own wildcards; the C runtime must hand argv over
// exactly as typed.
extern "C" int _dowildcard = 0;

namespace tolvane::platform {

void prepare_standard_streams() {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
}

FileHandle standard_input() { return 0; }
FileHandle standard_output() { return 1; }
FileHandle standard_error() { return 2; }

FileHandle open_for_reading(const char* path) {
  int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  return fd < 0 ? kNoFile : fd;
}

FileHandle create_for_writing(const char* path, unsigned permissions) {
  // Windows keeps only the read-only attribute of the bits; it is applied at
  // creation and does not stop this descriptor from writing.
  int mode = (permissions & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  int fd = _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, mode);
  return fd < 0 ? kNoFile : fd;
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

bool rename_file(const char* from, const char* to) { return ::rename(from, to) == 0; }

bool remove_file(const char* path) { return ::remove(path) == 0; }

bool path_status(const char* path, PathStatus* status) {
  struct _stat64 st;
  if (_stat64(path, &st) != 0) return false;
  status->is_directory = (st.st_mode & _S_IFDIR) != 0;
  status->permissions = st.st_mode & 0777;
  return true;
}

unsigned default_permissions() { return 0666u; }

bool is_path_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

const char* error_text(int error_number) { return ::strerror(error_number); }

}  // namespace tolvane::platform
