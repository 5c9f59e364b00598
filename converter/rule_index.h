// Constant-time rule lookup: for every double-byte code, the first rule of the
// list that matches it, found once after loading instead of walking the list
// for every character.
#pragma once

#include <cstdint>
#include <memory>

#include "block_form.h"
#include "conversion_rule.h"
#include "inline_action.h"

namespace tolvane {

class RuleIndex {
 public:
  RuleIndex();
  // It points into its own pages: never copied nor moved.
  RuleIndex(const RuleIndex&) = delete;
  RuleIndex& operator=(const RuleIndex&) = delete;

  /// Indexes `rules` in list order: a two-byte source matches its code, a
  /// one-byte source every code with that lead byte, and the earliest
  /// matching rule wins. Returns false when memory runs out.
  bool build(const ConversionRule* rules);

  /// True when some rule matches characters with this lead byte.
  bool has_rules(uint8_t lead) const { return has_rules_[lead] != 0; }

  /// True when some rule applies to the character lead, trail: the same
  /// answer as find() != null, from a bit table small enough to stay in the
  /// cache, so that asking costs the same for any number of rules.
  bool has_rule(uint8_t lead, uint8_t trail) const {
    unsigned code = static_cast<unsigned>(lead) << 8 | trail;
    return (rule_bits_[code >> 3] >> (code & 7)) & 1;
  }

  /// The bit table of has_rule(): bit (code & 7) of byte code >> 3, so
  /// that a wide run loop can gather the answers for many characters at
  /// once (read as little-endian 32-bit words: bit code & 31 of word
  /// code >> 5).
  const uint8_t* rule_bits() const { return rule_bits_; }

  /// Bit (high nibble - 8) set where some lead byte 0x80-0xFF with this low
  /// nibble has rules: the wide run loops look lead bytes up with a byte
  /// shuffle, 32 at a time.
  const uint8_t* rules_by_low_nibble() const { return by_low_nibble_; }

  /// For the symbol row (lead byte 0x81), which text is full of: bit
  /// (high nibble & 7) of entry [low nibble] of the first table (high
  /// nibbles 0-7) or the second (8-15) is set where that trail byte has a
  /// rule, so that the wide run loops tell its characters apart without
  /// asking the index.
  const uint8_t* symbol_rules_low() const { return symbol_rules_[0]; }
  const uint8_t* symbol_rules_high() const { return symbol_rules_[1]; }

  /// True when some real lead byte (0x81-0x9F, 0xE0-0xFC) has rules.
  bool any_lead_rules() const { return any_lead_rules_; }

  /// True when some lead byte of the kanji rows (0x88 up) has rules: text
  /// is full of those lead bytes, so the lead byte alone tells little of
  /// whether a character has a rule.
  bool rules_among_kanji() const { return rules_among_kanji_; }

  /// Where kanji have rules (null elsewhere): for every code (lead byte
  /// high), the code that a run writes for it where that takes no step out
  /// of the run: the code itself where no rule applies, the replacement
  /// where the rule gives one plain character that continues a run, other
  /// than the character itself; kNotSameLength for any other rule. A wide
  /// run loop translates a block of characters with it by gathering, so
  /// that only characters of that last kind cost it a jump. Two entries
  /// more than codes, so that a 32-bit read at any entry stays inside.
  const uint16_t* same_length_codes() const { return same_length_.get(); }
  static constexpr uint16_t kNotSameLength = 0;  // no character that continues a run has this code

  /// Where kanji have rules (null elsewhere), for one spacing setting: for
  /// every code (lead byte high), what a run writes for the character in
  /// one 32-bit entry, so that a wide run loop can gather the outputs of a
  /// whole block, of any length up to three bytes, and pack them with no
  /// jump. Bytes 0-2 of an entry (little-endian) are the output, the top
  /// byte holds its length and the flags below. The output is the
  /// character itself where no rule applies, else its inline action
  /// (inline_action()) where that is at most three bytes long; the flags:
  /// kShortStop where the run may not take the entry as it stands (no
  /// character that continues a run, or a rule of another kind);
  /// kShortEndsInAscii where the output holds only if the character behind
  /// goes on (kShortGoesOn: one that continues_behind_inline()). No byte
  /// of an output is zero and the bytes behind it are (kShortOutputBytes),
  /// so that a loop tells the output's bytes from their values alone. Two
  /// entries more than codes, for reads just past the last code.
  const uint32_t* short_outputs(bool ascii_space) const { return short_outputs_[ascii_space].get(); }
  static constexpr uint32_t kShortLengthShift = 24;
  static constexpr uint32_t kShortMaxLength = 3;
  static constexpr uint32_t kShortGoesOn = 0x20000000;
  static constexpr uint32_t kShortEndsInAscii = 0x40000000;
  static constexpr uint32_t kShortStop = 0x80000000;
  static constexpr uint32_t kShortOutputBytes = 0x00FFFFFF;

  /// How the run loop of the one pass takes the replacement of the rule for
  /// the character lead, trail (a one_pass::ReplacementKind); only for a
  /// character that has_rule().
  uint8_t run_kind(uint8_t lead, uint8_t trail) const { return pages_[lead]->kind[trail]; }

  /// How a run scanner may apply that rule without leaving its block (a
  /// one_pass inline form, zero for not at all); only for a character that
  /// has_rule().
  uint8_t inline_form(uint8_t lead, uint8_t trail) const {
    return pages_[lead]->inline_form[trail];
  }

  /// What a run scanner writes for the character lead, trail inside a run
  /// under that spacing setting (length zero: leave the run to the pass).
  /// Asked of any character (length zero where it has no rule), so that a
  /// scanner may look a lane up before it knows whether it has one.
  const one_pass::InlineAction& inline_action(uint8_t lead, uint8_t trail, bool ascii_space) const {
    return actions_[ascii_space][lead][trail];
  }

  /// inline_action() for a character whose replacement begins with a
  /// hyphen, which holds where the character before in the run is no
  /// katakana (behind one the hyphen may become the long-vowel mark); length
  /// zero for any other character.
  const one_pass::InlineAction& hyphen_action(uint8_t lead, uint8_t trail, bool ascii_space) const {
    return hyphen_actions_[ascii_space][lead][trail];
  }

  /// How the block step applies the rule for the character lead, trail;
  /// only for a character that has_rule().
  const one_pass::BlockForm& block_form(uint8_t lead, uint8_t trail) const {
    return pages_[lead]->block_form[trail];
  }

  /// True when some rule's block form is a word (kFormWord).
  bool any_block_words() const { return any_block_words_; }

  /// The rule that applies to the character lead, trail, or null for none.
  const ConversionRule* find(uint8_t lead, uint8_t trail) const {
    const Page* page = pages_[lead].get();
    return page == nullptr ? nullptr : page->rule[trail];
  }

 private:
  bool build_same_length();
  bool build_short_outputs();

  // Only lead bytes that some rule names get a page, so that the lookup of a
  // character no rule names (most kanji) touches one small array.
  struct Page {
    const ConversionRule* rule[256] = {};
    uint8_t kind[256] = {};
    uint8_t inline_form[256] = {};
    one_pass::InlineAction action[2][256] = {};  // [ascii_space][trail]
    one_pass::InlineAction hyphen_action[2][256] = {};
    one_pass::BlockForm block_form[256] = {};
  };
  std::unique_ptr<Page> pages_[256];
  // The actions of each lead byte's page, or for a lead byte without one a
  // shared table of none: one load, no pointer test.
  const one_pass::InlineAction* actions_[2][256];
  const one_pass::InlineAction* hyphen_actions_[2][256];
  uint8_t has_rules_[256] = {};  // pages_[lead] != null, as bytes: one load, no pointer test
  uint8_t rule_bits_[65536 / 8] = {};  // one bit per code: page->rule[trail] != null
  uint8_t by_low_nibble_[16] = {};
  uint8_t symbol_rules_[2][16] = {};
  bool any_lead_rules_ = false;
  bool any_block_words_ = false;
  bool rules_among_kanji_ = false;
  std::unique_ptr<uint16_t[]> same_length_;
  std::unique_ptr<uint32_t[]> short_outputs_[2];  // [ascii_space]
};

}  // namespace tolvane
