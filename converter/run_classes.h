// Which bytes and characters the run loops of the one pass copy as they
// stand, as plain tests: the plain scanner uses them as they are, the wide
// scanners compute the same lane by lane.
#pragma once

#include <cstdint>

#include "conversion_rule.h"
#include "inline_action.h"
#include "sjis.h"

// The pass's steps are small functions of one object that must melt into
// the loop that calls them, so that the state stays in registers.
#if defined(__GNUC__)
#define TOLVANE_STEP inline __attribute__((always_inline))
#else
#define TOLVANE_STEP inline
#endif

namespace tolvane {
namespace one_pass {

// A byte that may stand inside a run of ASCII after its first byte: the
// first byte settled the comma and the space before it, and behind ASCII a
// hyphen is only a hyphen. A comma may need a space behind it, and a line
// end ends the piece.
inline bool continues_ascii_run(uint8_t b) { return b < 0x80 && b != ',' && b != '\r' && b != '\n'; }

// The same for a byte followed by `next`, as the scanners take it: a comma
// with a space behind it needs no space either, so it goes on too.
inline bool continues_ascii_run(uint8_t b, uint8_t next) {
  return continues_ascii_run(b) | ((b == ',') & (next == ' '));
}

// In row 2, the hiragana from this trail byte on; the full-width letters
// and digits all lie below it.
constexpr uint8_t kHiraganaTrail = 0x9B;
constexpr bool letters_lie_below_hiragana() {
  for (unsigned t = kHiraganaTrail; t < 0x100; ++t) {
    if (sjis::full_width_to_ascii(static_cast<uint8_t>(t)) != 0) return false;
  }
  return true;
}
static_assert(letters_lie_below_hiragana(), "row 2 as the run scanners take it");

// A double-byte character that, behind another double-byte character with
// no comma pending, every stage passes on as it is, rules aside: a lead byte
// of all three stages, a trail byte that is no line-end byte, and none of
// the characters the later stages look at there (the sound marks, which
// merge into a kana before them, and the full-width minus, a long-vowel mark
// behind a katakana) nor the full-width letters and digits. The wide
// scanners compute exactly this, lane by lane.
//
// Written with & and | on truth values: which way each test goes depends on
// the text, and jumps that the processor mispredicts cost more than the
// tests.
inline bool is_run_pair(uint8_t lead, uint8_t trail) {
  bool row1 = lead == sjis::kSymbolLead;
  bool row2 = lead == sjis::kFullWidthLatinLead;
  bool mark = (trail == sjis::kVoicedMarkTrail) | (trail == sjis::kSemiVoicedMarkTrail) |
              (trail == sjis::kFullWidthMinusTrail);
  return sjis::is_lead_byte(lead) & (trail >= 0x40) & !(row2 & (trail < kHiraganaTrail)) &
         !(row1 & mark);
}

// A double-byte character that, where the state is neutral, every stage
// passes on as it is, rules aside (the first of a run may follow ASCII,
// where the long-vowel mark becomes a hyphen): kanji, kana, and all but
// rows 1 and the letters and digits of row 2.
inline bool is_plain_pair(uint8_t lead, uint8_t trail) {
  return (lead != sjis::kSymbolLead) & is_run_pair(lead, trail);
}


// Kept by the rule index for each character a rule names, so that the run
// loop never walks a replacement to learn it.
// What a replacement holds, as the run loop treats it.
enum ReplacementKind {
  kPlainPairs,  // nothing but characters that continue a run (at least one)
  kAscii,       // ASCII bytes only, or nothing
  kMixed,       // ASCII and double-byte characters that the stages cut alike
  kUncut,       // a byte that the stages would cut differently
};

inline ReplacementKind kind_of(const ConversionRule& rule) {
  const uint8_t* r = rule.replacement;
  unsigned length = rule.replacement_length;
  bool pairs_only = length > 0;
  bool ascii_only = true;
  for (unsigned i = 0; i < length; ++i) {
    if (r[i] < 0x80) {
      pairs_only = false;
      continue;
    }
    if (!sjis::is_lead_byte(r[i]) || i + 1 == length) return kUncut;
    ascii_only = false;
    if (!is_run_pair(r[i], r[i + 1])) pairs_only = false;
    ++i;
  }
  return pairs_only ? kPlainPairs : ascii_only ? kAscii : kMixed;
}

// How a scanner may apply a replacement inside a run of double-byte
// characters, with no step out of its block: the length of what it writes
// (low bits) and whether a space goes before it and before the character
// behind it; zero where it may not. Behind a double-byte character with no
// comma pending, such a replacement comes out as it stands, a space before
// a first letter or digit and behind a last one aside; behind ASCII (in a
// row of such replacements) it comes out as it stands.
constexpr uint8_t kInlineLength = 0x0F;
// A hyphen first: behind a katakana it would become the long-vowel mark,
// so the form holds only behind ASCII.
constexpr uint8_t kInlineBehindAsciiOnly = 0x10;
constexpr uint8_t kInlineAlnumFirst = 0x20;
constexpr uint8_t kInlineAlnumLast = 0x40;
// It ends in a character that continues the run: whatever follows goes on
// as behind any other.
constexpr uint8_t kInlineEndsInPair = 0x80;

inline bool is_ascii_alnum(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// A replacement of 1-15 bytes qualifies when the shaping, the merge and the
// long-vowel repair leave it as it stands: characters that continue a run,
// and ASCII with no comma (a space behind it depends on the next byte), no
// line end, no letter or digit beside a double-byte character (a space
// between) and no hyphen behind one (the long-vowel mark behind a
// katakana). Where it ends in ASCII, its next character must be one that
// the shaping passes on behind ASCII too; the scanners check that
// themselves.
inline uint8_t inline_form_of(const ConversionRule& rule) {
  const uint8_t* r = rule.replacement;
  unsigned length = rule.replacement_length;
  if (length == 0 || length > kInlineLength) return 0;
  enum Unit { kNothing, kLetter, kOtherAscii, kPair } last = kNothing;
  for (unsigned i = 0; i < length;) {
    uint8_t b = r[i];
    Unit unit;
    if (b < 0x80) {
      if (b == ',' || b == '\r' || b == '\n' || (b == '-' && last == kPair)) return 0;
      unit = is_ascii_alnum(b) ? kLetter : kOtherAscii;
      ++i;
    } else {
      if (i + 1 == length || !sjis::is_lead_byte(b) || !is_run_pair(b, r[i + 1])) return 0;
      unit = kPair;
      i += 2;
    }
    if ((last == kLetter && unit == kPair) || (last == kPair && unit == kLetter)) return 0;
    last = unit;
  }
  return static_cast<uint8_t>(length | (r[0] == '-' ? kInlineBehindAsciiOnly : 0) |
                              (is_ascii_alnum(r[0]) ? kInlineAlnumFirst : 0) |
                              (last == kLetter ? kInlineAlnumLast : 0) |
                              (last == kPair ? kInlineEndsInPair : 0));
}

// The action of a rule of inline form `form` for one spacing setting.
inline InlineAction inline_action_of_form(const ConversionRule& rule, uint8_t form, bool ascii_space) {
  InlineAction action{};
  if (form == 0) return action;
  unsigned before = ascii_space && (form & kInlineAlnumFirst) != 0;
  unsigned after = ascii_space && (form & kInlineAlnumLast) != 0;
  unsigned length = form & kInlineLength;
  // The rare longer ones leave the scanner, which then does the same.
  if (before + length + after > sizeof action.bytes) return action;
  unsigned at = 0;
  if (before != 0) action.bytes[at++] = ' ';
  for (unsigned i = 0; i < length; ++i) action.bytes[at++] = rule.replacement[i];
  if (after != 0) action.bytes[at++] = ' ';
  action.length = static_cast<uint8_t>(at);
  action.ends_in_ascii = (form & kInlineEndsInPair) == 0;
  return action;
}

// The action of `rule` for one spacing setting.
inline InlineAction inline_action_of(const ConversionRule& rule, bool ascii_space) {
  uint8_t form = inline_form_of(rule);
  if ((form & kInlineBehindAsciiOnly) != 0) return InlineAction{};
  return inline_action_of_form(rule, form, ascii_space);
}

// The action of a rule whose replacement begins with a hyphen, where the
// character before is no katakana: the hyphen then stays a hyphen, as it
// does behind ASCII (length zero for any other rule).
inline InlineAction hyphen_action_of(const ConversionRule& rule, bool ascii_space) {
  uint8_t form = inline_form_of(rule);
  if ((form & kInlineBehindAsciiOnly) == 0) return InlineAction{};
  return inline_action_of_form(rule, form, ascii_space);
}

// Behind a replacement applied in the run, the character that goes on with
// it: one that continues a run, has no rule of its own, and is not the
// long-vowel mark (behind a letter or digit meant as a hyphen).
inline bool continues_behind_inline(uint8_t lead, uint8_t trail, bool has_rule) {
  return is_run_pair(lead, trail) & !has_rule &
         !((lead == sjis::kSymbolLead) & (trail == sjis::kLongVowelTrail));
}

}  // namespace one_pass
}  // namespace tolvane
