// A hint to the system about the large buffers the module fills.
#pragma once

#include <cstddef>

namespace tolvane::python {

/// Asks the system to back the whole pages within [data, data + size) with
/// large pages where it can: a converted text of many megabytes is written
/// once, front to back, into fresh memory, and taking that memory a small
/// page at a time costs as much as a sixth of the conversion. Only a hint:
/// it does nothing where the system has no such pages.
void prefer_large_pages(void* data, size_t size);

}  // namespace tolvane::python
