// The run scanner in plain byte loops, for any processor; the wide scanners
// must find exactly the same runs.
#pragma once

#include <cstddef>
#include <cstdint>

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

  /// Copies to `w` the characters at the start of p[0, max) (`max` even)
  /// that continue a run of double-byte characters and that no rule names,
  /// and returns their length in bytes; *at_rule tells whether the run
  /// stopped at one that would continue it but for a rule.
  TOLVANE_STEP static size_t pair_run(const uint8_t* p, size_t max, uint8_t* w, const RuleIndex& rules,
                                      bool* at_rule) {
    size_t n = 0;
    while (n < max && is_run_pair(p[n], p[n + 1])) {
      if (rules.has_rules(p[n]) && rules.has_rule(p[n], p[n + 1])) {
        *at_rule = true;
        return n;
      }
      w[n] = p[n];
      w[n + 1] = p[n + 1];
      n += 2;
    }
    *at_rule = false;
    return n;
  }
};

}  // namespace one_pass
}  // namespace tolvane
