// Reading a large regular file through read-only views of the page cache
// instead of copying it into a buffer. A view that meets an I/O error or a
// file cut short by another process would fault on access; such faults are
// caught and turned into a read error of the view.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"

namespace tolvane::platform {

/// Lets readers map files from now on, and catches the faults of their
/// views. For the program's own use: a library caller that never calls it
/// keeps plain reads and its own signal handling. Where the system cannot
/// map files (Windows here), reading stays as it is.
void allow_mapped_input();

/// Views that may be live at once: one for each block in flight of up to 256
/// workers (two each), and a few to spare.
constexpr int kMappedWindowSlots = 1 + 2 * 256 + 7;

/// A read-only view of part of a file.
struct MappedWindow {
  const uint8_t* data = nullptr;  // the byte at the offset asked for
  size_t size = 0;                // the bytes viewed from there
  void* base = nullptr;           // the whole mapping, from a page start
  size_t length = 0;
  int slot = -1;
};

/// True when `file` may be read through views: mapping is allowed and the
/// file is a regular one of `at_least` bytes or more (at_least > 0). Gives
/// the file's size; the position is not looked at.
bool mappable_file(FileHandle file, uint64_t at_least, uint64_t* size);

/// The file's current position. Returns false with errno set.
bool file_position(FileHandle file, uint64_t* position);

/// Sets the file's position. Returns false with errno set.
bool seek_file(FileHandle file, uint64_t position);

/// Views `size` bytes of `file` from `offset`. Nothing is read yet: see
/// bring_in(). False when the system refuses (the caller then reads the
/// bytes plainly).
bool map_window(FileHandle file, uint64_t offset, size_t size, MappedWindow* window);

/// Brings the `size` bytes of the view at `at` into memory, so that reading
/// them cannot fault. False when a byte of them cannot be had (the file was
/// cut short, an I/O error) or the system cannot bring them in ahead: the
/// caller then reads them plainly and meets what a read meets.
bool bring_in(const MappedWindow& window, const uint8_t* at, size_t size);

/// The errno of a fault met in the view since it was made (EIO; its bytes
/// then read as zeros), or 0.
int window_fault(const MappedWindow& window);

/// Ends the view (nothing when there is none). Returns window_fault().
int unmap_window(MappedWindow* window);

}  // namespace tolvane::platform
