#include "cp932.h"

#include <gtest/gtest.h>

#include <string>

#include "system_cp932.h"

namespace {

using tolvane::cp932::decode_double;
using tolvane::cp932::decode_single;
using tolvane::cp932::encode;
using tolvane::cp932::kNoChar;

// The bytes that the system's converter may decode on Windows but that glibc
// refuses; the table follows glibc, so they are checked only where it runs.
bool windows_only_single(int b) { return b == 0x80 || b == 0xA0 || b >= 0xFD; }

#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

TEST(Cp932Table, EverySingleByteDecodesAsTheSystemDecodesIt) {
  for (int b = 0; b < 256; ++b) {
    if (tolvane::cp932::is_double_lead(static_cast<uint8_t>(b))) {
      EXPECT_EQ(decode_single(static_cast<uint8_t>(b)), kNoChar) << std::hex << b;
      continue;
    }
    if (kOnWindows && windows_only_single(b)) continue;
    std::u32string system;
    bool ok = test_support::system_decode_cp932(std::string(1, static_cast<char>(b)), &system);
    uint32_t ours = decode_single(static_cast<uint8_t>(b));
    if (!ok) {
      EXPECT_EQ(ours, kNoChar) << std::hex << b;
    } else {
      ASSERT_EQ(system.size(), 1u);
      EXPECT_EQ(ours, static_cast<uint32_t>(system[0])) << std::hex << b;
    }
  }
}

TEST(Cp932Table, EveryDoubleByteCodeDecodesAsTheSystemDecodesIt) {
  int agreed = 0;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!tolvane::cp932::is_double_lead(static_cast<uint8_t>(lead))) continue;
    for (int trail = 0; trail < 256; ++trail) {
      std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      std::u32string system;
      bool ok = test_support::system_decode_cp932(code, &system) && system.size() == 1;
      uint32_t ours = decode_double(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
      if (ok) {
        EXPECT_EQ(ours, static_cast<uint32_t>(system[0])) << std::hex << lead << ' ' << trail;
        ++agreed;
      } else if (!kOnWindows) {
        // Windows decodes a few codes that glibc refuses; the table follows
        // glibc, and the codes both decode are compared above.
        EXPECT_EQ(ours, kNoChar) << std::hex << lead << ' ' << trail;
      }
    }
  }
  EXPECT_GT(agreed, 7000);
}

TEST(Cp932Table, EncodingGivesBackTheCanonicalCodeOfEveryCharacter) {
  int characters = 0;
  auto check = [&](uint32_t c, const std::string& code) {
    uint8_t out[2];
    int n = encode(c, out);
    ASSERT_GT(n, 0) << std::hex << c;
    std::string canonical(reinterpret_cast<char*>(out), static_cast<size_t>(n));
    // The canonical code decodes to the same character, and is itself
    // encoded to itself.
    uint32_t back = n == 1 ? decode_single(out[0]) : decode_double(out[0], out[1]);
    EXPECT_EQ(back, c) << std::hex << c;
    if (canonical == code) ++characters;
  };
  for (int b = 0; b < 256; ++b) {
    uint32_t c = decode_single(static_cast<uint8_t>(b));
    if (c != kNoChar) check(c, std::string(1, static_cast<char>(b)));
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      uint32_t c = decode_double(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
      if (c != kNoChar) check(c, std::string{static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
  EXPECT_GT(characters, 7000);
}

TEST(Cp932Table, CharactersOutsideItsImageDoNotEncode) {
  uint8_t out[2];
  // U+2212 and U+301C are the JIS forms of the minus and the wave dash;
  // CP932 has U+FF0D and U+FF5E instead.
  for (uint32_t c : {0x2212u, 0x301Cu, 0xE9u, 0x1F600u, 0xFEFFu, 0xFFFDu, 0x110000u}) {
    EXPECT_EQ(encode(c, out), 0) << std::hex << c;
  }
  struct Case {
    uint32_t c;
    std::string code;
  } cases[] = {{0xFF0D, "\x81\x7c"}, {0xFF5E, "\x81\x60"}, {0x30A2, "\x83\x41"},
               {0xFF71, "\xb1"},     {0x5C, "\x5c"},       {0x0, std::string(1, '\0')},
               {0x2460, "\x87\x40"}, {0xFFE2, "\x81\xca"}};
  for (const Case& k : cases) {
    int n = encode(k.c, out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), k.code)
        << std::hex << k.c;
  }
}

}  // namespace
