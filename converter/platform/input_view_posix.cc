// POSIX side of viewed input: mmap, and a SIGBUS handler for the faults a
// view can meet (an I/O error, or the file cut short by another process
// while it is viewed).
#include <errno.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/input_view.h"

namespace tolvane::platform {

namespace {

std::atomic<bool> views_allowed{false};

// The live view, for the fault handler: where the whole mapping begins and
// ends, 0 while there is none; `fault_met` is set by the handler.
std::atomic<bool> view_taken{false};
std::atomic<uintptr_t> view_begin{0};
std::atomic<uintptr_t> view_end{0};
std::atomic<int> fault_met{0};

struct sigaction before_ours;

// Asked once before any view is made, so that the handler never calls
// sysconf itself.
uintptr_t page_size() {
  static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

extern "C" void on_bus_error(int signal_number, siginfo_t* info, void* context) {
  auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  uintptr_t begin = view_begin.load();
  uintptr_t end = view_end.load();
  if (begin != 0 && address >= begin && address < end) {
    // A zero page over the one that faulted, so that the access goes on;
    // the pages before it still hold the file's bytes, which the reader
    // may convert again up to where the file now ends.
    uintptr_t page = address - address % page_size();
    void* at = ::mmap(reinterpret_cast<void*>(page), page_size(), PROT_READ,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (at != MAP_FAILED) {
      fault_met.store(EIO);
      return;
    }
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

}  // namespace

void allow_input_views() {
  static bool done = false;
  if (done) return;
  done = true;
  page_size();
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, &before_ours) != 0) return;
  views_allowed.store(true);
}

bool view_file(FileHandle file, uint64_t offset, uint64_t at_least, InputView* view) {
  *view = InputView();
  if (!views_allowed.load()) return false;
  struct stat st;
  if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto file_size = static_cast<uint64_t>(st.st_size);
  if (file_size < offset || file_size - offset < at_least || at_least == 0) return false;
  if (file_size - offset > SIZE_MAX / 2) return false;
  bool free = false;
  if (!view_taken.compare_exchange_strong(free, true)) return false;
  uint64_t start = offset - offset % page_size();
  auto length = static_cast<size_t>(file_size - start);
  void* base = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file, static_cast<off_t>(start));
  if (base == MAP_FAILED) {
    view_taken.store(false);
    return false;
  }
  // Small pages: a large one is let go only as a whole, and the view would
  // hold megabytes at a time in the program's memory.
  ::madvise(base, length, MADV_NOHUGEPAGE);
  fault_met.store(0);
  view_end.store(reinterpret_cast<uintptr_t>(base) + length);
  view_begin.store(reinterpret_cast<uintptr_t>(base));
  view->base = base;
  view->length = length;
  view->data = static_cast<const uint8_t*>(base) + (offset - start);
  view->size = static_cast<size_t>(file_size - offset);
  view->file = file;
  view->offset = offset;
  return true;
}

int view_fault() { return fault_met.load(); }

bool view_bytes_held(const InputView& view, size_t* held) {
  struct stat st;
  if (::fstat(view.file, &st) != 0) return false;
  auto size = static_cast<uint64_t>(st.st_size);
  uint64_t left = size > view.offset ? size - view.offset : 0;
  *held = left < view.size ? static_cast<size_t>(left) : view.size;
  return true;
}

void release_viewed(const InputView& view, const uint8_t* from, const uint8_t* before) {
  auto begin = reinterpret_cast<uintptr_t>(from);
  auto end = reinterpret_cast<uintptr_t>(before);
  begin -= begin % page_size();
  end -= end % page_size();
  if (begin < reinterpret_cast<uintptr_t>(view.base)) begin = reinterpret_cast<uintptr_t>(view.base);
  // Only a hint: pages kept in memory are no fault.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

void end_view(InputView* view) {
  if (view->base == nullptr) return;
  view_begin.store(0);
  view_end.store(0);
  ::munmap(view->base, view->length);
  view_taken.store(false);
  *view = InputView();
}

}  // namespace tolvane::platform
