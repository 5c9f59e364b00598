/*
 * Decodes CP932 through iconv, either to UTF-8, where bad bytes fail the calling test, or to code
 * points, where a refusal is an ordinary answer.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include "system_cp932.h"

namespace test_support {

std::string decode_cp932(const std::string& sjis) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv has no CP932";
    return "";
  }
  // Four bytes for each input byte are ample: a half-width katakana byte grows to three in UTF-8.
  std::string out(sjis.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(sjis.data());
  size_t in_left = sjis.size();
  char* o = out.data();
  size_t out_left = out.size();
  size_t r = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) {
    // iconv stops at the start of the bad sequence: with 3 of 5 bytes left, byte 2 is named.
    ADD_FAILURE() << "not valid CP932 at byte " << (sjis.size() - in_left);
    return "";
  }
  out.resize(out.size() - out_left);
  return out;
}

bool system_decode_cp932(const std::string& sjis, std::u32string* out) {
  iconv_t cd = iconv_open("UTF-32LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string buffer(sjis.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(sjis.data());
  size_t in_left = sjis.size();
  char* o = buffer.data();
  size_t out_left = buffer.size();
  size_t r = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || in_left != 0) return false;
  size_t n = (buffer.size() - out_left) / 4;
  out->clear();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(buffer.data()) + 4 * i;
    // Joins the bytes lowest first, whatever the host's own order: A2 30 00 00 becomes U+30A2.
    out->push_back(char32_t{u[0]} | char32_t{u[1]} << 8 | char32_t{u[2]} << 16 | char32_t{u[3]} << 24);
  }
  return true;
}

}  // namespace test_support
