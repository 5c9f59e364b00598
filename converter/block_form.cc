#include "block_form.h"

#include "sjis.h"
#include "voicing_merge.h"

namespace tolvane {
namespace one_pass {

namespace {

bool is_alnum(uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
bool is_line_end(uint8_t b) { return b == '\r' || b == '\n'; }
bool takes_a_mark(unsigned code) { return takes_voiced_mark(code) || takes_semi_voiced_mark(code); }

// The flags of a word, or 0 where r is none.
uint8_t word_flags(const uint8_t* r, unsigned length) {
  const unsigned voiced = sjis::code_of(sjis::kSymbolLead, sjis::kVoicedMarkTrail);
  const unsigned semi_voiced = sjis::code_of(sjis::kSymbolLead, sjis::kSemiVoicedMarkTrail);
  unsigned before = 0;  // the last unit's code, where it has two bytes
  bool alnum = false;   // the last unit is a letter or digit
  for (unsigned i = 0; i < length;) {
    uint8_t b = r[i];
    if (b < 0x80) {
      if (b == ',' || is_line_end(b)) return 0;
      if (before != 0 ? (is_alnum(b) || b == '-') : (i == 0 && b == '-')) return 0;
      alnum = is_alnum(b);
      before = 0;
      ++i;
      continue;
    }
    if (!sjis::is_lead_byte(b) || i + 1 == length || is_line_end(r[i + 1]) || alnum) return 0;
    unsigned code = sjis::code_of(b, r[i + 1]);
    bool mark = code == voiced || code == semi_voiced;
    if (i == 0 && (mark || code == sjis::kLongVowel || code == sjis::kFullWidthMinus)) return 0;
    if (mark && takes_a_mark(before)) return 0;
    if (code == sjis::kFullWidthMinus && sjis::is_katakana(before)) return 0;
    before = code;
    i += 2;
  }
  uint8_t flags = kFormWord | (r[0] < 0x80 ? kFormSingle : 0);
  if (before == 0) return static_cast<uint8_t>(flags | (alnum ? kFormAlnumLast : 0));
  return static_cast<uint8_t>(flags | kFormDoubleByteLast | (sjis::is_katakana(before) ? kFormKatakanaLast : 0) |
                              (takes_voiced_mark(before) ? kFormVoicedLast : 0) |
                              (takes_semi_voiced_mark(before) ? kFormSemiVoicedLast : 0));
}

}  // namespace

BlockForm block_form_of(const ConversionRule& rule) {
  const uint8_t* r = rule.replacement;
  unsigned length = rule.replacement_length;
  BlockForm form{};
  form.length = static_cast<uint8_t>(length);
  if (length == 0) return form;
  form.lane[0] = r[0];
  form.lane[1] = length > 1 ? r[1] : 0;
  if (length == 1) {
    // One byte of ASCII; a line end would begin a line the reading never cut.
    form.applies = r[0] < 0x80 && !is_line_end(r[0]);
    form.flags = kFormSingle;
    return form;
  }
  if (length == 2 && sjis::is_lead_byte(r[0])) {
    // One double-byte character, whatever it is: the block sorts it as it
    // sorts the text's own.
    form.applies = !is_line_end(r[1]);
    return form;
  }
  form.flags = word_flags(r, length);
  form.applies = form.flags != 0;
  for (unsigned i = 2; i < 6 && i < length; ++i) form.trail[i - 2] = r[i];
  form.trail_count = static_cast<uint8_t>(length > 6 ? 4 : length - 2);
  return form;
}

}  // namespace one_pass
}  // namespace tolvane
