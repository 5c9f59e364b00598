// Windows side of mapped input: files are always read plainly here.
#include <errno.h>
#include <io.h>
#include <stdio.h>

#include "platform/mapped_input.h"

namespace tolvane::platform {

// Mapping is refused at every step here, while the two position calls do real work through the C
// runtime's 64-bit seek.
void allow_mapped_input() {}

bool mappable_file(FileHandle, uint64_t, uint64_t*) { return false; }

bool file_position(FileHandle file, uint64_t* position) {
  __int64 at = _lseeki64(file, 0, SEEK_CUR);
  // A failed seek returns -1; `*position` then keeps its old value.
  if (at < 0) return false;
  *position = static_cast<uint64_t>(at);
  return true;
}

bool seek_file(FileHandle file, uint64_t position) {
  return _lseeki64(file, static_cast<__int64>(position), SEEK_SET) >= 0;
}

bool map_window(FileHandle, uint64_t, size_t, MappedWindow*) {
  errno = ENOSYS;
  return false;
}

bool bring_in(const MappedWindow&, const uint8_t*, size_t) { return false; }

int window_fault(const MappedWindow&) { return 0; }

// Nothing was mapped, so resetting the window is the whole job, and 0 reports no fault.
int unmap_window(MappedWindow* window) {
  *window = MappedWindow();
  return 0;
}

}  // namespace tolvane::platform
