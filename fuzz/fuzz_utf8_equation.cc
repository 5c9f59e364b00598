// The UTF-8 conversion against the Shift-JIS one on text that CP932 holds in
// canonical form, with random switches and random canonical rules, all drawn
// from the fuzzer's bytes: converting the UTF-8 form gives the UTF-8 form of
// the Shift-JIS conversion, byte for byte.
#include <cstdint>
#include <string>

#include "cp932_text_maker.h"
#include "encoded_conversion.h"
#include "fuzz_support.h"
#include "reference_pipeline.h"
#include "streaming_stages_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  // Numbers drawn from the input; once it runs out, from a fixed sequence,
  // so that every draw loop still ends.
  uint32_t state = static_cast<uint32_t>(size) * 2654435761u + 1;
  reference::Below below = [&](unsigned n) {
    unsigned v;
    if (at < size) {
      v = data[at++];
      if (n > 256 && at < size) v = v << 8 | data[at++];
    } else {
      state = state * 1664525u + 1013904223u;
      v = state >> 8;
    }
    return v % n;
  };
  reference::Cp932Rules rules(below);
  tolvane::ConverterOptions options = reference::random_switches(below);
  bool keep = below(2) == 0;
  std::string sjis = reference::cp932_text(below, 1 + below(6), tolvane::kMaxPiece, keep);
  std::string utf8;
  fuzz::require(reference::cp932_to_utf8(sjis, &utf8), "the text is canonical CP932");

  std::string expected;
  fuzz::require(reference::cp932_to_utf8(reference::convert_text(sjis, rules.head(), options),
                                         &expected),
                "the Shift-JIS conversion of canonical text decodes");
  tolvane::TextModes modes;
  modes.from = tolvane::TextEncoding::utf8;
  if (!keep) modes.eol = tolvane::LineEnd::crlf;
  std::string converted;
  tolvane::Replacements replaced;
  fuzz::require(tolvane::convert_text(utf8, rules.index(), options, modes, &converted, &replaced),
                "memory");
  fuzz::require(converted == expected, "the UTF-8 conversion is the UTF-8 form of the Shift-JIS one");
  fuzz::require(replaced.count == 0, "nothing is replaced");

  // Long lines: the conversion, which cuts them where it can, against the
  // streaming stages over each line whole.
  std::string long_sjis = reference::cp932_text(below, 1 + below(3), 5000, true);
  std::string long_utf8;
  std::string long_expected;
  fuzz::require(reference::cp932_to_utf8(long_sjis, &long_utf8) &&
                    reference::cp932_to_utf8(
                        reference::stream_through_stages(long_sjis, rules.index(), options, below),
                        &long_expected),
                "canonical text and its conversion decode");
  modes.eol = tolvane::LineEnd::lf;
  converted.clear();
  fuzz::require(tolvane::convert_text(long_utf8, rules.index(), options, modes, &converted, nullptr),
                "memory");
  fuzz::require(converted == long_expected, "long lines convert as the streaming stages say");
  return 0;
}
