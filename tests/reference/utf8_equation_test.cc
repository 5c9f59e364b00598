// The UTF-8 conversion against the Shift-JIS one: for any text that CP932
// holds in canonical form, converting its UTF-8 form gives the UTF-8 form of
// the Shift-JIS conversion, with the same switches and the same rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <random>
#include <vector>
#include <string>

#include "hex.h"
#include "cp932.h"
#include "cp932_text_maker.h"
#include "encoded_conversion.h"
#include "reference_pipeline.h"
#include "utf8.h"
#include "streaming_stages_run.h"
#include "text_encoder.h"
#include "utf8_decoder.h"
#include "utf8_stages.h"

namespace tolvane {
namespace {

using test_support::hex;

TEST(Utf8Equation, TheUtf8FormOfTheConversionIsTheConversionOfTheUtf8Form) {
  // The standard engine: its sequence is fixed, so a failing round
  // reproduces everywhere.
  std::mt19937_64 engine(0x5eed0015);
  reference::Below below = [&](unsigned n) { return static_cast<unsigned>(engine() % n); };
  for (int round = 0; round < 3000; ++round) {
    reference::Cp932Rules rules(below);
    ConverterOptions options = reference::random_switches(below);
    // Shift-JIS output always ends lines in CR LF; UTF-8 output keeps the
    // line ends read unless --eol=crlf says otherwise.
    bool keep = below(2) == 0;
    std::string sjis = reference::cp932_text(below, 1 + below(12), kMaxPiece, keep);
    std::string utf8;
    ASSERT_TRUE(reference::cp932_to_utf8(sjis, &utf8)) << hex(sjis);
    SCOPED_TRACE("round " + std::to_string(round) + ", text " + hex(sjis));

    std::string converted_sjis = reference::convert_text(sjis, rules.head(), options);
    std::string expected;
    ASSERT_TRUE(reference::cp932_to_utf8(converted_sjis, &expected)) << hex(converted_sjis);

    TextModes modes;
    modes.from = TextEncoding::utf8;
    if (!keep) modes.eol = LineEnd::crlf;
    std::string converted;
    Replacements replaced;
    ASSERT_TRUE(convert_text(utf8, rules.index(), options, modes, &converted, &replaced));
    ASSERT_EQ(hex(converted), hex(expected));
    EXPECT_EQ(replaced.count, 0u);

    // And back: the same text written as Shift-JIS is the Shift-JIS conversion.
    modes.to = TextEncoding::sjis;
    modes.eol = LineEnd::unset;
    std::string as_sjis;
    ASSERT_TRUE(convert_text(utf8, rules.index(), options, modes, &as_sjis, &replaced));
    ASSERT_EQ(hex(as_sjis), hex(converted_sjis));
  }
}

// The streaming stages on their own, fed in parts of random sizes: over text
// whose lines fit a piece they give what the Shift-JIS pipeline gives (line
// feeds as line feeds), and the UTF-8 conversion, which takes faster roads
// where it can, gives for any canonical text, long lines included, what the
// streaming stages give.
TEST(Utf8Equation, TheStreamingStagesAreThePipelineOverWholeLines) {
  std::mt19937_64 engine(0x5eed0017);
  reference::Below below = [&](unsigned n) { return static_cast<unsigned>(engine() % n); };
  for (int round = 0; round < 3000; ++round) {
    // Rules whose replacement ends in a lone lead byte make the shaping take
    // the next byte along, a line feed too: the line then goes on.
    bool odd_ends = below(4) == 0;
    reference::Cp932Rules rules(below, odd_ends);
    ConverterOptions options = reference::random_switches(below);
    bool long_lines = below(3) == 0;
    std::string sjis = reference::cp932_text(below, 1 + below(10), long_lines ? 6000 : kMaxPiece,
                                             below(2) == 0);
    SCOPED_TRACE("round " + std::to_string(round) + ", text " + hex(sjis));
    std::string streamed = reference::stream_through_stages(sjis, rules.index(), options, below);
    if (!long_lines && !odd_ends) {
      ASSERT_EQ(hex(streamed),
                hex(reference::without_dos_cr(reference::convert_text(sjis, rules.head(), options))));
    }
    std::string utf8;
    ASSERT_TRUE(reference::cp932_to_utf8(sjis, &utf8));
    // In the output's encoding a lone lead byte is one U+FFFD, and Shift-JIS
    // output keeps it as it is.
    TextModes modes;
    modes.from = TextEncoding::utf8;
    modes.eol = LineEnd::lf;
    std::string expected;
    if (odd_ends) {
      modes.to = TextEncoding::sjis;
      expected = streamed;
    } else {
      ASSERT_TRUE(reference::cp932_to_utf8(streamed, &expected));
    }
    std::string converted;
    ASSERT_TRUE(convert_text(utf8, rules.index(), options, modes, &converted, nullptr));
    ASSERT_EQ(hex(converted), hex(expected));
  }
}

// Long lines with no single byte below 0x40 that the shaping leaves alone
// (no space, no punctuation), which the UTF-8 conversion cuts between plain
// double-byte characters instead: still what the streaming stages give.
TEST(Utf8Equation, LongLinesWithNothingToCutBehindConvertAsTheStreamingStagesDo) {
  std::mt19937_64 engine(0x5eed0019);
  reference::Below below = [&](unsigned n) { return static_cast<unsigned>(engine() % n); };
  for (int round = 0; round < 400; ++round) {
    reference::Cp932Rules rules(below);
    ConverterOptions options = reference::random_switches(below);
    std::string sjis;
    for (unsigned lines = 1 + below(3); lines > 0; --lines) {
      size_t want = kMaxPiece + below(4000);
      std::string line;
      while (line.size() < want) {
        std::string c = reference::cp932_character(below);
        uint8_t b = static_cast<uint8_t>(c[0]);
        if (c.size() == 1 && b < 0x40 && b != ',' && b != '-' && !(b >= '0' && b <= '9')) continue;
        line += c;
      }
      sjis += line + (below(2) ? "\r\n" : "\n");
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", text " + hex(sjis));
    std::string streamed = reference::stream_through_stages(sjis, rules.index(), options, below);
    std::string utf8;
    std::string expected;
    ASSERT_TRUE(reference::cp932_to_utf8(sjis, &utf8));
    ASSERT_TRUE(reference::cp932_to_utf8(streamed, &expected));
    TextModes modes;
    modes.from = TextEncoding::utf8;
    modes.eol = LineEnd::lf;
    std::string converted;
    ASSERT_TRUE(convert_text(utf8, rules.index(), options, modes, &converted, nullptr));
    ASSERT_EQ(hex(converted), hex(expected));
  }
}

// Any UTF-8 text, characters outside CP932 and ill-formed bytes among
// canonical ones, long lines and short, goes as it would if the decoder's
// tokens went through the streaming stages alone: the batches, the cuts of
// long lines and the ways back from the stages change nothing.
TEST(Utf8Equation, AnyTextConvertsAsTheStreamingStagesAloneConvertIt) {
  static const char* const kOthers[] = {"\xC3\xA9", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF", "\xE3\x80\x9C",
                                        "\xE2\x88\x92", "\x80", "\xE3\x81", "\xFF", "\xED\xA0\x80"};
  std::mt19937_64 engine(0x5eed001a);
  reference::Below below = [&](unsigned n) { return static_cast<unsigned>(engine() % n); };
  for (int round = 0; round < 1500; ++round) {
    reference::Cp932Rules rules(below, below(6) == 0);
    ConverterOptions options = reference::random_switches(below);
    std::string text;
    for (unsigned lines = 1 + below(6); lines > 0; --lines) {
      size_t want = below(4) == 0 ? below(3000) : below(80);
      std::string line;
      while (line.size() < want) {
        if (below(12) == 0) {
          line += kOthers[below(sizeof kOthers / sizeof kOthers[0])];
          continue;
        }
        std::string c;
        ASSERT_TRUE(reference::cp932_to_utf8(reference::cp932_character(below), &c));
        line += c;
      }
      text += line;
      if (lines > 1 || below(2)) text += below(2) ? "\r\n" : "\n";
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", text " + hex(text));

    // The reader's pieces are lines here, each CR LF read as its line feed.
    Utf8Decoder decoder;
    std::vector<Token> tokens;
    for (size_t at = 0; at < text.size();) {
      size_t lf = text.find('\n', at);
      size_t next = lf == std::string::npos ? text.size() : lf + 1;
      std::string piece = text.substr(at, next - at);
      bool crlf = piece.size() >= 2 && piece[piece.size() - 2] == '\r' && piece.back() == '\n';
      if (crlf) piece.erase(piece.size() - 2, 1);
      std::vector<Token> part(decoded_size_bound(piece.size()));
      Token* end = decoder.decode(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), crlf,
                                  part.data());
      tokens.insert(tokens.end(), part.data(), end);
      at = next;
    }
    std::vector<Token> last(decoded_size_bound(0));
    Token* last_end = decoder.finish(last.data());
    tokens.insert(tokens.end(), last.data(), last_end);

    StreamingStages stages(rules.index(), options);
    std::vector<Token> staged(stage_output_bound(tokens.size()));
    Token* staged_end = stages.feed(tokens.data(), tokens.size(), staged.data());
    staged_end = stages.finish(staged_end);
    size_t staged_size = static_cast<size_t>(staged_end - staged.data());

    LineEnd eol = below(2) ? LineEnd::keep : LineEnd::lf;
    TextEncoder encoder(true, eol);
    std::vector<uint8_t> bytes(encoded_size_bound(staged_size) + encoded_size_bound(0));
    uint8_t* bytes_end = encoder.encode(staged.data(), staged_size, bytes.data());
    bytes_end = encoder.finish(bytes_end);
    std::string expected(bytes.data(), bytes_end);

    TextModes modes;
    modes.from = TextEncoding::utf8;
    modes.eol = eol;
    std::string converted;
    ASSERT_TRUE(convert_text(text, rules.index(), options, modes, &converted, nullptr));
    ASSERT_EQ(hex(converted), hex(expected));
  }
}

// The straightforward decoding that --to=utf-8 promises: a lead byte with a
// valid trail byte is one code, anything CP932 cannot decode one U+FFFD.
std::string decoded(const std::string& sjis, unsigned long* replaced) {
  std::string out;
  for (size_t i = 0; i < sjis.size();) {
    uint8_t b = static_cast<uint8_t>(sjis[i]);
    uint8_t t = i + 1 < sjis.size() ? static_cast<uint8_t>(sjis[i + 1]) : 0;
    uint32_t c;
    if (cp932::is_double_lead(b) && ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC))) {
      c = cp932::decode_double(b, t);
      i += 2;
    } else {
      c = cp932::decode_single(b);
      i += 1;
    }
    if (c == cp932::kNoChar) {
      c = 0xFFFD;
      ++*replaced;
    }
    uint8_t bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(utf8::encode(c, bytes)));
  }
  return out;
}

// `converted`, the UTF-8 of the conversion of `sjis` with CR LF line ends,
// with each line end as it was read: the n-th line feed written stands as
// the n-th one read did.
std::string kept_line_ends(const std::string& sjis, const std::string& converted) {
  std::vector<bool> read_as_crlf;
  for (size_t i = 0; i < sjis.size() && sjis[i] != '\x1a'; ++i) {
    if (sjis[i] == '\n') read_as_crlf.push_back(i > 0 && sjis[i - 1] == '\r');
  }
  std::string kept;
  size_t line_feeds = 0;
  for (size_t i = 0; i < converted.size(); ++i) {
    if (converted[i] == '\r' && i + 1 < converted.size() && converted[i + 1] == '\n') {
      EXPECT_LT(line_feeds, read_as_crlf.size());
      if (line_feeds < read_as_crlf.size() && read_as_crlf[line_feeds]) kept += '\r';
      continue;
    }
    if (converted[i] == '\n') ++line_feeds;
    kept += converted[i];
  }
  return kept;
}

TEST(Utf8Equation, ToUtf8IsTheShiftJisConversionDecoded) {
  std::mt19937_64 engine(0x5eed0016);
  reference::Below below = [&](unsigned n) { return static_cast<unsigned>(engine() % n); };
  for (int round = 0; round < 2000; ++round) {
    reference::Cp932Rules rules(below);
    ConverterOptions options = reference::random_switches(below);
    // Canonical text with bytes that CP932 cannot decode mixed in: lone and
    // odd lead bytes, PC-98 codes, 0x80, 0xA0, 0xFD-0xFF, long lines.
    std::string sjis;
    unsigned parts = below(60);
    for (unsigned k = 0; k < parts; ++k) {
      switch (below(8)) {
        case 0: sjis += static_cast<char>(below(256)); break;
        case 1: sjis += static_cast<char>(0x85 + below(2)); sjis += static_cast<char>(0x40 + below(0xBD)); break;
        case 2: sjis += below(2) ? "\r\n" : "\n"; break;
        case 3: sjis += std::string(below(1500), 'a'); break;
        default: sjis += reference::cp932_character(below); break;
      }
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", text " + hex(sjis));
    unsigned long count = 0;
    std::string expected = decoded(reference::convert_text(sjis, rules.head(), options), &count);
    TextModes modes;
    modes.to = TextEncoding::utf8;
    modes.eol = LineEnd::crlf;
    std::string converted;
    Replacements replaced;
    ASSERT_TRUE(convert_text(sjis, rules.index(), options, modes, &converted, &replaced));
    ASSERT_EQ(hex(converted), hex(expected));
    EXPECT_EQ(replaced.count, count);

    modes.eol = LineEnd::keep;
    converted.clear();
    ASSERT_TRUE(convert_text(sjis, rules.index(), options, modes, &converted, &replaced));
    ASSERT_EQ(hex(converted), hex(kept_line_ends(sjis, expected)));
  }
}

// The line ends of --eol=keep are found in spans of the input: many short
// lines of both kinds and lines longer than a span, tens of kilobytes in
// all, so that spans end at every kind of place.
TEST(Utf8Equation, KeptLineEndsAcrossLongInputs) {
  std::mt19937_64 engine(0x5eed0019);
  reference::Below below = [&](unsigned n) { return static_cast<unsigned>(engine() % n); };
  for (int round = 0; round < 12; ++round) {
    reference::Cp932Rules rules(below);
    ConverterOptions options = reference::random_switches(below);
    std::string sjis;
    while (sjis.size() < 40000 + below(30000)) {
      if (below(500) == 0) {
        // A line longer than a span, of text the stages change.
        for (size_t end = sjis.size() + 16000 + below(10000); sjis.size() < end;) {
          sjis += below(3) ? reference::cp932_character(below) : std::string(1, ',');
        }
      }
      for (unsigned k = below(20); k > 0; --k) sjis += reference::cp932_character(below);
      sjis += below(2) ? "\r\n" : "\n";
    }
    SCOPED_TRACE("round " + std::to_string(round));
    unsigned long count = 0;
    std::string expected = decoded(reference::convert_text(sjis, rules.head(), options), &count);
    TextModes modes;
    modes.to = TextEncoding::utf8;
    modes.eol = LineEnd::keep;
    std::string converted;
    Replacements replaced;
    ASSERT_TRUE(convert_text(sjis, rules.index(), options, modes, &converted, &replaced));
    ASSERT_EQ(hex(converted), hex(kept_line_ends(sjis, expected)));
  }
}

}  // namespace
}  // namespace tolvane
