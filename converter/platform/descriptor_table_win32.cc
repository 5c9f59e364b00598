// Windows side of the per-thread table of open files: a process has one
// table of handles for all its threads.
#include "platform/descriptor_table.h"

namespace tolvane::platform {

bool use_own_descriptor_table() { return false; }

}  // namespace tolvane::platform
