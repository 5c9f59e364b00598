// One replacement rule of the definition file, and the list they form.
#pragma once

#include <cstdint>

namespace tolvane {

/// Replaces one double-byte character, or every character with a given lead
/// byte when `source` holds that byte alone.
struct ConversionRule {
  uint8_t source[4];        // one or two bytes and a NUL
  uint8_t replacement[40];  // 0 to 39 bytes and a NUL; empty deletes the character
  ConversionRule* next;     // the following rule in definition-file order, or null
  uint8_t replacement_length;
};

/// The longest replacement a rule may hold.
constexpr unsigned kMaxReplacement = 39;

/// The rules in definition-file order; appending keeps a pointer to the last.
struct RuleList {
  ConversionRule* head = nullptr;
  ConversionRule* tail = nullptr;
};

}  // namespace tolvane
