// Bytes as hex for test failure messages: "82 60 0d 0a ".
#pragma once

#include <cstdio>
#include <string>

namespace test_support {

inline std::string hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x ", c);
    out += buf;
  }
  return out;
}

}  // namespace test_support
