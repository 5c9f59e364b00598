// Reading a large regular file through a read-only view of the file cache
// instead of copying it into a buffer first: the pass then reads the bytes
// where they stand, and the copy, a fifth of a run on kanji text, is saved.
// Reading a view can fault where a read would fail or end (an I/O error,
// the file cut short by another process meanwhile); such a fault is caught,
// and the reader asks the file how long it is now.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"

namespace tolvane::platform {

/// Lets input be viewed from now on, and catches the faults of views. For
/// the program's own use: a library caller that never calls it keeps plain
/// reads and its own signal handling. Where the system has no views
/// (Windows here), reading stays as it is.
void allow_input_views();

/// A read-only view of a file from some offset to its end.
struct InputView {
  const uint8_t* data = nullptr;  // the byte at the offset asked for
  size_t size = 0;                // the bytes viewed from there
  void* base = nullptr;           // the whole mapping, from a page start
  size_t length = 0;
  FileHandle file = kNoFile;
  uint64_t offset = 0;  // of `data` in the file
};

/// Views `file` from `offset` to its end, when views are allowed, no other
/// view is live, and the file is a regular one with at least `at_least`
/// bytes from there (at_least > 0). Nothing is read yet. False when not
/// (the caller reads plainly).
bool view_file(FileHandle file, uint64_t offset, uint64_t at_least, InputView* view);

/// The errno of a fault met in the live view since it was made (EIO), or 0.
/// The page that faulted, and any other that does, then reads as zeros.
int view_fault();

/// How many of the view's bytes the file still holds (fewer than its size
/// when another writer has cut it short since). False with errno set.
bool view_bytes_held(const InputView& view, size_t* held);

/// Lets the system take the view's pages from the one holding `from` to the
/// one holding `before`, that one not, out of the program's memory; read
/// again, they come back from the file cache.
void release_viewed(const InputView& view, const uint8_t* from, const uint8_t* before);

/// Ends the view (nothing when there is none).
void end_view(InputView* view);

}  // namespace tolvane::platform
