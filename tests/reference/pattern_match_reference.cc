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

// A fault ends the whole search: every level returns false at once.
bool match(const uint8_t* n, const uint8_t* p, tolvane::Fault* fault) {
  for (;;) {
    switch (*p) {
      case 0:
        return *n == 0;
      case tolvane::ANY_STRING:
        ++p;
        for (; *n != 0; n += double_byte(n) ? 2 : 1) {
          if (match(n, p, fault)) return true;
          if (*fault != nullptr) return false;
        }
        return match(n, p, fault);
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
            *fault = &tolvane::msg::bad_set_member;
            return false;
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
        if (*p < 0x20) {
          *fault = &tolvane::msg::bad_pattern_code;
          return false;
        }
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

tolvane::Fault match_pattern(const char* name, const char* pattern, bool* matched) {
  tolvane::Fault fault = nullptr;
  *matched = match(reinterpret_cast<const uint8_t*>(name), reinterpret_cast<const uint8_t*>(pattern),
                   &fault);
  return fault;
}

}  // namespace reference
