// The three stages of the conversion as one stream: the mapping, the
// voicing-mark merge and the output shaping, each with its own cut into
// characters, run over tokens with their state carried from one call to the
// next. A line is thus converted whole however long it is, and however the
// input happens to be split, in memory bounded by the calls' sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "options.h"
#include "rule_index.h"
#include "utf8_token.h"

namespace tolvane {

/// The most tokens one call of StreamingStages::feed() or finish() can write
/// for `size` tokens in: a rule writes up to 39 for two, the shaping doubles
/// at most, and a few are held back from earlier calls.
constexpr size_t stage_output_bound(size_t size) { return 40 * size + 16; }

/// For every input, the stages give what map_line, merge_voicing_marks and
/// write_shaped_line give for it as one piece, line feeds as line feeds.
class StreamingStages {
 public:
  StreamingStages(const RuleIndex& rules, const ConverterOptions& options);

  /// Starts a new input: nothing held back, every stage at its start.
  void reset();
  /// Runs `size` tokens through; writes what is settled to `out`, which
  /// holds stage_output_bound(size), and returns the end of it.
  Token* feed(const Token* in, size_t size, Token* out);
  /// Ends the input: writes what was held back and returns the end of it.
  Token* finish(Token* out);

  /// True for a double-byte character that no stage changes, merges a
  /// mark into or shapes but as a double-byte character: no rule has it,
  /// and it is not in row 1 (the sound marks, the long-vowel mark and the
  /// full-width minus) nor one of the full-width letters and digits.
  bool is_plain_pair(uint8_t lead, uint8_t trail) const;

  /// True when every stage stands as at the start of the input: nothing held
  /// back, nothing waiting, the shaping neutral. Then the next line converts
  /// exactly as one piece of the Shift-JIS pipeline would.
  bool at_line_start() const {
    return !map_has_lead_ && !merge_has_first_ && !has_held_ && !shape_has_lead_ &&
           state_ == kNeutral && !comma_pending_ && before_ == 0 && !after_katakana_;
  }

 private:
  enum State : uint8_t { kNeutral, kAfterAlnum, kAfterDoubleByte };

  void map(Token t);
  void map_pair(Token lead, Token trail);
  void merge(Token t);
  void merge_pair(Token first, Token second);
  void release_held();
  void shape(Token t);
  void shape_single(Token t);
  void shape_pair(Token lead, Token trail);
  void emit(Token t) { *out_++ = t; }

  const RuleIndex& rules_;
  const bool inference_;
  const bool ascii_space_;
  const bool comma_space_;
  Token* out_ = nullptr;

  // The mapping: a lead byte waiting for its trail byte.
  bool map_has_lead_ = false;
  Token map_lead_ = 0;

  // The merge: the first byte of a character, the code of the character
  // before (as the line read before any merge), and a kana that a mark
  // behind it may still change.
  bool merge_has_first_ = false;
  Token merge_first_ = 0;
  unsigned before_ = 0;
  bool has_held_ = false;
  Token held_[2] = {};

  // The shaping: a lead byte waiting for its trail byte, the state, a comma
  // whose space depends on the next byte, and whether the two bytes before
  // are a katakana.
  bool shape_has_lead_ = false;
  Token shape_lead_ = 0;
  State state_ = kNeutral;
  bool comma_pending_ = false;
  bool after_katakana_ = false;
};

}  // namespace tolvane
