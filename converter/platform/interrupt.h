// Files that an interrupted run must not leave behind: the new file of a
// rewrite in progress. For the program's own use; a library caller keeps
// its own signal handling.
#pragma once

namespace tolvane::platform {

/// Number of paths that can be registered at once.
/// Two for the run's own rewrite, two for each of up to 256 workers.
constexpr int kInterruptSlots = 2 + 2 * 256;

/// From now on an interrupt (SIGINT, SIGTERM, SIGHUP; on Windows a console
/// control event) removes every registered file and then ends the program
/// as that interrupt ends it when nothing catches it.
void remove_files_on_interrupt();

/// Registers `path` in `slot` (0 to kInterruptSlots - 1) for removal on an
/// interrupt, or frees the slot when `path` is nullptr. The string must stay
/// as it is until the slot is freed or registered anew.
void remove_on_interrupt(int slot, const char* path);

}  // namespace tolvane::platform
