// Every text the converter prints, as Shift-JIS byte strings (see messages.inc).
#pragma once

namespace tolvane::msg {

#define MESSAGE(name, bytes, readable) inline constexpr char name[] = bytes;
#include "messages.inc"
#undef MESSAGE

}  // namespace tolvane::msg
