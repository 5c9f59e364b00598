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
    }
  }
  for (unsigned trail = 0; trail < 256; ++trail) {
    if (has_rule(sjis::kSymbolLead, static_cast<uint8_t>(trail))) {
      symbol_rules_[trail >> 7][trail & 0x0F] |= static_cast<uint8_t>(1u << ((trail >> 4) & 7));
    }
  }
  return true;
}

}  // namespace tolvane
