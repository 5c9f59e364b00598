// Both programs' view of files: binary handles, renames, deletions, status
// and identity of paths. Every call works on raw bytes; no platform newline
// translation is ever applied (the DOS text rules are the programs' own code,
// text_writer.h and the converter's text_stream.h). Failures set errno, and
// one mapping of the system's errors to errno values serves both programs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane::platform {

/// An open file: a POSIX file descriptor, or a C runtime descriptor on Windows.
using FileHandle = int;
constexpr FileHandle kNoFile = -1;

/// "" on POSIX, ".exe" on Windows: what follows a program's name in its file.
const char* executable_suffix();

/// Switches standard input, output and error to binary mode (a no-op on POSIX)
/// and keeps the C runtime from translating anything behind our back.
void prepare_standard_streams();

/// Asks for a larger buffer (1 MiB) when `file` is a pipe, where the system
/// lets the user have one (Linux): fewer, larger writes, each waking the
/// reader at the other end once. Anything else, or a refusal, leaves the
/// file as it was; nothing can be lost either way. Returns true when `file`
/// is a pipe that is worth writing from a thread of its own (POSIX: the
/// copy into the pipe costs about as much as a quarter of the conversion);
/// always false on Windows, which writes as it always has.
bool widen_pipe(FileHandle file);

FileHandle standard_input();
FileHandle standard_output();
FileHandle standard_error();

/// Opens an existing file for reading, binary. The file can still be renamed
/// and deleted while it is open, and stays readable to the end through the
/// handle. Returns kNoFile with errno set (EISDIR for a directory, where the
/// system refuses to open one).
FileHandle open_for_reading(const char* path);

/// Which of the bits it is given a new file takes over: a rewritten file
/// keeps all mode bits, set-id and sticky bits included; a copy made by the
/// installer takes the permission bits only.
enum class KeptBits : unsigned { all_mode_bits = 07777, permission_bits = 0777 };

/// Creates (or empties) a file for writing, binary, with exactly the bits
/// `permissions & kept` (not narrowed by the umask; on Windows only the
/// read-only attribute). When the bits cannot be set the file is removed
/// again. Returns kNoFile with errno set.
FileHandle create_for_writing(const char* path, unsigned permissions, KeptBits kept);

/// Reads up to `size` bytes. Returns the count, 0 at the end, -1 with errno set.
long read_bytes(FileHandle file, void* buffer, size_t size);

/// True when `file` is a regular file that several threads may read at once
/// with read_at() (replace.h), each at offsets of its own, the file's
/// position untouched: on POSIX systems; not on Windows, where such a read
/// moves the position for a while. Gives the file's size.
bool shared_reads_at(FileHandle file, uint64_t* size);

/// The file's current position. Returns false with errno set.
bool file_position(FileHandle file, uint64_t* position);

/// Sets the file's position. Returns false with errno set.
bool seek_file(FileHandle file, uint64_t position);

/// Writes all `size` bytes, retrying short writes. Returns false with errno set.
bool write_bytes(FileHandle file, const void* data, size_t size);

/// Closes the file. Returns false with errno set when the close reports an
/// error (a delayed write failure on some file systems).
bool close_file(FileHandle file);

/// Renames `from` to `to`. Returns false with errno set.
bool rename_file(const char* from, const char* to);

/// Deletes a file, also one whose own bits forbid writing (as POSIX does).
/// Returns false with errno set.
bool remove_file(const char* path);

struct PathStatus {
  bool is_directory = false;
  unsigned permissions = 0;  // the mode bits (07777), as create_for_writing takes them
};

/// Looks a path up, following symbolic links. Returns false with errno set
/// when it does not exist or cannot be examined.
bool path_status(const char* path, PathStatus* status);

/// The mode bits (07777) of an open file, as create_for_writing takes them.
/// Returns false with errno set.
bool file_permissions(FileHandle file, unsigned* permissions);

/// True when something exists by the name; false with errno set otherwise.
bool path_exists(const char* path);

/// What tells two names of one file apart from names of two files.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file_number = 0;
};

/// The identity of the file a path names, following symbolic links.
/// Returns false with errno set when it does not exist or cannot be examined.
bool file_identity(const char* path, FileIdentity* identity);

/// True for a byte that separates path components in a name: "/" and "\\"
/// everywhere, and on Windows also the ":" behind a drive letter.
bool is_path_separator(char c);

/// The C library's text for an errno value ("No such file or directory").
const char* error_text(int error_number);

}  // namespace tolvane::platform
