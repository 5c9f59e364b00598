// How the block step of the one pass applies a rule inside its lanes: the
// bytes that go out in the rule's lane and its trail byte's, and what the
// unit is for what goes before it and what stands behind it. Worked out
// once for each character a rule names, so that the block step applies a
// rule with a few loads and no jump on what the rule is.
#pragma once

#include <cstdint>

#include "conversion_rule.h"

namespace tolvane {
namespace one_pass {

/// The bits of BlockForm::flags: a lane of the block takes the rule as one
/// unit of one byte (kFormSingle: a byte of ASCII, or a word whose first
/// unit is one), as one double-byte character (no bit), or as a word (more
/// than one unit, kFormWord) whose last unit leaves behind it a letter or
/// digit, a double-byte character, a katakana, a kana that takes the
/// voiced mark, or one that takes the semi-voiced mark.
constexpr uint8_t kFormSingle = 1;
constexpr uint8_t kFormWord = 2;
constexpr uint8_t kFormAlnumLast = 4;
constexpr uint8_t kFormDoubleByteLast = 8;
constexpr uint8_t kFormKatakanaLast = 16;
constexpr uint8_t kFormVoicedLast = 32;
constexpr uint8_t kFormSemiVoicedLast = 64;

struct BlockForm {
  uint8_t applies;      // 0 where the block step leaves the rule to the pass
  uint8_t flags;        // the bits above
  uint8_t lane[2];      // the bytes in the rule's lane (the first of one byte alone)
  uint8_t trail[4];     // a word's bytes 2-5, in its trail byte's lane
  uint8_t trail_count;  // how many of those it has
  uint8_t length;       // the replacement's length
};

/// The form of `rule`. A replacement of more than one unit is a word only
/// where the pass would write it as it stands whatever the state before:
/// no comma and no line end in it, no letter or digit next to a double-byte
/// character, no hyphen or minus behind a double-byte character, no sound
/// mark behind a kana that takes it; and a first unit that the state before
/// leaves as it is (no comma, hyphen, sound mark, long-vowel mark or
/// minus). Behind that first unit the state is its own, so the rest comes
/// out the same every time.
BlockForm block_form_of(const ConversionRule& rule);

}  // namespace one_pass
}  // namespace tolvane
