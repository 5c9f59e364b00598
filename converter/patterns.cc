// Compiling file-name patterns and matching names against them.
#include "patterns.h"

#include <cstdlib>
#include <cstring>

#include "messages.h"
#include "sjis.h"
#include "utf8.h"

namespace tolvane {

namespace {

uint8_t upcase(uint8_t b) { return (b >= 'a' && b <= 'z') ? static_cast<uint8_t>(b - 0x20) : b; }

int hex_value(uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  return -1;
}

// A "-" in a set is literal right after "[", after another "-", right after
// the "^" that negates the set, and right before "]".
bool is_literal_dash(const char* s, const char* negation) {
  return s[-1] == '[' || s[-1] == '-' || s - 1 == negation || s[1] == ']';
}

// Under UTF-8, a quote before a character of several bytes takes the whole
// character: its size, or 0 where read_quoted() reads the sequence.
size_t quoted_character_size(const char* s, Charset charset) {
  if (charset != Charset::utf8 || s[1] == 0) return 0;
  size_t size = char_size(s + 1, charset);
  return size > 1 ? size : 0;
}

// The value a UTF-8 set compares for the character at `q`, before `limit`:
// its code point, or for a byte that begins no character a value after every
// code point; an ASCII letter upper-cased. Stores the character's size.
uint32_t set_value(const uint8_t* q, const uint8_t* limit, size_t* size) {
  *size = 1;
  if (q >= limit) return 0;
  if (*q < 0x80) return upcase(*q);
  utf8::Decoded d = utf8::decode(q, static_cast<size_t>(limit - q));
  if (d.kind != utf8::Sequence::complete) return 0x110000u + *q;
  *size = static_cast<size_t>(d.length);
  return d.code_point;
}

// Compiles the set whose "[" is at *source. Sets *goes_on to false when the
// pattern ended inside the set (the set is then closed with what it holds).
// Returns the fault that refuses the set, or null.
Fault compile_set(const char** source, char** compiled, Charset charset, bool* goes_on) {
  const char* s = *source + 1;
  char* out = *compiled;
  const char* negation = nullptr;
  if (*s == '^') {
    negation = s++;
    *out++ = static_cast<char>(NOT_SET);
  } else {
    *out++ = static_cast<char>(SET);
  }
  char* count_byte = out++;
  unsigned count = 0;
  bool pattern_goes_on = true;
  // Where the member written last begins: the low end of a range that a "-"
  // makes of it. Always one byte under Shift-JIS.
  char* last_member = out;
  // The count byte cannot say more; a wrapped count would silently turn
  // members into pattern text.
  auto add_to_count = [&count](size_t bytes) {
    count += static_cast<unsigned>(bytes);
    return count <= 255;
  };
  for (;;) {
    uint8_t c = static_cast<uint8_t>(*s);
    if (c == ']') {
      ++s;
      break;
    }
    if (c == 0) {
      pattern_goes_on = false;
      break;
    }
    if (charset == Charset::shift_jis && starts_double_byte(s)) return &msg::kanji_in_set;
    char member;
    size_t quoted_size = c == '\'' ? quoted_character_size(s, charset) : 0;
    size_t size = c >= 0x80 ? char_size(s, charset) : 1;
    if (quoted_size > 0 || size > 1) {
      // A UTF-8 character of several bytes: one member, stored whole.
      const char* from = quoted_size > 0 ? s + 1 : s;
      size_t bytes = quoted_size > 0 ? quoted_size : size;
      if (!add_to_count(bytes)) return &msg::set_too_large;
      last_member = out;
      std::memcpy(out, from, bytes);
      out += bytes;
      s = from + bytes;
      continue;
    }
    if (c == '\'') {
      s = read_quoted(s, &member);
      if (member == 0) {
        pattern_goes_on = false;
        break;
      }
    } else if (c == '-' && !is_literal_dash(s, negation)) {
      // The member before becomes the low end of a range; the next member
      // written is its high end. A set always holds a member here, since a
      // "-" straight after "[" or "[^" is literal.
      if (!add_to_count(1)) return &msg::set_too_large;
      std::memmove(last_member + 1, last_member, static_cast<size_t>(out - last_member));
      *last_member = static_cast<char>(RANGE);
      ++out;
      ++s;
      continue;
    } else {
      member = static_cast<char>(c);
      ++s;
    }
    if (!add_to_count(1)) return &msg::set_too_large;
    last_member = out;
    *out++ = member;
  }
  *count_byte = static_cast<char>(count);
  *source = s;
  *compiled = out;
  *goes_on = pattern_goes_on;
  return nullptr;
}

// Matching with a memory of failures. Only an ANY_STRING makes the search
// branch; after one, the rest of the pattern is tried at every later name
// position, and the same (pattern position, name position) pair comes up
// again and again under several stars. Its result never changes, so a pair
// that failed once is not tried again: the search visits the same pairs in
// the same order as the plain recursion, minus repeats, which keeps every
// result and every error exactly as it was while bounding the work.
class Matcher {
 public:
  Matcher(const char* name, size_t name_size, const char* pattern, size_t size, uint8_t* failed,
          Charset charset)
      : name_(reinterpret_cast<const uint8_t*>(name)),
        name_end_(name_ + name_size),
        row_(name_size + 1),
        pattern_(reinterpret_cast<const uint8_t*>(pattern)),
        end_(pattern_ + size),
        failed_(failed),
        charset_(charset) {}

  // A stray control byte ends the whole search: match() then returns
  // kFault, which every level hands up unchanged, and fault() says which.
  enum Result { kNo, kYes, kFault };
  Result match(const uint8_t* p, const uint8_t* n);
  Fault fault() const { return fault_; }

 private:
  // A set or a literal tested against the character at `n` under UTF-8:
  // kNo when it does not match, else the name moves past the character.
  Result match_utf8_set(uint8_t code, const uint8_t* members, const uint8_t* members_end,
                        const uint8_t** n);
  bool match_utf8_literal(const uint8_t** p, const uint8_t** n) const;

 private:
  // Bytes past the component read as 0: a set or range that would run past
  // the end is cut there instead of reading whatever lies behind.
  uint8_t at(const uint8_t* q) const { return q < end_ ? *q : 0; }

  size_t slot(const uint8_t* p, const uint8_t* n) const {
    return static_cast<size_t>(p - pattern_) * row_ + static_cast<size_t>(n - name_);
  }
  bool has_failed(const uint8_t* p, const uint8_t* n) const {
    size_t i = slot(p, n);
    return (failed_[i / 8] >> (i % 8)) & 1;
  }
  void mark_failed(const uint8_t* p, const uint8_t* n) {
    size_t i = slot(p, n);
    failed_[i / 8] = static_cast<uint8_t>(failed_[i / 8] | (1u << (i % 8)));
  }

  size_t name_char_size(const uint8_t* n) const {
    return char_size(reinterpret_cast<const char*>(n), charset_);
  }

  const uint8_t* name_;
  const uint8_t* name_end_;
  size_t row_;
  const uint8_t* pattern_;
  const uint8_t* end_;
  uint8_t* failed_;
  Charset charset_;
  Fault fault_ = nullptr;
};

Matcher::Result Matcher::match_utf8_set(uint8_t code, const uint8_t* members,
                                        const uint8_t* members_end, const uint8_t** n) {
  size_t size;
  uint32_t c = set_value(*n, name_end_, &size);
  bool found = false;
  for (const uint8_t* m = members; m < members_end && !found;) {
    size_t low_size, high_size;
    if (*m == RANGE) {
      uint32_t low = set_value(m + 1, members_end, &low_size);
      uint32_t high = set_value(m + 1 + low_size, members_end, &high_size);
      found = m + 1 < members_end && m + 1 + low_size < members_end && low <= c && c <= high;
      m += 1 + low_size + high_size;
    } else if (*m < 0x20) {
      fault_ = &msg::bad_set_member;
      return kFault;
    } else {
      found = set_value(m, members_end, &low_size) == c;
      m += low_size;
    }
  }
  if (found == (code == NOT_SET)) return kNo;
  *n += size;
  return kYes;
}

bool Matcher::match_utf8_literal(const uint8_t** p, const uint8_t** n) const {
  size_t size = 1;
  if (**p >= 0x80) {
    utf8::Decoded d = utf8::decode(*p, static_cast<size_t>(end_ - *p));
    if (d.kind == utf8::Sequence::complete) size = static_cast<size_t>(d.length);
  }
  if (name_char_size(*n) != size) return false;
  if (size == 1) {
    if (upcase(**n) != **p) return false;
  } else if (std::memcmp(*n, *p, size) != 0) {
    return false;
  }
  *p += size;
  *n += size;
  return true;
}

Matcher::Result Matcher::match(const uint8_t* p, const uint8_t* n) {
  for (;;) {
    if (p >= end_ || *p == 0) return *n == 0 ? kYes : kNo;
    uint8_t code = *p;
    switch (code) {
      case ANY_STRING: {
        ++p;
        // The shortest stretch first, up to and including the whole rest.
        for (const uint8_t* q = n;; q += name_char_size(q)) {
          if (!has_failed(p, q)) {
            Result r = match(p, q);
            if (r != kNo) return r;
            mark_failed(p, q);
          }
          if (*q == 0) return kNo;
        }
      }
      case ANY_CHAR:
        if (*n == 0) return kNo;
        n += name_char_size(n);
        ++p;
        break;
      case SET:
      case NOT_SET: {
        const uint8_t* members = p + 1 < end_ ? p + 2 : end_;
        size_t count = at(p + 1);
        size_t room = static_cast<size_t>(end_ - members);
        const uint8_t* members_end = members + (count < room ? count : room);
        if (*n == 0) return kNo;
        if (charset_ == Charset::utf8) {
          Result r = match_utf8_set(code, members, members_end, &n);
          if (r != kYes) return r;
          p = members_end;
          break;
        }
        if (starts_double_byte(reinterpret_cast<const char*>(n))) {
          if (code == SET) return kNo;
          n += 2;
          p = members_end;
          break;
        }
        uint8_t c = upcase(*n);
        bool found = false;
        for (const uint8_t* m = members; m < members_end && !found;) {
          if (*m == RANGE) {
            found = at(m + 1) <= c && c <= at(m + 2);
            m += 3;
          } else if (*m < 0x20) {
            fault_ = &msg::bad_set_member;
            return kFault;
          } else {
            found = *m == c;
            ++m;
          }
        }
        if (found == (code == NOT_SET)) return kNo;
        ++n;
        p = members_end;
        break;
      }
      default:
        if (code < 0x20) {
          fault_ = &msg::bad_pattern_code;
          return kFault;
        }
        if (charset_ == Charset::utf8) {
          if (!match_utf8_literal(&p, &n)) return kNo;
          break;
        }
        if (starts_double_byte(reinterpret_cast<const char*>(p))) {
          if (n[0] != p[0] || n[1] != p[1]) return kNo;
          n += 2;
          p += 2;
          break;
        }
        if (upcase(*n) != code) return kNo;
        ++n;
        ++p;
        break;
    }
  }
}

}  // namespace

bool starts_double_byte(const char* p) {
  return sjis::is_lead_byte(static_cast<uint8_t>(p[0])) && p[1] != 0;
}

size_t char_size(const char* p, Charset charset) {
  if (charset == Charset::shift_jis) return starts_double_byte(p) ? 2 : 1;
  auto* b = reinterpret_cast<const uint8_t*>(p);
  if (b[0] < 0x80) return 1;
  size_t available = 1;
  while (available < 4 && b[available] != 0) ++available;
  utf8::Decoded d = utf8::decode(b, available);
  return d.kind == utf8::Sequence::complete ? static_cast<size_t>(d.length) : 1;
}

const char* read_quoted(const char* p, char* out) {
  uint8_t first = static_cast<uint8_t>(p[1]);
  if (first == 0) {
    *out = 0;
    return p + 1;
  }
  int high = hex_value(first);
  int low = hex_value(static_cast<uint8_t>(p[2]));
  if (high >= 0 && low >= 0 && high * 16 + low >= 0x20) {
    *out = static_cast<char>(high * 16 + low);
    return p + 3;
  }
  *out = static_cast<char>(first);
  return p + 2;
}

Fault compile_pattern(const char* source, char* compiled, size_t* length, Charset charset) {
  const char* s = source;
  char* out = compiled;
  while (*s != 0) {
    uint8_t c = static_cast<uint8_t>(*s);
    if (c < 0x20) return &msg::invalid_character;
    size_t size = char_size(s, charset);
    size_t quoted = c == '\'' ? quoted_character_size(s, charset) : 0;
    if (quoted > 0) {
      ++s;  // the quote stands for the whole character behind it
      size = quoted;
    }
    if (size > 1) {
      std::memcpy(out, s, size);
      out += size;
      s += size;
      continue;
    }
    if (c == '\'') {
      char b;
      s = read_quoted(s, &b);
      if (b == 0) break;
      *out++ = b;
    } else if (c == '*') {
      *out++ = static_cast<char>(ANY_STRING);
      ++s;
    } else if (c == '?') {
      *out++ = static_cast<char>(ANY_CHAR);
      ++s;
    } else if (c == '/') {
      *out++ = kPatternSeparator;
      ++s;
    } else if (c == '[') {
      bool goes_on;
      if (Fault fault = compile_set(&s, &out, charset, &goes_on)) return fault;
      if (!goes_on) break;
    } else {
      *out++ = static_cast<char>(c);
      ++s;
    }
  }
  *out = 0;
  *length = static_cast<size_t>(out - compiled);
  return nullptr;
}

size_t pattern_element_size(const char* p, size_t left, Charset charset) {
  uint8_t c = static_cast<uint8_t>(p[0]);
  if (c == SET || c == NOT_SET) {
    if (left < 2) return left;
    size_t size = 2 + static_cast<uint8_t>(p[1]);
    return size < left ? size : left;
  }
  // No byte of a UTF-8 character is ever a code or a separator.
  if (charset == Charset::utf8) return 1;
  return starts_double_byte(p) && left >= 2 ? 2 : 1;
}

bool has_wildcard(const char* compiled) {
  for (const char* p = compiled; *p != 0; ++p) {
    if (static_cast<uint8_t>(*p) < 0x20) return true;
  }
  return false;
}

void upcase_pattern(char* compiled, size_t size, Charset charset) {
  char* p = compiled;
  char* end = compiled + size;
  while (p < end && *p != 0) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (c == SET || c == NOT_SET) {
      if (p + 1 >= end) return;
      size_t count = static_cast<uint8_t>(p[1]);
      char* m = p + 2;
      size_t room = static_cast<size_t>(end - m);
      char* members_end = m + (count < room ? count : room);
      for (; m < members_end; ++m) *m = static_cast<char>(upcase(static_cast<uint8_t>(*m)));
      p = members_end;
    } else if (charset == Charset::shift_jis && starts_double_byte(p)) {
      p += 2;
    } else {
      // A UTF-8 character holds no ASCII byte: folding byte by byte is safe.
      *p = static_cast<char>(upcase(c));
      ++p;
    }
  }
}

Fault match_pattern(const char* name, const char* pattern, size_t size, bool* matched,
                    Charset charset) {
  size_t name_size = std::strlen(name);
  size_t bits = (size + 1) * (name_size + 1);
  size_t bytes = bits / 8 + 1;
  // Components and names as directories hold them fit the table on the
  // stack; anything larger takes it from the heap.
  uint8_t local[8192];
  uint8_t* failed = local;
  if (bytes > sizeof local) {
    failed = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (failed == nullptr) return &msg::malloc_heap_exhausted;
  } else {
    std::memset(failed, 0, bytes);
  }
  Matcher matcher(name, name_size, pattern, size, failed, charset);
  Matcher::Result result = matcher.match(reinterpret_cast<const uint8_t*>(pattern),
                                         reinterpret_cast<const uint8_t*>(name));
  if (failed != local) std::free(failed);
  *matched = result == Matcher::kYes;
  return matcher.fault();
}

}  // namespace tolvane
