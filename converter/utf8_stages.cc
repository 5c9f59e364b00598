#include "utf8_stages.h"

#include "character_mapping.h"
#include "sjis.h"
#include "voicing_merge.h"

namespace tolvane {

namespace {

bool is_ascii_alnum(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

}  // namespace

StreamingStages::StreamingStages(const RuleIndex& rules, const ConverterOptions& options)
    : rules_(rules),
      inference_(!options.opt_no_inference),
      ascii_space_(!options.opt_no_ascii_space),
      comma_space_(!options.opt_no_comma_space) {}

void StreamingStages::reset() {
  map_has_lead_ = false;
  merge_has_first_ = false;
  before_ = 0;
  has_held_ = false;
  shape_has_lead_ = false;
  state_ = kNeutral;
  comma_pending_ = false;
  after_katakana_ = false;
}

Token* StreamingStages::feed(const Token* in, size_t size, Token* out) {
  out_ = out;
  for (size_t i = 0; i < size; ++i) map(in[i]);
  return out_;
}

Token* StreamingStages::finish(Token* out) {
  out_ = out;
  // Each stage passes on the first byte of a character that the input cut
  // off, as it would at the end of a piece.
  if (map_has_lead_) {
    map_has_lead_ = false;
    merge(map_lead_);
  }
  if (merge_has_first_) {
    merge_has_first_ = false;
    release_held();
    shape(merge_first_);
  }
  release_held();
  if (shape_has_lead_) {
    shape_has_lead_ = false;
    if (state_ == kAfterAlnum && ascii_space_) emit(' ');
    emit(shape_lead_);
  }
  // A comma at the very end has no space behind it, so it gets one.
  if (comma_pending_) emit(' ');
  reset();
  return out_;
}

// The mapping: full-width letters and digits to ASCII, half-width bytes
// widened, rules for every other double-byte character.
void StreamingStages::map(Token t) {
  if (map_has_lead_) {
    map_has_lead_ = false;
    map_pair(map_lead_, t);
    return;
  }
  uint8_t b = byte_of(t);
  if (b < 0x80) {
    merge(t);
  } else if (sjis::is_half_width(b)) {
    const uint8_t* wide = half_width_kana_table[b - 0xA0];
    merge(wide[0]);
    merge(wide[1]);
  } else {
    map_has_lead_ = true;
    map_lead_ = t;
  }
}

void StreamingStages::map_pair(Token lead, Token trail) {
  uint8_t l = byte_of(lead);
  uint8_t t = byte_of(trail);
  if (l == sjis::kFullWidthLatinLead) {
    if (uint8_t ascii = sjis::full_width_to_ascii(t)) {
      merge(ascii);
      return;
    }
  }
  const ConversionRule* rule = rules_.has_rules(l) ? rules_.find(l, t) : nullptr;
  if (rule == nullptr) {
    merge(lead);
    merge(trail);
    return;
  }
  // The replacement is passed on as the rule gives it, never mapped again.
  for (unsigned i = 0; i < rule->replacement_length; ++i) merge(rule->replacement[i]);
}

// The merge: every byte from 0x80 up starts a two-byte character here. A kana
// that a mark may merge into is held back until the next character shows.
void StreamingStages::merge(Token t) {
  if (merge_has_first_) {
    merge_has_first_ = false;
    merge_pair(merge_first_, t);
    return;
  }
  if (sjis::is_merge_lead(byte_of(t))) {
    merge_has_first_ = true;
    merge_first_ = t;
    return;
  }
  release_held();
  shape(t);
  before_ = 0;
}

void StreamingStages::merge_pair(Token first, Token second) {
  unsigned code = sjis::code_of(byte_of(first), byte_of(second));
  if (has_held_ && byte_of(first) == sjis::kSymbolLead) {
    uint8_t trail = byte_of(second);
    uint8_t add = trail == sjis::kVoicedMarkTrail && takes_voiced_mark(before_)           ? 1
                  : trail == sjis::kSemiVoicedMarkTrail && takes_semi_voiced_mark(before_) ? 2
                                                                                           : 0;
    if (add != 0) {
      held_[1] += add;
      release_held();
      // The mark itself is the character before the next one: marks never chain.
      before_ = code;
      return;
    }
  }
  release_held();
  if (takes_voiced_mark(code)) {
    has_held_ = true;
    held_[0] = first;
    held_[1] = second;
  } else {
    shape(first);
    shape(second);
  }
  before_ = code;
}

void StreamingStages::release_held() {
  if (!has_held_) return;
  has_held_ = false;
  shape(held_[0]);
  shape(held_[1]);
}

// The shaping: lead bytes are 0x81-0x9F and 0xE0-0xFC only here.
void StreamingStages::shape(Token t) {
  if (shape_has_lead_) {
    shape_has_lead_ = false;
    shape_pair(shape_lead_, t);
    return;
  }
  uint8_t b = byte_of(t);
  if (comma_pending_) {
    comma_pending_ = false;
    if (b != ' ') emit(' ');
  }
  if (sjis::is_lead_byte(b)) {
    shape_has_lead_ = true;
    shape_lead_ = t;
    return;
  }
  shape_single(t);
}

void StreamingStages::shape_single(Token t) {
  uint8_t b = byte_of(t);
  bool was_after_katakana = after_katakana_;
  after_katakana_ = false;
  if (is_ascii_alnum(b)) {
    if (state_ == kAfterDoubleByte && ascii_space_) emit(' ');
    emit(t);
    state_ = kAfterAlnum;
  } else if (b == ',') {
    // The comma leaves the state as it was.
    emit(t);
    comma_pending_ = comma_space_;
  } else if (b == '-' && inference_ && state_ == kAfterDoubleByte && was_after_katakana) {
    emit(sjis::kSymbolLead);
    emit(sjis::kLongVowelTrail);
  } else if (b == '\r') {
    state_ = kNeutral;
  } else {
    emit(t);
    state_ = kNeutral;
  }
}

void StreamingStages::shape_pair(Token lead, Token trail) {
  unsigned code = sjis::code_of(byte_of(lead), byte_of(trail));
  bool was_after_katakana = after_katakana_;
  after_katakana_ = false;
  if (state_ == kAfterAlnum) {
    if (inference_ && code == sjis::kLongVowel) {  // ー after ASCII was meant as "-"
      emit('-');
      state_ = kNeutral;
      return;
    }
    if (ascii_space_) emit(' ');
  } else if (state_ == kAfterDoubleByte && inference_ && code == sjis::kFullWidthMinus &&
             was_after_katakana) {
    // － after a katakana was meant as ー; the state stays.
    emit(sjis::kSymbolLead);
    emit(sjis::kLongVowelTrail);
    return;
  }
  emit(lead);
  emit(trail);
  state_ = kAfterDoubleByte;
  after_katakana_ = sjis::is_katakana(code);
}

}  // namespace tolvane
