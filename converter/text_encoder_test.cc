// The UTF-8 output in blocks of 64 bytes, with its masks found byte by byte
// or with wide compares, against the output character by character: the
// same bytes, and the same count and first place of what CP932 cannot
// decode, however the input is cut into calls.
#include "text_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hex.h"
#include "utf8_block.h"

namespace tolvane {
namespace {

using test_support::hex;

struct Encoded {
  std::string text;
  Replacements replaced;
};

// Encodes `input` in calls of at most `chunk` bytes, a CR before a line
// feed kept in the call of its line feed as the converter keeps it, each
// line feed taking the next of `flags` (none: all LF).
Encoded encode(EncodePath path, LineEnd eol, const std::string& input, size_t chunk,
               const std::vector<uint8_t>& flags) {
  force_encode_path(path);
  TextEncoder encoder(true, eol);
  const uint8_t* next_flag = flags.empty() ? nullptr : flags.data();
  const uint8_t* in = reinterpret_cast<const uint8_t*>(input.data());
  const uint8_t* end = in + input.size();
  Encoded result;
  while (in < end) {
    size_t n = static_cast<size_t>(end - in) < chunk ? static_cast<size_t>(end - in) : chunk;
    if (in[n - 1] == '\r' && in + n < end) ++n;
    // Exactly the room the contract promises, so that a write beyond it is
    // caught by the address sanitizer.
    std::vector<uint8_t> out(encoded_size_bound(n));
    uint8_t* w = encoder.encode_bytes(in, n, &next_flag, out.data());
    result.text.append(reinterpret_cast<char*>(out.data()), static_cast<size_t>(w - out.data()));
    in += n;
  }
  std::vector<uint8_t> out(encoded_size_bound(0));
  uint8_t* w = encoder.finish(out.data());
  result.text.append(reinterpret_cast<char*>(out.data()), static_cast<size_t>(w - out.data()));
  result.replaced = encoder.replacements();
  return result;
}

std::vector<uint8_t> flags_for(const std::string& input, std::mt19937& random) {
  std::vector<uint8_t> flags;
  for (char c : input) {
    if (c == '\n') flags.push_back(static_cast<uint8_t>(random() & 1));
  }
  return flags;
}

const char* name_of(EncodePath path) {
  switch (path) {
    case EncodePath::plain: return "plain";
    case EncodePath::portable_blocks: return "portable blocks";
    case EncodePath::sse2_blocks: return "SSE2 blocks";
    case EncodePath::avx2_blocks: return "AVX2 blocks";
    case EncodePath::avx512_blocks: return "AVX-512 blocks";
  }
  return "?";
}

// Encodes on every block path this build and processor have and compares
// each with the plain path; the path chosen before is chosen again after.
void expect_same_on_every_path(const std::string& input, LineEnd eol, size_t chunk,
                               const std::vector<uint8_t>& flags) {
  EncodePath chosen = chosen_encode_path();
  Encoded plain = encode(EncodePath::plain, eol, input, chunk, flags);
  for (EncodePath path :
       {EncodePath::portable_blocks, EncodePath::sse2_blocks, EncodePath::avx2_blocks,
        EncodePath::avx512_blocks}) {
    if (!encode_path_available(path)) continue;
    Encoded got = encode(path, eol, input, chunk, flags);
    force_encode_path(chosen);
    const char* name = name_of(path);
    if (got.text != plain.text) {
      size_t at = 0;
      while (at < got.text.size() && at < plain.text.size() && got.text[at] == plain.text[at]) ++at;
      size_t from = at < 16 ? 0 : at - 16;
      ADD_FAILURE() << name << ", calls of " << chunk << " bytes: output differs at byte " << at
                    << "\n  got      " << hex(got.text.substr(from, 40)) << "\n  expected "
                    << hex(plain.text.substr(from, 40)) << "\n  input " << hex(input);
      return;
    }
    EXPECT_EQ(got.replaced.count, plain.replaced.count) << name << "\n  input " << hex(input);
    EXPECT_EQ(got.replaced.line, plain.replaced.line) << name << "\n  input " << hex(input);
    EXPECT_EQ(got.replaced.offset, plain.replaced.offset) << name << "\n  input " << hex(input);
  }
}

// What a block must tell apart: ASCII, characters of two and three UTF-8
// bytes, runs of lead-range bytes that pair up either way, half-width
// katakana, line ends of each kind, and whatever CP932 cannot decode.
const std::vector<std::string>& units() {
  static const std::vector<std::string> all = {
      "a", " ", "7", std::string(1, '\0'), "\x7f",
      "\x88\x9f",          // a kanji, three bytes in UTF-8
      "\x82\xa0",          // hiragana
      "\x83\x9f",          // Greek, two bytes in UTF-8
      "\x81\x40", "\xfc\x4b",              // the first and the last lead byte
      "\x88\x88", "\x9f\xe0", "\xe0\x81",  // trail bytes in the lead range
      "\x89\x40", "\x89\x7e",              // trail bytes in the ASCII range
      "\xb1", "\xdf",                      // half-width katakana
      "\n", "\r\n", "\r",
      // What CP932 cannot decode, last (the random test leaves it out at times):
      "\x80", "\xa0", "\xfd", "\xff",      // single bytes CP932 leaves undefined
      "\x85\x40", "\x86\x9f",              // PC-98 codes with no character
      "\x88", "\xfc",                      // a lead byte alone: what follows decides
  };
  return all;
}

TEST(TextEncoder, BlockPathsAgreeWithThePlainOneOnRandomText) {
  std::mt19937 random(0x75f8);
  const auto& all = units();
  // The last units are what CP932 cannot decode; a block with one of them
  // goes character by character.
  const size_t decodable = all.size() - 8;
  for (int round = 0; round < 400; ++round) {
    // Some texts almost free of what stops a block, some full of it, and
    // some with nothing of it, whose blocks all take the wide road.
    int plain_weight = static_cast<int>(random() % 4);
    size_t choices = round % 4 == 0 ? decodable : all.size();
    std::string input;
    size_t length = random() % 700;
    while (input.size() < length) {
      size_t pick = random() % (choices + 8 * static_cast<size_t>(plain_weight));
      input += pick < choices ? all[pick] : all[pick % 7 < 4 ? 5 : 0];
    }
    std::vector<uint8_t> flags = flags_for(input, random);
    for (LineEnd eol : {LineEnd::keep, LineEnd::lf, LineEnd::crlf}) {
      for (size_t chunk : {size_t{1}, size_t{63}, size_t{65}, size_t{130}, input.size() + 1}) {
        expect_same_on_every_path(input, eol, chunk, flags);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST(TextEncoder, EachUnitAtEachPlaceAroundABlockEnd) {
  std::mt19937 random(0x64);
  const std::string backgrounds[] = {std::string(150, 'x'), [] {
                                       std::string s;
                                       while (s.size() < 150) s += "\x88\x9f";
                                       return s;
                                     }()};
  for (const std::string& background : backgrounds) {
    for (const std::string& unit : units()) {
      for (size_t at = 0; at <= 132; ++at) {
        std::string input = background.substr(0, at) + unit + background.substr(at);
        std::vector<uint8_t> flags = flags_for(input, random);
        expect_same_on_every_path(input, LineEnd::keep, input.size(), flags);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// The plain path itself, on what the blocks hand over to it: the first
// undecodable character's line and offset in UTF-8 bytes, a lead byte that
// ends one call and finds its trail byte in the next.
TEST(TextEncoder, ReportsTheFirstUndecodableCharacterWhereItWasWritten) {
  std::string line = std::string(70, 'a') + "\x88\x9f";
  std::string input = line + "\r\n" + line + "\x85\x40" + "b\x80\n";
  EncodePath chosen = chosen_encode_path();
  Encoded e = encode(chosen, LineEnd::keep, input, input.size(), {1, 0});
  EXPECT_EQ(e.text, std::string(70, 'a') + "\xe4\xba\x9c\r\n" + std::string(70, 'a') +
                        "\xe4\xba\x9c\xef\xbf\xbd" "b\xef\xbf\xbd\n");
  EXPECT_EQ(e.replaced.count, 2u);
  EXPECT_EQ(e.replaced.line, 2u);
  EXPECT_EQ(e.replaced.offset, 73u);

  Encoded split = encode(chosen, LineEnd::lf, std::string(69, 'a') + "\x88\x9f",
                         70, {});
  EXPECT_EQ(split.text, std::string(69, 'a') + "\xe4\xba\x9c");
  EXPECT_EQ(split.replaced.count, 0u);
}

// The flags of --eol=keep for Shift-JIS input, found with masks over blocks
// of 64 bytes: a CR and a line feed on each side of a block's edge, a CR in
// front of the bytes (`before`), CRs that stand alone and CR CR LF.
TEST(LineFeedFlags, OneFlagALineFeedInOrderWhereverTheyStand) {
  std::mt19937 random(0x1f);
  const char bytes[] = {'\n', '\r', 'a', '\x82', '\x0a'};
  for (int round = 0; round < 3000; ++round) {
    size_t size = random() % 300;
    std::string text(size, 'x');
    for (char& c : text) {
      if (random() % 3 == 0) c = bytes[random() % sizeof bytes];
    }
    uint8_t before = random() % 2 == 0 ? '\r' : 'x';
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < size; ++i) {
      if (text[i] == '\n') expected.push_back((i > 0 ? text[i - 1] : before) == '\r' ? 1 : 0);
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    for (bool wide : {false, true}) {
      if (wide && !utf8_avx512_available()) continue;
      // Exactly the room the contract promises.
      std::vector<uint8_t> got(expected.size() + 64, 0xEE);
      uint8_t* end = (wide ? line_feed_flags_avx512 : line_feed_flags)(p, size, before, got.data());
      got.resize(static_cast<size_t>(end - got.data()));
      ASSERT_EQ(hex(std::string(got.begin(), got.end())), hex(std::string(expected.begin(), expected.end())))
          << (wide ? "AVX-512" : "plain") << ", before " << int{before} << ", text " << hex(text);
    }
  }
}

// Where a long UTF-8 line may be cut: behind the last byte below 0x40 that
// is no comma, hyphen, line feed or digit. The bytes each side of each of
// those ranges, at every place of the wide compares' blocks.
TEST(LastNeutralEnd, TheLastByteBelow0x40ThatNoStageLooksAt) {
  std::mt19937 random(0x40);
  const uint8_t bytes[] = {0x00, '\n', '\r', ' ', ',', '-', '.', '/', '0', '9', ':', 0x3F, 0x40, 0x41, 0x82, 0xFF};
  for (int round = 0; round < 5000; ++round) {
    size_t size = random() % 80;
    std::string text(size, '\x88');
    size_t specials = random() % 4;
    for (size_t i = 0; i < specials && size > 0; ++i) text[random() % size] = static_cast<char>(bytes[random() % sizeof bytes]);
    size_t expected = 0;
    for (size_t end = size; end > 0 && expected == 0; --end) {
      uint8_t b = static_cast<uint8_t>(text[end - 1]);
      if (b < 0x40 && b != ',' && b != '-' && b != '\n' && !(b >= '0' && b <= '9')) expected = end;
    }
    ASSERT_EQ(last_neutral_end(reinterpret_cast<const uint8_t*>(text.data()), size), expected) << hex(text);
  }
}

}  // namespace
}  // namespace tolvane
