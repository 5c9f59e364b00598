// The conversion with the encodings and line ends of --from, --to and --eol:
// Shift-JIS text written out as UTF-8, UTF-8 text normalised by the same
// rules, and the guard against converting UTF-8 as Shift-JIS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "options.h"
#include "rule_index.h"
#include "text_encoder.h"
#include "text_modes.h"
#include "text_stream.h"
#include "utf8_token.h"

namespace tolvane {

/// How much of the input the guard looks at: its first read, up to this.
constexpr size_t kGuardWindow = 64 * 1024;

/// True when `size` bytes, the first read of an input, are well-formed UTF-8
/// and hold a character of three or four bytes (a Shift-JIS text's kana and
/// punctuation practically never are). A character that the read cut off at
/// its end does not count against it.
bool looks_like_utf8(const uint8_t* data, size_t size);

/// Converts one input after another as `modes` say, with the buffers it
/// needs taken once. Nothing here prints or exits.
class EncodedConverter {
 public:
  EncodedConverter(const RuleIndex& rules, const ConverterOptions& options, const TextModes& modes);
  ~EncodedConverter();
  EncodedConverter(const EncodedConverter&) = delete;
  EncodedConverter& operator=(const EncodedConverter&) = delete;

  /// False when the buffers could not be had.
  bool ready() const { return work_ != nullptr; }

  /// Converts `in` into `out` until the end of the input or a failed write;
  /// the caller looks at both streams' errors afterwards. Returns what could
  /// not be written as it stood.
  Replacements convert(TextReader& in, TextWriter& out);

 private:
  struct Work;

  Replacements convert_utf8(TextReader& in, TextWriter& out);
  Replacements convert_sjis(TextReader& in, TextWriter& out);
  void take_tokens(const Token* from, const Token* to, TextWriter& out);
  void end_line(bool crlf, TextWriter& out);
  void flush_batch(TextWriter& out);
  void convert_block(const uint8_t* p, const uint8_t* end, const uint8_t** crlf, TextWriter& out);
  bool cut_line(TextWriter& out);
  size_t plain_cut(size_t from, size_t to) const;
  void encode_converted(const uint8_t* end, const uint8_t** crlf, TextWriter& out);
  void run_stages(const Token* from, const Token* to, TextWriter& out);
  void write(const Token* tokens, size_t size, TextWriter& out);

  const RuleIndex& rules_;
  const ConverterOptions options_;
  const TextModes modes_;
  const bool replacements_align_;
  const bool line_feeds_stay_;
  std::unique_ptr<Work> work_;
};

/// The whole of `input` converted as `modes` say, for callers that hold the
/// text in memory; `*replaced` (when not null) tells what was replaced.
/// Returns false when memory runs out.
bool convert_text(std::string_view input, const RuleIndex& rules, const ConverterOptions& options,
                  const TextModes& modes, std::string* output, Replacements* replaced);

}  // namespace tolvane
