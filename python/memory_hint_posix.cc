/*
 * Rounds a buffer inward to whole pages and advises the kernel to back them with huge pages; it
 * does nothing for small buffers.
 */
#include "memory_hint.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tolvane::python {

void prefer_large_pages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr size_t kWorthIt = 4 << 20;
  if (size < kWorthIt) return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // madvise needs a page-aligned start: with 4096-byte pages, 0x1234 rounds up to 0x2000.
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  // A refusal changes nothing but the speed.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace tolvane::python
