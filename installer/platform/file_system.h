// The installer's view of files: binary handles, renames, deletions, status
// and identity of paths. Nothing here translates a byte; the installer copies
// images and definition files exactly, and applies the DOS line-end rule to
// its own messages itself (console.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvinst::platform {

/// The file name of the converter's executable on this platform: "tolvane",
/// or "tolvane.exe" on Windows.
const char* image_name();

/// An open file: a POSIX file descriptor, or a C runtime descriptor on Windows.
using FileHandle = int;
constexpr FileHandle kNoFile = -1;

/// Switches standard output and error to binary mode (a no-op on POSIX).
void prepare_standard_streams();

FileHandle standard_output();
FileHandle standard_error();

/// Opens an existing file for reading, binary. Returns kNoFile with errno set.
FileHandle open_for_reading(const char* path);

/// Creates (or empties) a file for writing, binary, and gives it exactly the
/// permission bits `permissions` (not narrowed by the umask). Returns kNoFile
/// with errno set.
FileHandle create_for_writing(const char* path, unsigned permissions);

/// Reads up to `size` bytes. Returns the count, 0 at the end, -1 with errno set.
long read_bytes(FileHandle file, void* buffer, size_t size);

/// Writes all `size` bytes, retrying short writes. Returns false with errno set.
bool write_bytes(FileHandle file, const void* data, size_t size);

/// Closes the file. Returns false with errno set when the close reports an
/// error (a delayed write failure on some file systems).
bool close_file(FileHandle file);

/// The permission bits of an open file, as create_for_writing takes them.
/// Returns false with errno set.
bool file_permissions(FileHandle file, unsigned* permissions);

/// True when something exists by the name; false with errno set otherwise.
bool path_exists(const char* path);

/// Looks a path up, following symbolic links. Returns false with errno set.
bool is_directory(const char* path, bool* directory);

/// What tells two names of one file apart from names of two files.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file_number = 0;
};

/// The identity of the file a path names, following symbolic links.
/// Returns false with errno set when it does not exist or cannot be examined.
bool file_identity(const char* path, FileIdentity* identity);

/// Renames `from` to `to`. Returns false with errno set.
bool rename_file(const char* from, const char* to);

/// Deletes a file. Returns false with errno set.
bool remove_file(const char* path);

/// The C library's text for an errno value ("No such file or directory").
const char* error_text(int error_number);

}  // namespace tolvinst::platform
