// POSIX side of mapped input: mmap, pages brought in ahead with
// MADV_POPULATE_READ where the system has it (Linux 5.14 on), and a SIGBUS
// handler for the faults that can still happen after that (the file cut
// short by another process in the meantime).
#include <errno.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/mapped_input.h"

// The value is the kernel's; older headers lack the name.
#if defined(__linux__) && !defined(MADV_POPULATE_READ)
#define MADV_POPULATE_READ 22
#endif

namespace tolvane::platform {

namespace {

// Mapping stays off until the program asks for it, and goes off for good
// where the system cannot bring a view in ahead: a view whose pages are
// found missing only on access would fault in the middle of the text.
std::atomic<bool> mapping_on{false};

// The live views, for the fault handler: begin and end addresses of the
// whole mapping, 0 when the slot is free; `fault` is set by the handler.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<int> fault{0};
};
Slot slots[kMappedWindowSlots];

struct sigaction before_ours;

extern "C" void on_bus_error(int signal_number, siginfo_t* info, void* context) {
  auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Slot& s : slots) {
    uintptr_t begin = s.begin.load();
    if (begin == 0 || address < begin || address >= s.end.load()) continue;
    // Zero pages over the whole view: the access that faulted, and any
    // after it, read zeros, and the reader reports the view as failed.
    void* at = ::mmap(reinterpret_cast<void*>(begin), s.end.load() - begin, PROT_READ,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (at == MAP_FAILED) break;
    s.fault.store(EIO);
    return;
  }
  // Not one of ours: whoever handled it before, or the default action.
  if ((before_ours.sa_flags & SA_SIGINFO) != 0 && before_ours.sa_sigaction != nullptr) {
    before_ours.sa_sigaction(signal_number, info, context);
    return;
  }
  if ((before_ours.sa_flags & SA_SIGINFO) == 0 && before_ours.sa_handler != SIG_DFL &&
      before_ours.sa_handler != SIG_IGN) {
    before_ours.sa_handler(signal_number);
    return;
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

uint64_t page_size() {
  static const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

}  // namespace

void allow_mapped_input() {
  static bool done = false;
  if (done) return;
  done = true;
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, &before_ours) != 0) return;
  mapping_on.store(true);
}

bool mappable_file(FileHandle file, uint64_t at_least, uint64_t* size) {
  if (!mapping_on.load()) return false;
  struct stat st;
  if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<uint64_t>(st.st_size) < at_least) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool file_position(FileHandle file, uint64_t* position) {
  off_t at = ::lseek(file, 0, SEEK_CUR);
  if (at < 0) return false;
  *position = static_cast<uint64_t>(at);
  return true;
}

bool seek_file(FileHandle file, uint64_t position) {
  return ::lseek(file, static_cast<off_t>(position), SEEK_SET) >= 0;
}

bool map_window(FileHandle file, uint64_t offset, size_t size, MappedWindow* window) {
  *window = MappedWindow();
  if (size == 0 || !mapping_on.load()) return false;
  uint64_t start = offset - offset % page_size();
  size_t length = static_cast<size_t>(offset - start) + size;
  int slot = -1;
  for (int i = 0; i < kMappedWindowSlots; ++i) {
    bool free = false;
    if (slots[i].taken.compare_exchange_strong(free, true)) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return false;
  void* base = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file, static_cast<off_t>(start));
  if (base == MAP_FAILED) {
    slots[slot].taken.store(false);
    return false;
  }
  Slot& s = slots[slot];
  s.fault.store(0);
  s.end.store(reinterpret_cast<uintptr_t>(base) + length);
  s.begin.store(reinterpret_cast<uintptr_t>(base));
  window->base = base;
  window->length = length;
  window->slot = slot;
  window->data = static_cast<const uint8_t*>(base) + (offset - start);
  window->size = size;
  return true;
}

bool bring_in(const MappedWindow& window, const uint8_t* at, size_t size) {
#ifdef MADV_POPULATE_READ
  (void)window;
  auto begin = reinterpret_cast<uintptr_t>(at);
  uintptr_t aligned = begin - begin % page_size();
  if (::madvise(reinterpret_cast<void*>(aligned), size + (begin - aligned), MADV_POPULATE_READ) == 0) {
    return true;
  }
  // Without it a missing page would fault only when read.
  if (errno == EINVAL || errno == ENOSYS) mapping_on.store(false);
  return false;
#else
  (void)window;
  (void)at;
  (void)size;
  mapping_on.store(false);
  return false;
#endif
}

int window_fault(const MappedWindow& window) {
  return window.slot < 0 ? 0 : slots[window.slot].fault.load();
}

int unmap_window(MappedWindow* window) {
  if (window->slot < 0) return 0;
  Slot& s = slots[window->slot];
  int fault = s.fault.load();
  s.begin.store(0);
  s.end.store(0);
  ::munmap(window->base, window->length);
  s.taken.store(false);
  *window = MappedWindow();
  return fault;
}

}  // namespace tolvane::platform
