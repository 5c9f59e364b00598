// Windows side of viewed input: none. Files are read plainly, which is what
// the readers do wherever a view is refused.
#include "platform/input_view.h"

namespace tolvane::platform {

void allow_input_views() {}

bool view_file(FileHandle, uint64_t, uint64_t, InputView* view) {
  *view = InputView();
  return false;
}

int view_fault() { return 0; }

bool view_bytes_held(const InputView& view, size_t* held) {
  *held = view.size;
  return true;
}

void release_viewed(const InputView&, const uint8_t*, const uint8_t*) {}

void end_view(InputView* view) { *view = InputView(); }

}  // namespace tolvane::platform
