#include "pipeline.h"

#include "sjis.h"
#include "voicing_merge.h"

namespace tolvane {

namespace {

// How the one pass below sorts the bytes of the input.
enum ByteClass : uint8_t {
  kPlain,      // below 0x80, but none of the following
  kAlnum,      // an ASCII letter or digit
  kComma,
  kHyphen,
  kCr,
  kLf,
  kHalfSpace,  // 0xA0, which widens to two spaces
  kHalfWidth,  // 0xA1-0xDF
  kLead81,     // symbols, the long-vowel mark, the minus, the sound marks
  kLead82,     // full-width letters and digits, hiragana
  kLead,       // any other lead byte of all three stages
  kOddLead,    // 0x80 and 0xFD-0xFF: a lead byte for the mapping only
};

struct ByteClasses {
  ByteClass of[256];
  constexpr ByteClasses() : of() {
    for (int b = 0; b < 256; ++b) {
      ByteClass c = kLead;
      if (b < 0x80) {
        bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        c = alnum ? kAlnum : b == ',' ? kComma : b == '-' ? kHyphen : b == '\r' ? kCr
          : b == '\n' ? kLf : kPlain;
      } else if (sjis::is_mapping_lead(b) && !sjis::is_lead_byte(b)) {
        c = kOddLead;
      } else if (b == 0xA0) {
        c = kHalfSpace;
      } else if (sjis::is_half_width(b)) {
        c = kHalfWidth;
      } else if (b == sjis::kSymbolLead) {
        c = kLead81;
      } else if (b == sjis::kFullWidthLatinLead) {
        c = kLead82;
      }
      of[b] = c;
    }
  }
};
constexpr ByteClasses kClasses;

using sjis::is_katakana;

// A double-byte character that the mapping changes only by a rule, that
// the merge never merges, and that the shaping never corrects: all but row 1
// (symbols and marks) and the full-width letters and digits of row 2. It is
// a plain pair when its second byte is at least the bound for its first:
// one comparison, so that a run of kanji and kana mixed costs no branch for
// telling them apart.
struct PlainTrailBounds {
  uint16_t from[256];
  constexpr PlainTrailBounds() : from() {
    for (int b = 0; b < 256; ++b) {
      ByteClass c = ByteClasses().of[b];
      from[b] = c == kLead ? 0 : c == kLead82 ? 0x9B : 0x100;
    }
  }
};
constexpr PlainTrailBounds kPlainTrail;

bool is_plain_pair(uint8_t lead, uint8_t trail) { return trail >= kPlainTrail.from[lead]; }

enum State { kNeutral, kAfterAlnum, kAfterDoubleByte };

// The three stages in one pass. The mapped line is a run of units, each a
// single byte below 0x80 or a two-byte character whose first byte is a lead
// byte for the merge (0x80 up) and for the shaping (0x81-0x9F, 0xE0-0xFC)
// alike. As long as that holds, the merge and the shaping would cut the line
// into exactly these units, so each unit can be merged and shaped the moment
// it is mapped, and each line feed written goes out as CR LF at once.
// Whatever breaks it (the lead bytes 0x80 and 0xFD-0xFF, which only the
// mapping takes as such; a replacement holding bytes that the stages would
// cut differently) makes the pass give up, and the piece is run through the
// three stages one after the other instead. Returns the end of the output,
// or null for that.
//
// The state lives in locals, not in an object: the output is written
// through a byte pointer, which may alias anything in memory, and members
// would be read back after every byte written.
uint8_t* one_pass(const uint8_t* p, const uint8_t* end, const RuleIndex& rules,
                  const ConverterOptions& options, uint8_t* w) {
  const bool inference = !options.opt_no_inference;
  const bool ascii_space = !options.opt_no_ascii_space;
  const bool comma_space = !options.opt_no_comma_space;
  State state = kNeutral;
  // The shaping looks one byte past a comma; the answer comes with the next
  // byte of the merged line.
  bool comma_pending = false;
  // The merge's character before: the last unit of the mapped line, if it
  // has two bytes.
  unsigned before = 0;
  // The shaping's preceding code lies in the katakana range: the merged
  // line's last unit is a katakana with nothing behind it.
  bool after_katakana = false;

  auto settle_comma = [&](uint8_t next) {
    if (comma_pending) {
      if (next != ' ') *w++ = ' ';
      comma_pending = false;
    }
  };

  // A unit of one byte below 0x80.
  auto single = [&](uint8_t b) {
    settle_comma(b);
    before = 0;
    bool was_after_katakana = after_katakana;
    after_katakana = false;
    switch (kClasses.of[b]) {
      case kAlnum:
        if (state == kAfterDoubleByte && ascii_space) *w++ = ' ';
        *w++ = b;
        state = kAfterAlnum;
        break;
      case kComma:
        *w++ = ',';
        comma_pending = comma_space;
        break;
      case kHyphen:
        if (inference && state == kAfterDoubleByte && was_after_katakana) {
          w[0] = sjis::kSymbolLead;
          w[1] = sjis::kLongVowelTrail;
          w += 2;
        } else {
          *w++ = '-';
          state = kNeutral;
        }
        break;
      case kCr:
        state = kNeutral;
        break;
      case kLf:
        w[0] = '\r';
        w[1] = '\n';
        w += 2;
        state = kNeutral;
        break;
      default:
        *w++ = b;
        state = kNeutral;
        break;
    }
  };

  // A two-byte unit whose first byte is a lead byte for both later stages.
  auto pair = [&](uint8_t lead, uint8_t trail) {
    unsigned code = sjis::code_of(lead, trail);
    unsigned kana = before;
    before = code;
    if (lead == sjis::kSymbolLead) {
      // The merge: the kana before the mark was the last thing written, its
      // second byte last of all; it stays a katakana, and the state stays.
      if (trail == sjis::kVoicedMarkTrail && takes_voiced_mark(kana)) {
        w[-1] = static_cast<uint8_t>(w[-1] + 1);
        return;
      }
      if (trail == sjis::kSemiVoicedMarkTrail && takes_semi_voiced_mark(kana)) {
        w[-1] = static_cast<uint8_t>(w[-1] + 2);
        return;
      }
    }
    settle_comma(lead);
    if (state == kAfterAlnum) {
      if (inference && code == sjis::kLongVowel) {  // ー after ASCII was meant as "-"
        *w++ = '-';
        state = kNeutral;
        after_katakana = false;
        return;
      }
      if (ascii_space) *w++ = ' ';
    } else if (state == kAfterDoubleByte && inference && code == sjis::kFullWidthMinus &&
               after_katakana) {
      w[0] = sjis::kSymbolLead;
      w[1] = sjis::kLongVowelTrail;  // － after a katakana was meant as ー
      w += 2;
      after_katakana = false;
      return;
    }
    w[0] = lead;
    if (trail == '\n') *++w = '\r';  // a lead byte took the line feed along
    w[1] = trail;
    w += 2;
    state = kAfterDoubleByte;
    after_katakana = is_katakana(code);
  };

  while (p < end) {
    uint8_t b = *p;
    ByteClass c = kClasses.of[b];
    if (c <= kAlnum) {
      // A run of letters, digits and other plain bytes goes out as it is;
      // only its first byte can need a space or settle a comma.
      single(b);
      const uint8_t* q = p + 1;
      if (q < end && kClasses.of[*q] <= kAlnum) {
        do {
          *w++ = *q++;
        } while (q < end && kClasses.of[*q] <= kAlnum);
        state = kClasses.of[q[-1]] == kAlnum ? kAfterAlnum : kNeutral;
      }
      p = q;
      continue;
    }
    if (c < kHalfSpace) {
      single(b);
      ++p;
      continue;
    }
    if (c == kHalfSpace) {
      single(' ');
      single(' ');
      ++p;
      continue;
    }
    if (c == kHalfWidth) {
      const uint8_t* wide = half_width_kana_table[b - 0xA0];
      pair(wide[0], wide[1]);
      ++p;
      continue;
    }
    if (c == kOddLead) return nullptr;
    if (p + 1 == end) {
      // The first byte of a character the end of the piece cut off: every
      // stage passes it on, and the shaping puts the space before it that
      // it would put before the whole character.
      settle_comma(b);
      if (state == kAfterAlnum && ascii_space) *w++ = ' ';
      *w++ = b;
      return w;
    }
    uint8_t t = p[1];
    if (is_plain_pair(b, t) && !rules.has_rule(b, t)) {
      // A run of double-byte characters that nothing maps and nothing
      // merges into or shapes (kanji, hiragana, katakana) goes out as it is;
      // only the first can need a space or settle a comma.
      settle_comma(b);
      if (state == kAfterAlnum && ascii_space) *w++ = ' ';
      const uint8_t* q = p;
      do {
        w[0] = q[0];
        if (q[1] == '\n') *++w = '\r';
        w[1] = q[1];
        w += 2;
        q += 2;
      } while (q + 1 < end && is_plain_pair(q[0], q[1]) && !rules.has_rule(q[0], q[1]));
      before = sjis::code_of(q[-2], q[-1]);
      state = kAfterDoubleByte;
      after_katakana = is_katakana(before);
      p = q;
      continue;
    }
    p += 2;
    if (c == kLead82) {
      if (uint8_t ascii = sjis::full_width_to_ascii(t)) {
        single(ascii);
        continue;
      }
    }
    const ConversionRule* rule = rules.find(b, t);
    if (rule == nullptr) {
      pair(b, t);
      continue;
    }
    const uint8_t* r = rule->replacement;
    const uint8_t* r_end = r + rule->replacement_length;
    while (r < r_end) {
      uint8_t rb = *r;
      if (rb < 0x80) {
        single(rb);
        ++r;
        continue;
      }
      if (!sjis::is_lead_byte(rb) || r + 1 == r_end) return nullptr;
      pair(rb, r[1]);
      r += 2;
    }
  }
  // A comma that ends the piece has no space behind it, so it gets one.
  if (comma_pending) *w++ = ' ';
  return w;
}

}  // namespace

uint8_t* convert_piece(const uint8_t* piece, size_t size, const RuleIndex& rules,
                       const ConverterOptions& options, uint8_t* work, uint8_t* out) {
  if (uint8_t* end = one_pass(piece, piece + size, rules, options, out)) return end;
  size_t mapped = map_line(piece, size, rules, work);
  mapped = merge_voicing_marks(work, mapped);
  uint8_t* end = write_shaped_line(work, mapped, options, out);
  // Each line feed as CR LF, moving the bytes behind it back.
  size_t lfs = 0;
  for (const uint8_t* p = out; p < end; ++p) lfs += *p == '\n';
  uint8_t* from = end;
  uint8_t* to = end + lfs;
  while (from != to) {
    uint8_t b = *--from;
    *--to = b;
    if (b == '\n') *--to = '\r';
  }
  return end + lfs;
}

void convert_stream(TextReader& in, TextWriter& out, const RuleIndex& rules,
                    const ConverterOptions& options, uint8_t* work) {
  uint8_t* piece;
  size_t size;
  while (!out.failed() && in.next_piece(&piece, &size)) {
    // The text goes straight into the output stream's buffer.
    uint8_t* converted = out.reserve(converted_size_bound(size));
    out.commit_dos_text(convert_piece(piece, size, rules, options, work, converted));
  }
}

}  // namespace tolvane
