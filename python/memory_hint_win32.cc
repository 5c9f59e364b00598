#include "memory_hint.h"

namespace tolvane::python {

// Large pages on Windows need a privilege that ordinary users lack.
void prefer_large_pages(void*, size_t) {}

}  // namespace tolvane::python
