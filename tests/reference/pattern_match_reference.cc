// The plain recursive matcher; see the header.
#include "pattern_match_reference.h"

#include <cstdint>
#include <string>

#include "messages.h"
#include "patterns.h"
#include "utf8_check.h"

namespace reference {

namespace {

// Changes ASCII a to z alone, so bytes from 0x80 up and the closing 0 come back as they were.
uint8_t upcase(uint8_t b) { return (b >= 'a' && b <= 'z') ? static_cast<uint8_t>(b - 0x20) : b; }

bool double_byte(const uint8_t* p) {
  return tolvane::starts_double_byte(reinterpret_cast<const char*>(p));
}

// A fault ends the whole search: every level returns false at once.
bool match(const uint8_t* n, const uint8_t* p, tolvane::Fault* fault) {
  // Each turn consumes one pattern item and the character it covers. Only ANY_STRING recurses, as
  // it alone has several lengths to try.
  for (;;) {
    switch (*p) {
      case 0:
        return *n == 0;
      case tolvane::ANY_STRING:
        ++p;
        // Offers the rest of the pattern each character boundary, nearest first; stepping by whole
        // characters keeps a trail byte from being tried as a start. With a star then B against
        // AB, the try at A fails and the one at B succeeds.
        for (; *n != 0; n += double_byte(n) ? 2 : 1) {
          if (match(n, p, fault)) return true;
          // A fault also comes back as false, and without this test it would pass for a mismatch
          // and the search would go on.
          if (*fault != nullptr) return false;
        }
        // The star has taken the whole name, so the rest must match an empty string; a trailing
        // star succeeds here.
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
        // Moved past the set before the members are read, so an early hit still leaves p at the
        // next pattern item.
        p = m + left;
        if (*n == 0) return false;
        if (double_byte(n)) {
          // Set members are single bytes here, so a double-byte character passes a negated set and
          // fails a plain one without the members being read.
          if (!negated) return false;
          n += 2;
          break;
        }
        uint8_t c = upcase(*n);
        bool found = false;
        // Stops at the first hit, so a bad member behind it raises no fault.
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
          // Compared without upper-casing, since a trail byte can have the value of a lower-case
          // letter.
          if (n[0] != p[0] || n[1] != p[1]) return false;
          n += 2;
          p += 2;
          break;
        }
        // At the end of the name this sets 0 against a nonzero pattern byte and fails, so n never
        // steps over the terminator.
        if (upcase(*n) != *p) return false;
        ++n;
        ++p;
        break;
    }
  }
}

// The length of the character at `p`, which may not run past `end`: the
// prefix of up to four bytes that is one well-formed character, else 1.
size_t utf8_length(const uint8_t* p, const uint8_t* end = nullptr) {
  if (*p < 0x80) return 1;
  size_t most = end != nullptr && end - p < 4 ? static_cast<size_t>(end - p) : 4;
  for (size_t length = 2; length <= most; ++length) {
    std::string bytes(reinterpret_cast<const char*>(p), length);
    // The prefix grows by one byte a turn, so stopping at a NUL keeps the next turn from reading
    // beyond the string.
    if (bytes.find('\0') != std::string::npos) break;
    if (test_support::is_well_formed_utf8(bytes)) return length;
  }
  return 1;
}

// What a set compares for the character at `p`: its code point, or for a
// byte that begins none, 0x110000 and its value.
uint32_t utf8_value(const uint8_t* p, size_t length) {
  // The offset puts stray bytes above the last code point, 0x10FFFF: 0xFF becomes 0x1100FF.
  if (length == 1) return *p < 0x80 ? upcase(*p) : 0x110000u + *p;
  // The mask keeps the lead byte's payload, 0x0F for three bytes. E3 81 82 gives 3, then 0xC1,
  // then 0x3042.
  uint32_t value = *p & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) value = value << 6 | (p[i] & 0x3F);
  return value;
}

bool match_utf8(const uint8_t* n, const uint8_t* p, tolvane::Fault* fault) {
  for (;;) {
    switch (*p) {
      case 0:
        return *n == 0;
      case tolvane::ANY_STRING:
        ++p;
        for (; *n != 0; n += utf8_length(n)) {
          if (match_utf8(n, p, fault)) return true;
          if (*fault != nullptr) return false;
        }
        return match_utf8(n, p, fault);
      case tolvane::ANY_CHAR:
        if (*n == 0) return false;
        n += utf8_length(n);
        ++p;
        break;
      case tolvane::SET:
      case tolvane::NOT_SET: {
        bool negated = *p == tolvane::NOT_SET;
        const uint8_t* m = p + 2;
        const uint8_t* end = m + p[1];
        p = end;
        if (*n == 0) return false;
        size_t length = utf8_length(n);
        uint32_t c = utf8_value(n, length);
        bool found = false;
        // A member is a character within the set's own bytes.
        while (m < end && !found) {
          if (*m == tolvane::RANGE) {
            // The two ends of a range may differ in length, so the high end is found only once the
            // low one is measured.
            size_t low = utf8_length(m + 1, end);
            size_t high = utf8_length(m + 1 + low, end);
            found = utf8_value(m + 1, low) <= c && c <= utf8_value(m + 1 + low, high);
            m += 1 + low + high;
          } else if (*m < 0x20) {
            *fault = &tolvane::msg::bad_set_member;
            return false;
          } else {
            size_t member = utf8_length(m, end);
            found = utf8_value(m, member) == c;
            m += member;
          }
        }
        if (found == negated) return false;
        n += length;
        break;
      }
      default: {
        if (*p < 0x20) {
          *fault = &tolvane::msg::bad_pattern_code;
          return false;
        }
        size_t length = utf8_length(p);
        // Equal lengths keep the loop below within the name's current character; at the terminator
        // the length is 1.
        if (utf8_length(n) != length) return false;
        for (size_t i = 0; i < length; ++i) {
          if (upcase(n[i]) != p[i]) return false;
        }
        n += length;
        p += length;
        break;
      }
    }
  }
}

}  // namespace

tolvane::Fault match_pattern_utf8(const char* name, const char* pattern, bool* matched) {
  // Must start as null, because the star loop takes a non-null value for a fault. When one is
  // returned, *matched is false.
  tolvane::Fault fault = nullptr;
  *matched = match_utf8(reinterpret_cast<const uint8_t*>(name),
                        reinterpret_cast<const uint8_t*>(pattern), &fault);
  return fault;
}

tolvane::Fault match_pattern(const char* name, const char* pattern, bool* matched) {
  tolvane::Fault fault = nullptr;
  *matched = match(reinterpret_cast<const uint8_t*>(name), reinterpret_cast<const uint8_t*>(pattern),
                   &fault);
  return fault;
}

}  // namespace reference
