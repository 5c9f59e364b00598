#include "rule_index.h"

#include <new>

#include "run_classes.h"
#include "sjis.h"

namespace tolvane {

namespace {
const one_pass::InlineAction kNoActions[256] = {};
}  // namespace

RuleIndex::RuleIndex() {
  for (auto& by_lead : actions_) {
    for (auto& actions : by_lead) actions = kNoActions;
  }
  for (auto& by_lead : hyphen_actions_) {
    for (auto& actions : by_lead) actions = kNoActions;
  }
}

bool RuleIndex::build(const ConversionRule* rules) {
  for (const ConversionRule* r = rules; r != nullptr; r = r->next) {
    uint8_t lead = r->source[0];
    if (!pages_[lead]) {
      pages_[lead].reset(new (std::nothrow) Page);
      if (!pages_[lead]) return false;
      has_rules_[lead] = 1;
    }
    const ConversionRule** slots = pages_[lead]->rule;
    // Walking the list forwards and filling only empty slots keeps the first
    // match, exactly as a walk from the head per character would find it.
    if (r->source[1] == 0) {
      for (auto& slot : pages_[lead]->rule) {
        if (slot == nullptr) slot = r;
      }
    } else if (slots[r->source[1]] == nullptr) {
      slots[r->source[1]] = r;
    }
  }
  for (unsigned lead = 0; lead < 256; ++lead) {
    if (!pages_[lead]) continue;
    actions_[0][lead] = pages_[lead]->action[0];
    actions_[1][lead] = pages_[lead]->action[1];
    hyphen_actions_[0][lead] = pages_[lead]->hyphen_action[0];
    hyphen_actions_[1][lead] = pages_[lead]->hyphen_action[1];
    if (lead >= 0x80) by_low_nibble_[lead & 0x0F] |= static_cast<uint8_t>(1u << ((lead >> 4) - 8));
    if (sjis::is_lead_byte(static_cast<uint8_t>(lead))) any_lead_rules_ = true;
    if (lead >= 0x88) rules_among_kanji_ = true;
    for (unsigned trail = 0; trail < 256; ++trail) {
      unsigned code = lead << 8 | trail;
      const ConversionRule* rule = pages_[lead]->rule[trail];
      if (rule == nullptr) continue;
      rule_bits_[code >> 3] |= 1u << (code & 7);
      pages_[lead]->kind[trail] = static_cast<uint8_t>(one_pass::kind_of(*rule));
      pages_[lead]->inline_form[trail] = one_pass::inline_form_of(*rule);
      pages_[lead]->action[0][trail] = one_pass::inline_action_of(*rule, false);
      pages_[lead]->action[1][trail] = one_pass::inline_action_of(*rule, true);
      pages_[lead]->hyphen_action[0][trail] = one_pass::hyphen_action_of(*rule, false);
      pages_[lead]->hyphen_action[1][trail] = one_pass::hyphen_action_of(*rule, true);
      pages_[lead]->block_form[trail] = one_pass::block_form_of(*rule);
      if (pages_[lead]->block_form[trail].flags & one_pass::kFormWord) any_block_words_ = true;
    }
  }
  // Text is full of kanji: where they have rules, most blocks of a run hold
  // characters whose lead bytes have rules, and the table pays for itself.
  // Elsewhere the lead bytes sort nearly all of them out at no cost.
  if (rules_among_kanji_ && !(build_same_length() && build_short_outputs())) return false;
  for (unsigned trail = 0; trail < 256; ++trail) {
    if (has_rule(sjis::kSymbolLead, static_cast<uint8_t>(trail))) {
      symbol_rules_[trail >> 7][trail & 0x0F] |= static_cast<uint8_t>(1u << ((trail >> 4) & 7));
    }
  }
  return true;
}

bool RuleIndex::build_same_length() {
  same_length_.reset(new (std::nothrow) uint16_t[65536 + 2]);
  if (!same_length_) return false;
  for (unsigned code = 0; code < 65536; ++code) {
    uint16_t entry = static_cast<uint16_t>(code);
    const ConversionRule* rule = find(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code));
    if (rule != nullptr) {
      entry = kNotSameLength;
      const uint8_t* r = rule->replacement;
      // A rule that gives the character itself still counts as a rule where
      // the run asks whether the character behind a replacement has one, so
      // it takes the run's way for rules, not the table's.
      if (rule->replacement_length == 2 && one_pass::kind_of(*rule) == one_pass::kPlainPairs &&
          sjis::code_of(r[0], r[1]) != code) {
        entry = static_cast<uint16_t>(sjis::code_of(r[0], r[1]));
      }
    }
    same_length_[code] = entry;
  }
  same_length_[65536] = same_length_[65537] = 0;
  return true;
}

bool RuleIndex::build_short_outputs() {
  for (int space = 0; space < 2; ++space) {
    short_outputs_[space].reset(new (std::nothrow) uint32_t[65536 + 2]);
    if (!short_outputs_[space]) return false;
    uint32_t* table = short_outputs_[space].get();
    for (unsigned code = 0; code < 65536; ++code) {
      auto lead = static_cast<uint8_t>(code >> 8);
      auto trail = static_cast<uint8_t>(code);
      uint32_t entry = kShortStop;
      if (!one_pass::is_run_pair(lead, trail)) {
        // As it is: the run ends here.
      } else if (!has_rule(lead, trail)) {
        entry = lead | uint32_t{trail} << 8 | 2u << kShortLengthShift;
        if (one_pass::continues_behind_inline(lead, trail, false)) entry |= kShortGoesOn;
      } else {
        const one_pass::InlineAction& action = inline_action(lead, trail, space != 0);
        bool zero = false;  // a NUL byte would read as no byte
        for (unsigned i = 0; i < action.length; ++i) zero |= action.bytes[i] == 0;
        if (action.length != 0 && action.length <= kShortMaxLength && !zero) {
          entry = uint32_t{action.length} << kShortLengthShift |
                  (action.ends_in_ascii ? kShortEndsInAscii : 0);
          for (unsigned i = 0; i < action.length; ++i) entry |= uint32_t{action.bytes[i]} << (8 * i);
        }
      }
      table[code] = entry;
    }
    table[65536] = table[65537] = kShortStop;
  }
  return true;
}

}  // namespace tolvane
