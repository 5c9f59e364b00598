// The converter's view of files: binary handles, renames, deletions and path
// status. Every call works on raw bytes; no platform newline translation is
// ever applied (the DOS text rules live in text_stream.h, in our own code).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane::platform {

/// An open file: a POSIX file descriptor, or a C runtime descriptor on Windows.
using FileHandle = int;
constexpr FileHandle kNoFile = -1;

/// Switches standard input, output and error to binary mode (a no-op on POSIX)
/// and keeps the C runtime from translating anything behind our back.
void prepare_standard_streams();

FileHandle standard_input();
FileHandle standard_output();
FileHandle standard_error();

/// Opens an existing file for reading, binary. The file can still be renamed
/// and deleted while it is open, and stays readable to the end through the
/// handle. Returns kNoFile with errno set.
FileHandle open_for_reading(const char* path);

/// Creates (or empties) a file for writing, binary, with exactly the given
/// permission bits (not narrowed by the umask). Returns kNoFile with errno set.
FileHandle create_for_writing(const char* path, unsigned permissions);

/// Reads up to `size` bytes. Returns the count, 0 at the end, -1 with errno set.
long read_bytes(FileHandle file, void* buffer, size_t size);

/// Writes all `size` bytes, retrying short writes. Returns false with errno set.
bool write_bytes(FileHandle file, const void* data, size_t size);

/// Closes the file. Returns false with errno set when the close reports an
/// error (a delayed write failure on some file systems).
bool close_file(FileHandle file);

/// Renames `from` to `to`. Returns false with errno set.
bool rename_file(const char* from, const char* to);

/// Renames `from` to `to` unless something by the name `to` exists, which
/// fails with EEXIST. Returns false with errno set.
bool rename_without_replacing(const char* from, const char* to);

/// True when `path` names the very file that `file` has open.
bool same_file(FileHandle file, const char* path);

/// Moves an open file back to its first byte. Returns false with errno set.
bool rewind_file(FileHandle file);

/// Deletes a file. Returns false with errno set.
bool remove_file(const char* path);

struct PathStatus {
  bool is_directory = false;
  unsigned permissions = 0;  // the permission bits, as create_for_writing takes them
};

/// Looks a path up, following symbolic links. Returns false with errno set
/// when it does not exist or cannot be examined.
bool path_status(const char* path, PathStatus* status);

/// Permission bits for a file created where no previous file gives them.
unsigned default_permissions();

/// True for a byte that separates path components in a name: "/" and "\\"
/// everywhere, and on Windows also the ":" behind a drive letter.
bool is_path_separator(char c);

/// The C library's text for an errno value ("No such file or directory").
const char* error_text(int error_number);

}  // namespace tolvane::platform
