// Windows only: the errno value that stands for a failed Win32 call.
#pragma once

namespace tolvane::platform {

/// The errno value for a Win32 error code (GetLastError()), as the C runtime
/// would set it for the same failure.
int errno_for(unsigned long error);

}  // namespace tolvane::platform
