// Decodes Shift-JIS (code page 932) bytes to UTF-8 with the system's own
// converter, so that message tables are checked against an independent table.
#pragma once

#include <string>

namespace test_support {

/// The UTF-8 form of `sjis`; fails the calling test (and returns "") when the
/// bytes do not decode.
std::string decode_cp932(const std::string& sjis);

/// The characters (code points) that the system's converter decodes `sjis`
/// to; false, without failing the test, when it refuses them.
bool system_decode_cp932(const std::string& sjis, std::u32string* out);

}  // namespace test_support
