// Windows side of the interrupt cleanup: a console control handler, which
// the system runs on a thread of its own.
#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"

namespace tolvane::platform {

namespace {

std::atomic<const char*> slots[kInterruptSlots];

BOOL WINAPI on_control_event(DWORD event) {
  (void)event;
  // The new file is open for writing, shared for deletion: it goes when the
  // process closes it on its way out.
  for (auto& slot : slots) {
    if (const char* path = slot.load()) DeleteFileA(path);
  }
  ExitProcess(STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

void remove_files_on_interrupt() { SetConsoleCtrlHandler(on_control_event, TRUE); }

void remove_on_interrupt(int slot, const char* path) { slots[slot].store(path); }

}  // namespace tolvane::platform
