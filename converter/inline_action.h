// What a run scanner writes for a character with a rule, kept per character
// by the rule index.
#pragma once

#include <cstdint>

namespace tolvane {
namespace one_pass {

/// What a run scanner writes for a character with a rule inside a run of
/// double-byte characters (behind one, with no comma pending): the
/// replacement with the spaces the shaping puts beside it under one spacing
/// setting. Worked out once when the rules are loaded, so that a hit costs a
/// table load and a store instead of tests of the rule.
struct InlineAction {
  uint8_t bytes[14];      // what goes out; bytes past `length` are zero
  uint8_t length;         // of bytes; zero where the run may not apply it
  uint8_t ends_in_ascii;  // 1: it holds only where the character behind goes on
};
static_assert(sizeof(InlineAction) == 16, "one 16-byte store writes an action");

}  // namespace one_pass
}  // namespace tolvane
