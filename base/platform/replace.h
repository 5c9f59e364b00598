// What a safe rewrite in place needs of the file system beyond plain files:
// locks, identities, an exclusive hidden new file, reads at an offset, the
// file a symbolic link names, and the sequence of renames that puts a new
// file under a name while the previous contents take the backup name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace tolvane::platform {

/// What the rewrite keeps of the file it replaces.
struct OpenFileStatus {
  uint64_t size = 0;
  unsigned permissions = 0;  // as create_for_writing takes them
  unsigned owner = 0;        // POSIX user and group ids; 0 elsewhere
  unsigned group = 0;
  uint64_t device = 0;       // with `file_id`, which file it is: device and
  uint64_t file_id = 0;      // inode, or volume and file index
  bool is_directory = false;
};

/// Looks at an open file. Returns false with errno set.
bool open_file_status(FileHandle file, OpenFileStatus* status);

/// Opens `path` for reading where the name itself is no symbolic link
/// (kNoFile with errno ELOOP where it is one), for a name that a listing
/// gave as a file: the look-up that following links takes is spared. Where
/// the system tells links apart by no flag of the open, open_for_reading().
FileHandle open_unlinked_for_reading(const char* path);

/// True when `path` (links followed) still denotes the file of `status`.
bool still_named(const OpenFileStatus& status, const char* path);

/// A rewrite lock that is held, until release_rewrite_lock().
struct RewriteLock {
  intptr_t handle = -1;
};

enum class LockResult {
  kLocked,  // ours until release_rewrite_lock() and the close of `file`, both
  kWaited,  // someone else's: `file` was closed, and that one has finished
  kFailed,  // errno is set; `file` is still open
};

/// Takes the rewrite lock of the open file `file`, whose status is `status`.
/// The lock excludes every other taker, in other processes and in other
/// threads of this one. After kWaited, start again with a fresh open: the
/// name may denote another file now. Where the file system has no locks,
/// gives kLocked without excluding anyone.
LockResult lock_for_rewrite(FileHandle* file, const OpenFileStatus& status, RewriteLock* lock);

/// Lets the next taker have the lock, once `file` is closed too.
void release_rewrite_lock(RewriteLock* lock);

/// Closes the locked file `*file` before put_in_place() and sets it to kNoFile
/// where the system cannot replace an open file (Windows). Elsewhere it stays
/// open to be closed after put_in_place(): on POSIX the lock lives on the
/// open file itself, and closing it would let the next taker in too early.
void close_before_replace(FileHandle* file);

/// The file that `name` denotes once symbolic links are followed, as a path
/// (relative links are taken from the link's own directory): `name` itself
/// when it is no link. Sets `is_directory` when that is a directory. A name
/// that does not exist is handed back as it is, for the open to report.
/// Returns false with errno set (ELOOP for a cycle).
bool follow_links(const std::string& name, std::string* target, bool* is_directory);

/// follow_links(), telling besides which file the name ends at, as
/// file_identity() would of `target`: `*found` is false when nothing can be
/// looked at there. Costs no more look-ups than follow_links() on POSIX.
bool follow_links(const std::string& name, std::string* target, bool* is_directory,
                  FileIdentity* identity, bool* found);

/// Creates the new file of a rewrite, binary, for writing, failing with
/// EEXIST when the name is taken. It gets the permission bits, and where
/// the system allows it the owner and group, of `status`; on Windows it is
/// marked hidden until put_in_place() gives it its name. Returns kNoFile
/// with errno set.
FileHandle create_new_file(const char* path, const OpenFileStatus& status);

/// Reads up to `size` bytes from `offset` on without moving the handle's
/// position. Returns the count, 0 at the end, -1 with errno set.
long read_at(FileHandle file, void* buffer, size_t size, uint64_t offset);

/// Called before each step of put_in_place() that changes a name, with a
/// word for the step. Tests use it to stop a rewrite between two steps.
using StepHook = void (*)(void* context, const char* step);

/// Gives `new_file` (complete and closed) the name `name` (on Windows not
/// open either: see close_before_replace()), and the previous
/// contents of `name` the name `backup`, replacing an older backup. At no
/// instant is `name` short: it holds the complete previous or the complete
/// new contents, and the previous contents stand under `name` or `backup`
/// throughout. `spare` is a second name of ours that the previous contents
/// may pass through on their way to `backup`. `permissions` are the bits
/// the new file must carry under its name. Returns false with errno set
/// when `name` still holds the previous contents; the caller then removes
/// `new_file` and `spare`.
bool put_in_place(const char* name, const char* new_file, const char* backup, const char* spare,
                  unsigned permissions, StepHook hook, void* context);

}  // namespace tolvane::platform
