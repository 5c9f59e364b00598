#include "utf8_stages.h"

#include "character_mapping.h"
#include "sjis.h"
#include "voicing_merge.h"

namespace tolvane {

namespace {

bool is_ascii_alnum(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// A single byte that every stage passes on as it is: below 0x80, and none of
// the comma, the hyphen, CR and LF, which the shaping looks at.
bool is_plain_single(uint8_t b) { return b < 0x80 && b != ',' && b != '-' && b != '\r' && b != '\n'; }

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
  size_t i = 0;
  while (i < size) {
    Token t = in[i];
    uint8_t b = byte_of(t);
    // Nothing waits for a trail byte: a run of plain units can pass straight
    // through once its first unit has gone the whole way.
    bool between_characters = !map_has_lead_ && !merge_has_first_ && !shape_has_lead_;
    if (between_characters && is_plain_single(b)) {
      // Letters, digits and other single bytes that no stage changes: only
      // the first of a run can need a space or settle a comma.
      map(t);
      ++i;
      while (i < size && is_plain_single(byte_of(in[i]))) emit(in[i++]);
      state_ = is_ascii_alnum(byte_of(out_[-1])) ? kAfterAlnum : kNeutral;
      continue;
    }
    if (between_characters && i + 3 < size && is_plain_pair(b, byte_of(in[i + 1])) &&
        is_plain_pair(byte_of(in[i + 2]), byte_of(in[i + 3]))) {
      // Double-byte characters that nothing maps, merges into or shapes
      // (kanji, kana, most symbols): the first goes the whole way; as a
      // plain one follows, a kana among them never takes a mark, so each
      // but the last goes straight out; the last goes the whole way again.
      map(t);
      map(in[i + 1]);
      release_held();
      i += 2;
      while (i + 3 < size && is_plain_pair(byte_of(in[i + 2]), byte_of(in[i + 3]))) {
        emit(in[i]);
        emit(in[i + 1]);
        i += 2;
      }
      unsigned code = sjis::code_of(byte_of(out_[-2]), byte_of(out_[-1]));
      before_ = code;
      state_ = kAfterDoubleByte;
      after_katakana_ = sjis::is_katakana(code);
      continue;
    }
    map(t);
    ++i;
  }
  return out_;
}

bool StreamingStages::is_plain_pair(uint8_t lead, uint8_t trail) const {
  // Row 1 holds the marks, ー and －; row 2 the full-width letters and digits
  // below 0x9B; every other lead byte of all three stages starts a character
  // that only a rule changes.
  bool plain = lead == sjis::kFullWidthLatinLead ? trail >= 0x9B
                                                  : sjis::is_lead_byte(lead) && lead != sjis::kSymbolLead;
  return plain && !rules_.has_rule(lead, trail);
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
