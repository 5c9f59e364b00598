// POSIX side of the per-thread table of open files: Linux can unshare the
// table of one thread; other systems keep one table per process.
#ifdef __linux__
#include <sched.h>
#endif

#include "platform/descriptor_table.h"

namespace tolvane::platform {

bool use_own_descriptor_table() {
#ifdef __linux__
  // Every open and close takes the lock of the table it changes; threads
  // that rewrite many small files at once otherwise spend their time
  // waiting for it. A refusal (a sandbox that forbids the call) only
  // costs that time.
  return ::unshare(CLONE_FILES) == 0;
#else
  return false;
#endif
}

}  // namespace tolvane::platform
