// The run scanner in plain byte loops, for any processor; the wide scanners
// must find exactly the same runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rule_index.h"
#include "run_classes.h"

namespace tolvane {
namespace one_pass {

struct PortableScan {
  /// Copies to `w` the bytes at the start of p[0, max) that continue a run
  /// of ASCII, and returns their count. Writes nothing beyond them.
  TOLVANE_STEP static size_t ascii_run(const uint8_t* p, size_t max, uint8_t* w) {
    size_t n = 0;
    // The last byte is taken alone: what follows the run is not asked.
    while (n + 1 < max && continues_ascii_run(p[n], p[n + 1])) {
      w[n] = p[n];
      ++n;
    }
    if (n + 1 == max && continues_ascii_run(p[n])) {
      w[n] = p[n];
      ++n;
    }
    return n;
  }

  /// Applies in the run the rule for the character at c, writing at `w` and
  /// moving it behind what was written, when its inline form allows it
  /// here: `room` bytes from c on belong to the run, and the character
  /// behind c must go on with it for a replacement in ASCII. False, with
  /// nothing written, when the run must stop at c instead. The replacement
  /// is written as a 16-byte block (no jump for its length): the bytes behind it lie within the room
  /// of the piece and are written over next.
  TOLVANE_STEP static bool apply_inline(const uint8_t* c, size_t room, uint8_t*& w, const RuleIndex& rules,
                                        bool ascii_space) {
    unsigned form = rules.inline_form(c[0], c[1]);
    if (form == 0 || (form & kInlineBehindAsciiOnly)) return false;
    if (!(form & kInlineEndsInPair) &&
        (room < 4 || !continues_behind_inline(c[2], c[3], rules.has_rule(c[2], c[3])))) {
      return false;
    }
    static_assert(sizeof(ConversionRule::replacement) >= 16, "the block lies within the rule");
    const uint8_t* r = rules.find(c[0], c[1])->replacement;
    *w = ' ';
    w += ascii_space & ((form & kInlineAlnumFirst) != 0);
    std::memcpy(w, r, 16);
    w += form & kInlineLength;
    *w = ' ';
    w += ascii_space & ((form & kInlineAlnumLast) != 0);
    return true;
  }

  /// Copies to `w` the characters at the start of p[0, max) (`max` even)
  /// that continue a run of double-byte characters, those with rules that
  /// apply_inline() takes as their rules give them, and returns the input
  /// bytes taken, with `w` moved behind what was written; *at_rule tells
  /// whether the run stopped at one that would continue it but for a rule.
  TOLVANE_STEP static size_t pair_run(const uint8_t* p, size_t max, uint8_t*& w, const RuleIndex& rules,
                                      bool ascii_space, bool* at_rule) {
    size_t n = 0;
    while (n < max && is_run_pair(p[n], p[n + 1])) {
      if (rules.has_rules(p[n]) && rules.has_rule(p[n], p[n + 1])) {
        if (!apply_inline(p + n, max - n, w, rules, ascii_space)) {
          *at_rule = true;
          return n;
        }
        n += 2;
        continue;
      }
      w[0] = p[n];
      w[1] = p[n + 1];
      w += 2;
      n += 2;
    }
    *at_rule = false;
    return n;
  }
};

}  // namespace one_pass
}  // namespace tolvane
