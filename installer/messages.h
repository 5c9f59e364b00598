// Every text the installer prints, as Shift-JIS byte strings (see messages.inc).
#pragma once

namespace tolvinst::msg {

#define MESSAGE(name, bytes, readable) inline constexpr char name[] = bytes;
#include "messages.inc"
#undef MESSAGE

}  // namespace tolvinst::msg
