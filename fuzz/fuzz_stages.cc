// The three stages over arbitrary pieces with random switches and rules:
// the mapping stays inside its bound, the merge only shortens, the shaping
// only adds spaces and drops carriage returns when the repairs are off, and
// the one pass, on every path this processor runs, writes exactly what the
// plain stages and stream rules write for the whole input.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "character_mapping.h"
#include "definition_loader.h"
#include "fuzz_support.h"
#include "output_shaping.h"
#include "pipeline.h"
#include "reference_pipeline.h"
#include "rule_index.h"
#include "text_stream.h"
#include "voicing_merge.h"
#include "wide_compare.h"

namespace {

// Rules of every kind: a plain replacement, a deletion, a whole lead byte,
// a longest replacement, a duplicate that must lose, replacements that
// hold half-width kana, full-width letters, marks and line-end bytes, and
// those the run scanners apply in their blocks (a character, a word, a
// symbol, a hyphen, ASCII around a character; kanji into one character
// each, a katakana, a symbol or the kanji itself, which the AVX2 scanner
// translates through the index's table; kanji into a letter, two symbols,
// a symbol and a kanji, or two letters, which the run blocks of 64 bytes
// pack from the index's short outputs, or not, by the spaces around them).
const char kRules[] =
    "/\x81\x40/ /\n"
    "/\x81\x45//\n"
    "/\x87/(N)/\n"
    "/\x84\x9f/---------------------------------------/\n"
    "/\x84\x9f/never/\n"
    "/\x88\x9f/\xb6\xde\x82\x60/\n"
    "/\x83\x41/\x83\x4a\x81\x4a/\n"
    "/\x81\x7c/\x81\x5b-/\n"
    "/\x8a\xbf/a,\r/\n"
    "/\xea\xa4/\x81/\n"
    "/\x88\xa0/\x88\xa1/\n"
    "/\x88\xa2/\x83\x4a/\n"
    "/\x88\xa3/\x81\x5b/\n"
    "/\x88\xa4/\x88\xa4/\n"
    "/\x88\xa5/x/\n"
    "/\x88\xa6/<>/\n"
    "/\x88\xa7/(\x8c\x8e/\n"
    "/\x88\xa8/ab/\n"
    "/\x83\xbf/alpha/\n"
    "/\x84\xa0/+/\n"
    "/\x84\xa1/-/\n"
    "/\x93\xfa/(\x8c\x8e)/\n"
    "/\x93\xfb/0123456789ab/\n"
    "/\x93\xfc/0123456789abc/\n";

// Rules where no kanji has one, so that the scanners find the characters
// with rules by their lead bytes alone (katakana share the lead byte of the
// Greek letters without rules of their own); among them words that the
// block step applies in its lanes (katakana ending in a kana that takes a
// mark, two kanji, ASCII around a kanji, ones longer than the lanes hold).
const char kRulesOutsideKanji[] =
    "/\x81\x40/ /\n"
    "/\x81\x97/@/\n"
    "/\x83\xbf/alpha/\n"
    "/\x83\xc0/0123456789ab/\n"
    "/\x83\xc1/\x83\x4a\x81\x5b/\n"
    "/\x84\xa0/+/\n"
    "/\x87\x40/(1)/\n"
    "/\x87\x60/\x83\x4c\x83\x8d/\n"
    "/\x87\x61/\x83\x5a\x83\x93\x83\x60/\n"
    "/\x87\x6c/\x83\x70\x81\x5b\x83\x5a\x83\x93\x83\x67/\n"
    "/\x87\x7e/\x95\xbd\x90\xac/\n"
    "/\x87\x8a/(\x8a\x94)/\n"
    "/\x87\x8b/\x83\x41\x83\x43\x83\x45\x83\x47\x83\x49\x83\x4a\x83\x4c\x83\x4e\x83\x50"
    "\x83\x52\x83\x54\x83\x56\x83\x58\x83\x5a\x83\x5c\x83\x5e\x83\x60\x83\x63\x83\x6e/\n";

struct Rules {
  tolvane::RuleList list;
  tolvane::RuleIndex index;
  explicit Rules(const char* text) {
    auto in = std::make_unique<tolvane::TextReader>();
    auto out = std::make_unique<tolvane::TextWriter>();
    std::string ignored;
    in->attach_bytes(text, std::strlen(text));
    out->attach_string(&ignored);
    tolvane::parse_definitions(*in, "fuzz.def", false, *out, *out, &list);
    index.build(list.head);
  }
};

// The text without those of `bytes` that stand as single bytes, stepping
// over double-byte characters as the shaping does (0x81-0x9F, 0xE0-0xFC).
std::string without(const std::string& text, const char* bytes) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      out += text.substr(i, 2);
      ++i;
    } else if (b == 0 || std::strchr(bytes, b) == nullptr) {
      out += text[i];
    }
  }
  return out;
}

std::string as_string(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rules* with_rules = new Rules(kRules);
  static Rules* outside_kanji = new Rules(kRulesOutsideKanji);
  static tolvane::RuleList no_list;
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
  bool use_rules = data[0] & 8;
  const Rules& rules = data[0] & 16 ? *outside_kanji : *with_rules;
  const tolvane::RuleIndex& index = use_rules ? rules.index : *no_rules;
  const tolvane::ConversionRule* list = use_rules ? rules.list.head : no_list.head;
  const uint8_t* piece = data + 1;
  size_t n = std::min(size - 1, tolvane::kMaxPiece);

  // Exactly the bound, so that a write past it is caught.
  std::vector<uint8_t> mapped(tolvane::mapped_size_bound(n));
  size_t m = tolvane::map_line(piece, n, index, mapped.data());
  fuzz::require(m <= mapped.size(), "the mapping stays inside its bound");
  if (!use_rules) {
    // Without rules only full-width letters and digits shrink (to one byte);
    // everything else keeps its bytes or widens.
    size_t shrunk = 0;
    for (size_t i = 0; i < n;) {
      uint8_t b = piece[i];
      bool lead = b >= 0x80 && !(b >= 0xA0 && b <= 0xDF);
      if (lead && i + 1 < n) {
        unsigned code = b << 8 | piece[i + 1];
        if ((code >= 0x824F && code <= 0x8258) || (code >= 0x8260 && code <= 0x8279) ||
            (code >= 0x8281 && code <= 0x829A)) {
          ++shrunk;
        }
        i += 2;
      } else {
        ++i;
      }
    }
    fuzz::require(m + shrunk >= n, "no input byte is lost");
  }

  std::vector<uint8_t> merged(mapped.begin(), mapped.begin() + static_cast<long>(m));
  size_t k = tolvane::merge_voicing_marks(merged.data(), merged.size());
  fuzz::require(k <= m && (m - k) % 2 == 0, "the merge only shortens, a mark at a time");

  std::vector<uint8_t> shaped(tolvane::shaped_size_bound(k));
  uint8_t* end = tolvane::write_shaped_line(merged.data(), k, options, shaped.data());
  std::string line = as_string(merged.data(), k);
  std::string out = as_string(shaped.data(), static_cast<size_t>(end - shaped.data()));
  if (options.opt_no_inference && options.opt_no_ascii_space && options.opt_no_comma_space) {
    fuzz::require(out == without(line, "\r"), "with -d -a -c only carriage returns go");
  }
  if (options.opt_no_inference) {
    fuzz::require(without(out, " ") == without(line, " \r"), "with -d only spaces change");
  }

  // The one pass over the whole input on every path against the plain
  // stages and the plain DOS text rules.
  static auto* reader = new tolvane::TextReader;
  static auto* writer = new tolvane::TextWriter;
  static std::vector<uint8_t> work(tolvane::kPieceWorkSize);
  std::string input = as_string(data + 1, size - 1);
  std::string expected = reference::convert_text(input, list, options);
  tolvane::WidePath chosen = tolvane::chosen_wide_path();
  // The AVX2 path three times: without the block step, with it (which it
  // takes where the processor has AVX-512 too), and with it and its runs of
  // double-byte characters in blocks.
  struct Path {
    tolvane::WidePath wide;
    bool blocks;
    bool run_blocks;
  };
  const Path paths[] = {{tolvane::WidePath::portable, false, false},
                        {tolvane::WidePath::sse2, false, false},
                        {tolvane::WidePath::avx2, false, false},
                        {tolvane::WidePath::avx2, true, false},
                        {tolvane::WidePath::avx2, true, true}};
  for (auto [path, blocks, run_blocks] : paths) {
    if (!tolvane::wide_path_available(path)) continue;
    tolvane::force_wide_path(path);
    tolvane::force_block_step(blocks);
    tolvane::force_run_blocks(run_blocks);
    std::string converted;
    reader->attach_bytes(input.data(), input.size());
    writer->attach_string(&converted);
    tolvane::convert_stream(*reader, *writer, index, options, work.data());
    writer->flush();
    fuzz::require(converted == expected, "every path of the one pass writes what the stages write");
  }
  tolvane::force_wide_path(chosen);
  tolvane::force_block_step(true);
  tolvane::force_run_blocks(true);
  return 0;
}
