// Every text the installer prints, in both forms (see messages.inc): the Shift-JIS
// bytes, written where the system's set is not UTF-8, and the UTF-8 text.
#pragma once

#include "message.h"

namespace tolvinst::msg {

#define MESSAGE(name, bytes, readable) inline constexpr tolvane::Message name = {bytes, readable};
#include "messages.inc"
#undef MESSAGE

}  // namespace tolvinst::msg
