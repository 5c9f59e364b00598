// The three stages in one pass over many pieces, as a template over the run
// scanner (plain loops or wide compares). Included by one source file per
// scanner, each of which instantiates it with a scanner of its own, inside an
// unnamed namespace: code built for AVX2 is then never shared with, or
// picked by the linker for, code that must run without it.
//
// The mapped line is a run of units, each a single byte below 0x80 or a
// two-byte character whose first byte is a lead byte for the merge (0x80 up)
// and for the shaping (0x81-0x9F, 0xE0-0xFC) alike. As long as that holds,
// the merge and the shaping would cut the line into exactly these units, so
// each unit can be merged and shaped the moment it is mapped, and each line
// feed goes out as CR LF at once. Whatever breaks it (the lead bytes 0x80 and
// 0xFD-0xFF, which only the mapping takes as such; a replacement holding
// bytes that the stages would cut differently) sends the piece through the
// three stages one after the other instead.
//
// The pass also cuts the input into pieces as the reader would: a line ends
// after its line feed (a CR LF counting as the line feed alone), and a
// longer line is cut at kMaxPiece bytes, or one byte earlier where that
// limit would fall inside a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "block_step.h"
#include "character_mapping.h"
#include "read_ahead.h"
#include "run_classes.h"
#include "sjis.h"
#include "pipeline.h"
#include "text_stream.h"
#include "voicing_merge.h"
#include "wide_compare.h"

namespace tolvane {
namespace one_pass {

// How the pass sorts the bytes of the input.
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
inline constexpr ByteClasses kClasses;

using sjis::is_katakana;

// The half-width sound marks, 0xDE and 0xDF, end the half-width range; the
// table turns none of the others into a mark, the minus or a line-end byte.
constexpr uint8_t kHalfWidthVoicedMark = 0xDE;

enum State { kNeutral, kAfterAlnum, kAfterDoubleByte };

/// Writes to `out` what the three stages and the output stream make of one
/// piece of `size` bytes (line feeds as CR LF) and returns the end of it.
uint8_t* convert_by_stages(const uint8_t* piece, size_t size, const PassContext& context,
                           uint8_t* out);

// Whether a scanner has the block step.
template <typename Scan, typename = void>
struct HasBlockStep : std::false_type {};
template <typename Scan>
struct HasBlockStep<Scan, std::void_t<decltype(Scan::hands_over(nullptr, true))>> : std::true_type {};

// One pass over the pieces of [p, end). Its state lives in locals of one
// function, not in an object reached through a pointer: the output is
// written through a byte pointer, which may alias anything in memory, and
// state kept in memory would be read back after every byte written.
template <typename Scan>
struct Pass {
  const uint8_t* p;
  const uint8_t* end;
  const PassContext& context;
  uint8_t* w;

  const bool inference = !context.options.opt_no_inference;
  const bool ascii_space = !context.options.opt_no_ascii_space;
  const bool comma_space = !context.options.opt_no_comma_space;

  // Where the current piece began, in the input and in the output, and the
  // first byte it may not hold.
  const uint8_t* piece_in = nullptr;
  uint8_t* piece_out = nullptr;
  const uint8_t* limit = nullptr;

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

  // Where the block step may be tried again: behind a unit it left to the
  // steps below, or behind a block it handed to a run loop. Behind such a
  // block, text like it is likely to follow,
  // the more so the more of them came in a row: the run loops take twice
  // as much before each next try (asking costs a few percent on text that
  // the run loops take whole).
  const uint8_t* retry_at = nullptr;
  static constexpr ptrdiff_t kLeastSkipped = 64;
  static constexpr ptrdiff_t kMostSkipped = 4096;
  ptrdiff_t hand_over_skip = kLeastSkipped;
  // Whether the run loops did better on a block handed over than the block
  // step would have is told by how often they came back to the dispatch
  // below (once in more than kDispatchBytes on text of long runs, more
  // often on mixed text, where the block step is faster): after a hand-over
  // that went badly the block step keeps the next blocks of few changes
  // itself (all but ASCII), four, then twice as many after each next one
  // that went badly.
  static constexpr size_t kDispatchBytes = 32;
  static constexpr unsigned kLeastKept = 4, kMostKept = 256;
  const uint8_t* handed_at = nullptr;  // where the last hand-over was, until judged
  size_t handed_dispatches = 0;
  unsigned blocks_kept = 0, keep_next = kLeastKept;
  // The rules' lead bytes as the block step looks them up (held by run()).
  const LeadRows* lead_rows = nullptr;

  // The first byte a piece begun at `from` may not hold.
  TOLVANE_STEP const uint8_t* piece_limit(const uint8_t* from) const {
    return end - from > static_cast<ptrdiff_t>(kMaxPiece) ? from + kMaxPiece : end;
  }

  TOLVANE_STEP void start_piece() {
    piece_in = p;
    piece_out = w;
    limit = piece_limit(p);
    state = kNeutral;
    comma_pending = false;
    before = 0;
    after_katakana = false;
  }

  // A comma that ends the piece has no space behind it, so it gets one.
  TOLVANE_STEP void end_piece() {
    if (comma_pending) *w++ = ' ';
  }

  // A space where the shaping puts one, written without a branch: whether
  // it is due depends on the text, and a mispredicted jump costs more than
  // a store.
  TOLVANE_STEP void space_if(bool due) {
    *w = ' ';
    w += due;
  }

  TOLVANE_STEP void settle_comma(uint8_t next) {
    space_if(comma_pending & (next != ' '));
    comma_pending = false;
  }

  // A unit of one byte below 0x80.
  TOLVANE_STEP void single(uint8_t b) {
    settle_comma(b);
    before = 0;
    bool was_after_katakana = after_katakana;
    after_katakana = false;
    switch (kClasses.of[b]) {
      case kAlnum:
        space_if((state == kAfterDoubleByte) & ascii_space);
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
          w[1] = sjis::kLongVowelTrail;  // ー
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
  }

  // A two-byte unit whose first byte is a lead byte for both later stages:
  // the merge of the sound marks, then the shaping.
  TOLVANE_STEP void pair(uint8_t lead, uint8_t trail) {
    unsigned code = sjis::code_of(lead, trail);
    unsigned kana = before;
    before = code;
    static_assert(sjis::kSemiVoicedMarkTrail == sjis::kVoicedMarkTrail + 1, "the marks side by side");
    if (code - sjis::code_of(sjis::kSymbolLead, sjis::kVoicedMarkTrail) <= 1) {
      // The kana before the mark was the last thing written, its second
      // byte last of all; it stays a katakana, and the state stays.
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
  }

  // A replacement, unit by unit. False when it holds a byte that the later
  // stages would cut differently.
  TOLVANE_STEP bool replacement(const ConversionRule& rule) {
    const uint8_t* r = rule.replacement;
    const uint8_t* r_end = r + rule.replacement_length;
    while (r < r_end) {
      uint8_t rb = *r;
      if (rb < 0x80) {
        single(rb);
        ++r;
        continue;
      }
      if (!sjis::is_lead_byte(rb) || r + 1 == r_end) return false;
      pair(rb, r[1]);
      r += 2;
    }
    return true;
  }

  // Characters that rules turn into ASCII come in rows (box drawing). Behind
  // one, each of the row is applied here byte by byte, just as the dispatch
  // would apply it, instead of a trip through the dispatch for every one.
  // The row stops where the dispatch would take the run loop next (a
  // double-byte state with no comma pending) and at a deletion, which
  // leaves the state as it was.
  TOLVANE_STEP void ascii_rule_row(const uint8_t* run_end) {
    const RuleIndex& rules = *context.rules;
    while (p + 1 < run_end && !((state == kAfterDoubleByte) & !comma_pending) &&
           is_run_pair(p[0], p[1]) && rules.has_rule(p[0], p[1]) &&
           rules.run_kind(p[0], p[1]) == kAscii) {
      const ConversionRule* rule = rules.find(p[0], p[1]);
      unsigned form = rules.inline_form(p[0], p[1]);
      if ((form != 0) & !comma_pending) {
        // Behind ASCII it goes out as it stands.
        p += 2;
        ascii_as_it_stands(rule->replacement, form);
        continue;
      }
      unsigned length = rule->replacement_length;
      if (length == 0) return;
      p += 2;
      for (unsigned i = 0; i < length; ++i) single(rule->replacement[i]);
    }
  }

  // A replacement in ASCII with an inline form, where it comes out as it
  // stands (behind ASCII, or behind a space that went before it).
  TOLVANE_STEP void ascii_as_it_stands(const uint8_t* r, unsigned form) {
    copy_replacement(w, r, form & kInlineLength);
    w += form & kInlineLength;
    state = (form & kInlineAlnumLast) ? kAfterAlnum : kNeutral;
    before = 0;
    after_katakana = false;
  }

  // A run of ASCII behind its first byte goes out as it is.
  TOLVANE_STEP void ascii_run(uint8_t* w_limit) {
    for (;;) {
      const uint8_t* run_end = limit < end ? limit : end;
      size_t n = Scan::ascii_run(p, static_cast<size_t>(run_end - p), w);
      p += n;
      w += n;
      if (p >= run_end) break;
      // A comma with ASCII behind it is settled here and now.
      if (*p == ',') {
        if (p + 1 == run_end || !continues_ascii_run(p[1])) break;
        *w++ = ',';
        space_if(comma_space & (p[1] != ' '));
        ++p;
        continue;
      }
      // A line end: the next piece starts afresh, where nothing is put
      // before ASCII either.
      size_t line_end = *p == '\n' ? 1 : *p == '\r' && p + 1 < end && p[1] == '\n' ? 2 : 0;
      if (line_end == 0 || w > w_limit) break;
      w[0] = '\r';
      w[1] = '\n';
      w += 2;
      p += line_end;
      start_piece();
      if (p == end || !continues_ascii_run(*p)) return;
    }
    // The run ends in a byte copied as it stands: a comma is taken only
    // with a byte behind it.
    state = kClasses.of[p[-1]] == kAlnum ? kAfterAlnum : kNeutral;
  }

  // A replacement copied in blocks of 16 bytes, which take no jump for the
  // common short one and no string instruction (slow to start) for any:
  // the bytes behind it lie within the room of the piece and are written
  // over next.
  TOLVANE_STEP static void copy_replacement(uint8_t* w, const uint8_t* r, unsigned length) {
    static_assert(sizeof(ConversionRule::replacement) >= 16, "the first block lies within the rule");
    std::memcpy(w, r, 16);
    if (length > 16) {
      std::memcpy(w + 16, r + 16, sizeof(ConversionRule::replacement) - 16);
    }
  }

  // A run of double-byte characters behind one: each goes out as it is, or
  // as the same-length replacement a rule gives it where that is a plain
  // character too. A rule that gives ASCII (or nothing) is applied here as
  // well, and the run goes on behind it, so that replaced characters cost
  // no trip through the dispatch.
  TOLVANE_STEP void pair_run(uint8_t* w_limit) {
    const RuleIndex& rules = *context.rules;
    uint8_t* w_start = w;
    for (;;) {
      const uint8_t* run_end = limit < end ? limit : end;
      size_t room = static_cast<size_t>(run_end - p) & ~size_t{1};
      bool at_rule;
      p += Scan::pair_run(p, room, w, rules, ascii_space, &at_rule);
      if (!at_rule) {
        // A line end inside the piece, with a plain character behind it:
        // the next piece starts afresh, where that character goes out as
        // it stands too, and the run goes on.
        if (p >= limit) break;
        size_t line_end = *p == '\n' ? 1 : *p == '\r' && p + 1 < end && p[1] == '\n' ? 2 : 0;
        const uint8_t* next = p + line_end;
        if (line_end == 0 || w > w_limit || end - next < 2 || !is_run_pair(next[0], next[1]) ||
            rules.has_rule(next[0], next[1])) {
          break;
        }
        w[0] = '\r';
        w[1] = '\n';
        w += 2;
        p = next;
        start_piece();
        w[0] = p[0];
        w[1] = p[1];
        w += 2;
        p += 2;
        state = kAfterDoubleByte;
        continue;
      }
      const ConversionRule* rule = rules.find(p[0], p[1]);
      const uint8_t* r = rule->replacement;
      unsigned length = rule->replacement_length;
      auto kind = static_cast<ReplacementKind>(rules.run_kind(p[0], p[1]));
      if (kind == kPlainPairs) {
        // Plain characters in turn, as the run itself.
        copy_replacement(w, r, length);
        w += length;
        p += 2;
        continue;
      }
      if (kind == kUncut) break;
      p += 2;
      if (length == 0) continue;  // the character before stays the one before
      if (w != w_start) {
        before = sjis::code_of(w[-2], w[-1]);
        after_katakana = is_katakana(before);
      }
      if (kind == kMixed) {
        replacement(*rule);
        return;
      }
      unsigned form = rules.inline_form(p[-2], p[-1]);
      if ((form != 0) & !(form & kInlineBehindAsciiOnly) & (state == kAfterDoubleByte) &
          !comma_pending) {
        space_if(ascii_space & ((form & kInlineAlnumFirst) != 0));
        ascii_as_it_stands(r, form);
      } else {
        for (unsigned i = 0; i < length; ++i) single(r[i]);
      }
      ascii_rule_row(run_end);
      // Behind ASCII the next character is the first of a run again.
      if (p + 1 >= run_end) return;
      if (!continues_behind_inline(p[0], p[1], rules.has_rule(p[0], p[1]))) return;
      settle_comma(p[0]);
      if (state == kAfterAlnum && ascii_space) *w++ = ' ';
      w[0] = p[0];
      w[1] = p[1];
      w += 2;
      p += 2;
      state = kAfterDoubleByte;
    }
    // What the run wrote ends in a plain character; where it wrote nothing
    // (or only deleted), the character before stays.
    if (w != w_start) {
      before = sjis::code_of(w[-2], w[-1]);
      after_katakana = is_katakana(before);
    }
  }

  // A double-byte character that the mapping may change: a full-width
  // letter or digit, a rule, or the character itself. False when the piece
  // must go through the stages.
  TOLVANE_STEP bool double_byte(uint8_t b, uint8_t t, ByteClass c) {
    if (c == kLead82) {
      if (uint8_t ascii = sjis::full_width_to_ascii(t)) {
        single(ascii);
        // They come in words: behind a letter or digit the next ones go out
        // as the ASCII they stand for, with nothing between.
        const uint8_t* run_end = limit < end ? limit : end;
        while (p + 1 < run_end && p[0] == sjis::kFullWidthLatinLead) {
          uint8_t next = sjis::full_width_to_ascii(p[1]);
          if (next == 0) break;
          *w++ = next;
          p += 2;
        }
        return true;
      }
    }
    const ConversionRule* rule = context.rules->has_rule(b, t) ? context.rules->find(b, t) : nullptr;
    if (rule == nullptr) {
      pair(b, t);
      return true;
    }
    return replacement(*rule);
  }

  // The piece begun at piece_in, once more from its start, through the
  // stages one after the other.
  void piece_by_stages() {
    PieceExtent extent = measure_piece(piece_in, end);
    uint8_t folded[kMaxPiece];
    std::memcpy(folded, piece_in, extent.folded);
    if (extent.raw != extent.folded) folded[extent.folded - 1] = '\n';  // a CR LF ended it
    w = convert_by_stages(folded, extent.folded, context, piece_out);
    p = piece_in + extent.raw;
  }

  // Converts pieces until the end or until the output passed w_limit.
  // The first byte of a run of ASCII, then the run.
  TOLVANE_STEP void ascii(uint8_t b, bool alnum, uint8_t* w_limit) {
    space_if(comma_pending & (b != ' '));
    comma_pending = false;
    space_if(alnum & (state == kAfterDoubleByte) & ascii_space);
    *w++ = b;
    state = alnum ? kAfterAlnum : kNeutral;
    before = 0;
    after_katakana = false;
    ++p;
    ascii_run(w_limit);
  }

  // The first character of a run of plain double-byte characters, then the
  // run.
  TOLVANE_STEP void plain_pair(uint8_t b, uint8_t t, uint8_t* w_limit) {
    space_if(comma_pending);  // a lead byte is never a space
    comma_pending = false;
    space_if((state == kAfterAlnum) & ascii_space);
    w[0] = b;
    w[1] = t;
    w += 2;
    p += 2;
    state = kAfterDoubleByte;
    before = sjis::code_of(b, t);
    after_katakana = is_katakana(before);
    pair_run(w_limit);
  }

  // Blocks of 64 bytes of mixed text, converted as the steps below would
  // convert them unit by unit, with no jump on what the units are. Stops
  // before a unit it refuses (the steps below take it), and hands a block of
  // nothing but ASCII, or of double-byte characters with few single bytes
  // among them, to the run loops, which copy those faster. True when it
  // converted something.
  TOLVANE_STEP bool block_step(uint8_t* w_limit, size_t dispatches) {
    // A block and the byte behind it (the trail byte of a lead byte in its
    // last lane, the LF of a CR LF) in the piece, and room in the output for
    // four bytes a byte (spaces on both sides of a half-width kana), the
    // words' bytes beyond their lanes and a wide store's slack, so that
    // every piece begun in the block begins before w_limit.
    constexpr ptrdiff_t kReach = 66;
    constexpr ptrdiff_t kRoom = 64 * 4 + kMostExtraBytes + 64 + 8;
    const BlockTables& tables = block_tables();
    const BlockOptions options{inference, ascii_space, comma_space};
    if (handed_at != nullptr) {
      if ((dispatches - handed_dispatches) * kDispatchBytes > static_cast<size_t>(p - handed_at)) {
        blocks_kept = keep_next;
        keep_next = keep_next < kMostKept ? 2 * keep_next : kMostKept;
      } else {
        keep_next = kLeastKept;
      }
      handed_at = nullptr;
    }
    const uint8_t* start = p;
    unsigned s = 0;
    for (;;) {
      const uint8_t* run_end = limit < end ? limit : end;
      if (run_end - p < kReach || w_limit - w < kRoom) {
        retry_at = p + 1;
        break;
      }
      bool keep = blocks_kept > 0;
      blocks_kept -= keep;
      if (Scan::hands_over(p, !keep)) {
        handed_at = p;
        handed_dispatches = dispatches;
        retry_at = p + hand_over_skip;
        hand_over_skip = hand_over_skip < kMostSkipped ? 2 * hand_over_skip : kMostSkipped;
        break;
      }
      hand_over_skip = kLeastSkipped;
      // Each block's start waits on the one before, so a byte not yet in the
      // cache would hold the whole step up.
      read_ahead(p);
      if (p == start) s = block_state(tables);
      auto done = Scan::block_convert(p, s, tables, *context.rules, *lead_rows, options, w);
      if (done.line_end != 0) {
        piece_in = p + done.line_end;
        piece_out = done.line_out;
        limit = piece_limit(piece_in);
      }
      s = done.state;
      p += done.consumed;
      if (done.consumed < 64) {
        // A character whose rule the block refused (a replacement longer
        // or of more kinds than its lanes take) is applied as the steps
        // below apply it, and the next block begins behind it.
        if (run_end - p >= 2 && context.rules->has_rule(p[0], p[1]) && sjis::is_lead_byte(p[0]) &&
            p[1] != '\n' && p[1] != '\r' && kClasses.of[p[0]] != kLead82 &&
            context.rules->run_kind(p[0], p[1]) != kUncut) {
          take_block_state(s);
          const ConversionRule* rule = context.rules->find(p[0], p[1]);
          p += 2;
          replacement(*rule);
          s = block_state(tables);
          continue;
        }
        retry_at = p + 1;
        break;
      }
    }
    if (p == start) return false;
    take_block_state(s);
    return true;
  }

  // The pass's state as the block step keeps it, and back.
  TOLVANE_STEP unsigned block_state(const BlockTables& tables) const {
    return (state == kAfterAlnum ? kBehindAlnum : 0) | (state == kAfterDoubleByte ? kBehindDoubleByte : 0) |
           (comma_pending ? kCommaPending : 0) | (after_katakana ? kBehindKatakana : 0) |
           marks_of_before(tables, before);
  }
  TOLVANE_STEP void take_block_state(unsigned s) {
    state = (s & kBehindAlnum) ? kAfterAlnum : (s & kBehindDoubleByte) ? kAfterDoubleByte : kNeutral;
    comma_pending = (s & kCommaPending) != 0;
    after_katakana = (s & kBehindKatakana) != 0;
    before = before_of_marks(s);
  }

  // Converts pieces until the end or until the output passed w_limit.
  const uint8_t* run(uint8_t* w_limit) {
    LeadRows rows{};
    if constexpr (HasBlockStep<Scan>::value) {
      rows = lead_rows_of(*context.rules);
      lead_rows = &rows;
    }
    size_t dispatches = 0;  // the turns of the loop below, for the block step's hand-overs
    start_piece();
    for (;;) {
      if constexpr (HasBlockStep<Scan>::value) {
        ++dispatches;
        if (p >= retry_at && block_step(w_limit, dispatches)) continue;
      }
      if (p == end) {
        end_piece();
        return p;
      }
      if (p >= limit) {
        end_piece();
        if (w > w_limit) return p;
        start_piece();
        continue;
      }
      uint8_t b = *p;
      switch (kClasses.of[b]) {
        case kPlain:
          ascii(b, false, w_limit);
          continue;
        case kAlnum:
          ascii(b, true, w_limit);
          continue;
        case kComma:
        case kHyphen:
          single(b);
          ++p;
          continue;
        case kCr:
          if (p + 1 < end && p[1] == '\n') {
            ++p;  // the reading drops the CR of a CR LF
          } else {
            single(b);
            ++p;
            continue;
          }
          [[fallthrough]];
        case kLf:
          settle_comma('\n');
          w[0] = '\r';
          w[1] = '\n';
          w += 2;
          ++p;
          if (w > w_limit) return p;
          start_piece();
          continue;
        case kHalfSpace:
          single(' ');
          single(' ');
          ++p;
          continue;
        case kHalfWidth: {
          // Half-width katakana come in words.
          const uint8_t* run_end = limit < end ? limit : end;
          const uint8_t* first = half_width_kana_table[*p - 0xA0];
          pair(first[0], first[1]);
          ++p;
          // Behind the first no comma is pending and no letter or digit
          // stands (the long-vowel mark behind one became a hyphen): a kana
          // goes out as it is. Only the sound marks, which may merge into
          // the kana before, take the whole step.
          while (p < run_end && kClasses.of[*p] == kHalfWidth) {
            uint8_t kana = *p++;
            const uint8_t* wide = half_width_kana_table[kana - 0xA0];
            if (kana >= kHalfWidthVoicedMark) {
              pair(wide[0], wide[1]);
              continue;
            }
            w[0] = wide[0];
            w[1] = wide[1];
            w += 2;
            state = kAfterDoubleByte;
            before = sjis::code_of(wide[0], wide[1]);
            after_katakana = is_katakana(before);
          }
          continue;
        }
        case kOddLead:
          piece_by_stages();
          if (w > w_limit) return p;
          start_piece();
          continue;
        default:
          break;
      }
      // A lead byte of every stage.
      if (p + 1 == end) {
        // The first byte of a character the end of the input cut off: every
        // stage passes it on, and the shaping puts the space before it that
        // it would put before the whole character.
        settle_comma(b);
        if (state == kAfterAlnum && ascii_space) *w++ = ' ';
        *w++ = b;
        ++p;
        continue;
      }
      if (p + 1 >= limit) {
        // The limit falls between this lead byte and its trail byte: the
        // character begins the next piece.
        end_piece();
        if (w > w_limit) return p;
        start_piece();
        continue;
      }
      uint8_t t = p[1];
      // Both tests made and joined as numbers: one jump, not two.
      unsigned plain = is_plain_pair(b, t);
      if (plain & static_cast<unsigned>(!context.rules->has_rule(b, t))) {
        plain_pair(b, t, w_limit);
        continue;
      }
      bool line_ends = false;
      if (t == '\n') {
        line_ends = true;
        p += 2;
      } else if (t == '\r' && p + 2 < end && p[2] == '\n') {
        t = '\n';  // the reading drops the CR of a CR LF first
        line_ends = true;
        p += 3;
      } else {
        p += 2;
      }
      if (!double_byte(b, t, kClasses.of[b])) {
        piece_by_stages();
        if (w > w_limit) return p;
        start_piece();
        continue;
      }
      if (line_ends) {
        end_piece();
        if (w > w_limit) return p;
        start_piece();
        continue;
      }
      if (state == kAfterDoubleByte && !comma_pending) {
        pair_run(w_limit);
      } else if (context.rules->has_rule(b, t)) {
        ascii_rule_row(limit < end ? limit : end);
      }
    }
  }
};

template <typename Scan>
const uint8_t* convert_pieces(const uint8_t* p, const uint8_t* end, const PassContext& context,
                              uint8_t** w, uint8_t* w_limit) {
  Pass<Scan> pass{p, end, context, *w};
  const uint8_t* stop = pass.run(w_limit);
  *w = pass.w;
  return stop;
}

}  // namespace one_pass
}  // namespace tolvane
