// Conversion as a library call: definition-file contents in, rules and
// reports out; bytes in, converted bytes out. Nothing is printed, nothing ends
// the program, and no state is kept between calls, so that one set of rules
// can serve many threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "conversion_rule.h"
#include "options.h"
#include "pipeline.h"
#include "rule_index.h"
#include "text_stream.h"

namespace tolvane {

/// One faulty line of a definition file.
struct DefinitionReport {
  unsigned long line_number;  // from 1
  std::string text;           // the line's bytes, without its line end
  const char* message;        // the fault, Shift-JIS (a msg:: text)
  const char* message_utf8;   // the same text in UTF-8
};

/// The rules of one definition file, indexed; read-only once loaded.
class ConversionRules {
 public:
  ConversionRules() = default;
  ConversionRules(const ConversionRules&) = delete;
  ConversionRules& operator=(const ConversionRules&) = delete;
  ~ConversionRules();

  const RuleIndex& index() const { return index_; }
  const std::vector<DefinitionReport>& reports() const { return reports_; }

  /// Parses the contents of a definition file (a DOS text stream: CR LF is a
  /// line end, Ctrl-Z ends it) as the converter loads one. Faulty lines are
  /// kept as reports. Returns null when memory runs out.
  static std::unique_ptr<ConversionRules> parse(const void* data, size_t size);

  /// Reads and parses the definition file at `path`. Returns null with
  /// `*error` set to the errno of a failed open or read (ENOMEM when memory
  /// runs out).
  static std::unique_ptr<ConversionRules> load(const char* path, int* error);

 private:
  bool parse_from(TextReader& in);

  RuleList list_;
  RuleIndex index_;
  std::vector<DefinitionReport> reports_;
};

/// Memory that a conversion writes into, owned and grown by the caller, so
/// that the text is written once, in its final place (a Python bytes object,
/// say), never copied as a whole.
struct OutputBuffer {
  uint8_t* data = nullptr;
  size_t capacity = 0;
  /// Makes `data` hold at least `capacity` bytes, the first `used` of them
  /// kept. Returns false when memory runs out.
  bool (*grow)(OutputBuffer* self, size_t used, size_t capacity) = nullptr;
  void* context = nullptr;
};

/// The room a conversion of `size` bytes asks for first: enough for the usual
/// growth of text (CR LF, spaces, widened kana) in one go.
constexpr size_t first_output_capacity(size_t size) {
  return size + size / 8 + converted_size_bound(kMaxPiece);
}

/// The input is taken in windows of this many bytes, each cut where a piece
/// ends, as the filter's reader takes it in blocks.
constexpr size_t kConversionWindow = 256 * 1024;

/// Converts `data` exactly as the filter converts the same bytes on standard
/// input with no text option, writing into `out` what the filter writes on
/// standard output (lines end in CR LF; a Ctrl-Z ends the text); the other
/// modes are convert_text's (encoded_conversion.h). The bytes are read where
/// they are and the text is written straight into `out`, which grows while
/// less than a piece's converted size is left in it. Returns the number of
/// bytes written; `*ok` is false when `out` could not grow.
size_t convert_into(const void* data, size_t size, const ConversionRules& rules,
                    const ConverterOptions& options, OutputBuffer* out, bool* ok);

}  // namespace tolvane
