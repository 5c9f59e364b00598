// The plain recursive matcher; see the header.
#include "pattern_match_reference.h"

#include <cstdint>

#include "messages.h"
#include "patterns.h"

namespace reference {

namespace {

uint8_t upcase(uint8_t b) { return (b >= 'a' && b <= 'z') ? static_cast<uint8_t>(b - 0x20) : b; }

bool double_byte(const uint8_t* p) {
  return tolvane::starts_double_byte(reinterpret_cast<const char*>(p));
}

bool match(const uint8_t* n, const uint8_t* p) {
  for (;;) {
    switch (*p) {
      case 0:
        return *n == 0;
      case tolvane::ANY_STRING:
        ++p;
        for (; *n != 0; n += double_byte(n) ? 2 : 1) {
          if (match(n, p)) return true;
        }
        return match(n, p);
      case tolvane::ANY_CHAR:
        if (*n == 0) return false;
        n += double_byte(n) ? 2 : 1;
        ++p;
        break;
      case tolvane::SET:
      case tolvane::NOT_SET: {
        bool negated = *p == tolvane::NOT_SET;
        int left = p[1];
        const uint8_t* m = p + 2;
        p = m + left;
        if (*n == 0) return false;
        if (double_byte(n)) {
          if (!negated) return false;
          n += 2;
          break;
        }
        uint8_t c = upcase(*n);
        bool found = false;
        while (left > 0 && !found) {
          if (*m == tolvane::RANGE) {
            found = m[1] <= c && c <= m[2];
            m += 3;
            left -= 3;
          } else if (*m < 0x20) {
            tolvane::fatal_error(tolvane::msg::bad_set_member);
          } else {
            found = *m == c;
            ++m;
            --left;
          }
        }
        if (found == negated) return false;
        ++n;
        break;
      }
      default:
        if (*p < 0x20) tolvane::fatal_error(tolvane::msg::bad_pattern_code);
        if (double_byte(p)) {
          if (n[0] != p[0] || n[1] != p[1]) return false;
          n += 2;
          p += 2;
          break;
        }
        if (upcase(*n) != *p) return false;
        ++n;
        ++p;
        break;
    }
  }
}

}  // namespace

bool match_pattern(const char* name, const char* pattern) {
  return match(reinterpret_cast<const uint8_t*>(name), reinterpret_cast<const uint8_t*>(pattern));
}

}  // namespace reference
