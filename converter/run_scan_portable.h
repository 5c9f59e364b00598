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

  /// True when `action`, that of the character at c, applies in the run
  /// right there: it has a form for the run, and where it ends in ASCII,
  /// the character behind c goes on with it. c[2] and c[3] must belong to
  /// the run. Written without jumps: the answer is nearly always yes, but
  /// what it depends on differs from rule to rule.
  TOLVANE_STEP static bool applies_inline(const uint8_t* c, const InlineAction& action,
                                          const RuleIndex& rules) {
    bool next_goes_on = continues_behind_inline(c[2], c[3], rules.has_rule(c[2], c[3]));
    return (action.length != 0) & (!action.ends_in_ascii | next_goes_on);
  }

  /// Writes `action` at `w` and moves `w` behind it. The action is written
  /// whole (no jump on its length): the bytes behind it lie within the room
  /// of the piece and are written over next.
  TOLVANE_STEP static void write_inline(const InlineAction& action, uint8_t*& w) {
    std::memcpy(w, &action, sizeof action);
    w += action.length;
  }

  /// Copies to `w` the characters at the start of p[0, max) (`max` even)
  /// that continue a run of double-byte characters, those with rules that
  /// applies_inline() allows as their rules give them, and returns the input
  /// bytes taken, with `w` moved behind what was written; *at_rule tells
  /// whether the run stopped at one that would continue it but for a rule.
  TOLVANE_STEP static size_t pair_run(const uint8_t* p, size_t max, uint8_t*& w,
                                      const RuleIndex& rules, bool ascii_space, bool* at_rule) {
    size_t n = 0;
    while (n < max && is_run_pair(p[n], p[n + 1])) {
      if (rules.has_rules(p[n]) && rules.has_rule(p[n], p[n + 1])) {
        const InlineAction& action = rules.inline_action(p[n], p[n + 1], ascii_space);
        if (max - n < 4 || !applies_inline(p + n, action, rules)) {
          *at_rule = true;
          return n;
        }
        write_inline(action, w);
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
