// A worker thread's own table of open files, where the system has one per
// thread: opening and closing files then never waits on another thread's.
#pragma once

namespace tolvane::platform {

/// Gives the calling thread a table of open files of its own, a copy of the
/// process's table as it stands now; files it opens from then on are seen
/// by no other thread. Call it before the thread opens anything, and only
/// while no other thread holds a file open that a lock or a pipe end makes
/// matter: the copy keeps every open file of the moment open until the
/// thread ends. False where the system shares one table between all threads
/// (nothing changes then).
bool use_own_descriptor_table();

}  // namespace tolvane::platform
