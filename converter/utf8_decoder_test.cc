// The UTF-8 decoder's fast roads against its plain loop.
#include "utf8_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hex.h"
#include "utf8_blocks.h"
#include "wide_compare.h"

namespace tolvane {
namespace {

using test_support::hex;

// Pieces of UTF-8 where the blocks decide something: ASCII and the line
// feed; kana, kanji and full-width forms (two bytes of CP932); half-width
// katakana (one); the edges of the kana's ranges; U+301C and U+FFFF, three bytes outside CP932; two-byte and
// four-byte characters; E0 and ED, whose second byte has a narrower range;
// and ill-formed bytes: a lone trail byte, a lead without its trail bytes,
// a surrogate.
const char* const kPieces[] = {
    "a",  "7",  " ",  "\n", "\r",
    "\xE3\x81\x82", "\xE3\x82\xA2", "\xE6\xBC\xA2", "\xE9\xBE\xA0", "\xE3\x80\x80", "\xE3\x83\xBC",
    "\xEF\xBC\x91", "\xEF\xBD\x9E", "\xEF\xBD\xB1", "\xEF\xBE\x9F", "\xEF\xBD\xA1",
    // The ends of the kana's ranges, and the katakana each side of the gap
    // in their codes at 0x837F; then the characters just outside the
    // ranges, none of them in CP932.
    "\xE3\x81\x81", "\xE3\x82\x93", "\xE3\x82\xA1", "\xE3\x83\xB6", "\xE3\x83\x9F", "\xE3\x83\xA0",
    "\xE3\x81\x80", "\xE3\x82\x94", "\xE3\x82\xA0", "\xE3\x83\xB7", "\xEF\xBD\xA0", "\xEF\xBE\xA0",
    "\xE3\x80\x9C", "\xEF\xBF\xBF", "\xE2\x91\xA0", "\xE2\x88\x92",
    "\xC3\x97",     "\xCE\x91",     "\xF0\x9F\x98\x80",
    "\xE0\xA0\x80", "\xED\x9F\xBF", "\xED\xA0\x80",
    "\x80",         "\xBF",         "\xE3\x81",     "\xE3",         "\xC3",  "\xFF",
};

// Mostly the common pieces, so that long runs of blocks form; in a third of
// the texts mostly ASCII, so that blocks hold many characters and some only
// ASCII.
std::string random_text(std::mt19937_64& engine) {
  std::string text;
  size_t want = engine() % 4 == 0 ? engine() % 1000 : engine() % 150;
  size_t count = sizeof kPieces / sizeof kPieces[0];
  unsigned ascii = engine() % 3 == 0 ? 61 : 24;
  while (text.size() < want) {
    unsigned pick = static_cast<unsigned>(engine() % 64);
    size_t ascii_piece = engine() % 16 == 0 ? 3 : engine() % 3;  // a line feed now and then
    size_t i = pick < ascii ? ascii_piece : pick < 56 ? 5 + engine() % 23 : engine() % count;
    text += kPieces[i];
  }
  return text;
}

struct Decoded {
  size_t taken;
  std::string bytes;
};

// Exactly sized buffers, so that the sanitizers see a read or write past
// either end.
Decoded decode(const Utf8Decoder& decoder, const std::string& text, size_t room) {
  std::vector<uint8_t> in(text.begin(), text.end());
  std::vector<uint8_t> out(room);
  size_t written = 0;
  size_t taken = decoder.decode_plain(in.data(), in.size(), out.data(), room, &written);
  return {taken, std::string(out.begin(), out.begin() + static_cast<ptrdiff_t>(written))};
}

TEST(Utf8Decoder, TheBlocksDecodeWhatThePlainLoopDecodes) {
  if (utf8_block_decoder(WidePath::avx2) == nullptr) GTEST_SKIP() << "no block decoder here";
  WidePath best = chosen_wide_path();
  force_wide_path(WidePath::portable);
  Utf8Decoder plain;
  force_wide_path(WidePath::avx2);
  force_utf8_avx512_blocks(false);
  Utf8Decoder avx2;
  force_utf8_avx512_blocks(true);
  Utf8Decoder widest;  // AVX-512 where the processor has it
  force_wide_path(best);

  std::mt19937_64 engine(0x5eed0018);
  for (int round = 0; round < 20000; ++round) {
    std::string text = random_text(engine);
    size_t room = engine() % 3 == 0 ? engine() % 300 : 1024;
    Decoded expected = decode(plain, text, room);
    for (const Utf8Decoder* blocks : {&avx2, &widest}) {
      const char* name = blocks == &avx2 ? "AVX2" : "widest";
      Decoded got = decode(*blocks, text, room);
      ASSERT_EQ(got.taken, expected.taken) << name << ", room " << room << ", text " << hex(text);
      ASSERT_EQ(hex(got.bytes), hex(expected.bytes)) << name << ", room " << room << ", text " << hex(text);
    }
  }
}

}  // namespace
}  // namespace tolvane
