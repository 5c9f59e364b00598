// Arbitrary bytes converted as UTF-8 with random switches and rules of every
// kind (also ones that no UTF-8 text could hold): the output stays within its
// bound, and every character outside CP932 and every ill-formed byte reaches
// it unchanged and in order.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cp932.h"
#include "encoded_conversion.h"
#include "fuzz_support.h"
#include "rule_index.h"
#include "rules_for_test.h"
#include "utf8.h"

namespace {

// Rules of every kind: deletions, a whole lead byte, a longest replacement,
// replacements with half-width kana, marks, a lone lead byte and a CR.
const char kRules[] =
    "/\x81\x40/ /\n"
    "/\x81\x45//\n"
    "/\x87/(N)/\n"
    "/\x84\x9f/---------------------------------------/\n"
    "/\x88\x9f/\xb6\xde\x82\x60/\n"
    "/\x83\x41/\x83\x4a\x81\x4a/\n"
    "/\x81\x7c/\x81\x5b-/\n"
    "/\x8a\xbf/a,\r/\n"
    "/\xea\xa4/\x81/\n";


// What must come through unchanged, in input order: each character that
// CP932 lacks and each byte that begins no well-formed character, up to the
// Ctrl-Z that ends the text.
std::vector<std::string> kept_parts(const uint8_t* p, size_t size) {
  std::vector<std::string> kept;
  if (const void* z = std::memchr(p, 0x1A, size)) size = static_cast<size_t>(static_cast<const uint8_t*>(z) - p);
  for (size_t i = 0; i < size;) {
    tolvane::utf8::Decoded d = tolvane::utf8::decode(p + i, size - i);
    if (d.kind != tolvane::utf8::Sequence::complete) {
      kept.emplace_back(1, static_cast<char>(p[i]));
      ++i;
      continue;
    }
    uint8_t code[2];
    if (tolvane::cp932::encode(d.code_point, code) == 0) {
      kept.emplace_back(reinterpret_cast<const char*>(p + i), static_cast<size_t>(d.length));
    }
    i += static_cast<size_t>(d.length);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* rules = new tolvane::RulesForTest(std::string(kRules, sizeof kRules - 1));
  static tolvane::RuleIndex* no_rules = [] {
    auto* index = new tolvane::RuleIndex;
    index->build(nullptr);
    return index;
  }();
  if (size < 1) return 0;
  tolvane::ConverterOptions options;
  options.opt_no_inference = data[0] & 1;
  options.opt_no_ascii_space = data[0] & 2;
  options.opt_no_comma_space = data[0] & 4;
  tolvane::TextModes modes;
  modes.from = tolvane::TextEncoding::utf8;
  modes.eol = (data[0] & 0x30) == 0x10 ? tolvane::LineEnd::crlf
              : (data[0] & 0x30) == 0x20 ? tolvane::LineEnd::lf
                                         : tolvane::LineEnd::keep;
  const tolvane::RuleIndex& index = data[0] & 8 ? rules->index() : *no_rules;
  const uint8_t* text = data + 1;
  size_t n = size - 1;

  std::string out;
  tolvane::Replacements replaced;
  fuzz::require(tolvane::convert_text(std::string(reinterpret_cast<const char*>(text), n), index,
                                      options, modes, &out, &replaced),
                "memory");
  // A two-byte character may become 39 bytes, each 3 in UTF-8 and doubled by
  // the shaping at most.
  fuzz::require(out.size() <= 120 * n + 16, "the output stays within its bound");
  size_t from = 0;
  for (const std::string& part : kept_parts(text, n)) {
    size_t at = out.find(part, from);
    fuzz::require(at != std::string::npos, "what CP932 lacks reaches the output in order");
    from = at + part.size();
  }
  return 0;
}
