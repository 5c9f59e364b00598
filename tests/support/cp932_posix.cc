/*
 * Decodes CP932 bytes to UTF-8 through iconv, turning each failure into a recorded test failure
 * and an empty result.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include "cp932.h"

namespace test_support {

std::string decode_cp932(const std::string& sjis) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv has no CP932";
    return "";
  }
  // Room for four bytes per input byte: three half-width katakana bytes become nine, within 16.
  std::string out(sjis.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(sjis.data());
  size_t in_left = sjis.size();
  char* o = out.data();
  size_t out_left = out.size();
  size_t r = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) {
    ADD_FAILURE() << "not valid CP932 at byte " << (sjis.size() - in_left);
    return "";
  }
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace test_support
