// POSIX side of the interrupt cleanup: signal handlers that unlink.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

#include "platform/interrupt.h"

namespace tolvane::platform {

namespace {

std::atomic<const char*> slots[kInterruptSlots];

extern "C" void on_interrupt(int signal_number) {
  for (auto& slot : slots) {
    if (const char* path = slot.load()) ::unlink(path);
  }
  // Ended by the signal itself, so that the parent sees what it sent.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

void remove_files_on_interrupt() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal that the parent set to be ignored stays ignored (nohup).
    struct sigaction before {};
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

void remove_on_interrupt(int slot, const char* path) { slots[slot].store(path); }

}  // namespace tolvane::platform
