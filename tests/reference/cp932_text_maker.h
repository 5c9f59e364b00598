// Random text that CP932 holds in its canonical form, and rules made of it:
// the inputs for which a UTF-8 conversion must agree with the Shift-JIS one
// byte for byte. Shared by the differential test and the fuzz target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion_rule.h"
#include "cp932.h"
#include "options.h"
#include "rule_index.h"
#include "utf8.h"

namespace reference {

/// `below(n)` gives a number from 0 to n - 1.
using Below = std::function<unsigned(unsigned)>;

/// One character in its canonical CP932 bytes, chosen where the stages
/// decide something: kana that take marks and the marks, long-vowel marks,
/// minus and hyphen, commas and spaces, letters and digits in both widths,
/// half-width katakana, NUL and CR, and any other code of the table.
inline std::string cp932_character(const Below& below) {
  static const unsigned kana[] = {0x834A, 0x834C, 0x8363, 0x836E, 0x837A, 0x8341,
                                  0x8345, 0x8362, 0x8394, 0x8396, 0x8340, 0x82A9};
  for (;;) {
    unsigned code = 0;
    switch (below(20)) {
      case 0: code = 'A' + below(26); break;
      case 1: code = '0' + below(10); break;
      case 2: code = ','; break;
      case 3: code = ' '; break;
      case 4: code = '-'; break;
      case 5: code = below(4) == 0 ? 0 : (below(2) ? '\r' : '\t'); break;
      case 6: code = 0xA1 + below(63); break;
      case 7: code = below(2) ? 0xDE : 0xDF; break;
      case 8: code = kana[below(12)]; break;
      case 9: code = 0x814A + below(2); break;
      case 10: code = below(2) ? 0x815B : 0x817C; break;
      case 11: code = 0x824F + below(0x9A - 0x4F + 1); break;
      case 12: code = 0x8140 + below(0xFC - 0x40 + 1); break;
      case 13: code = 0x8340 + below(0x57); break;
      case 14: code = 0x889F + below(0x60); break;
      case 15: code = 0x8740 + below(0x5D); break;  // the NEC symbols, ① and the like
      case 16: code = 'a' + below(26); break;
      case 17: code = 0x21 + below(0x5E); break;
      case 18: code = 0xED40 + below(0x1000); break;  // codes with a second code elsewhere
      default: code = (0x81 + below(0x1F)) << 8 | (0x40 + below(0xBD)); break;
    }
    uint32_t c = code < 0x100 ? tolvane::cp932::decode_single(static_cast<uint8_t>(code))
                              : tolvane::cp932::decode_double(static_cast<uint8_t>(code >> 8),
                                                              static_cast<uint8_t>(code));
    if (c == tolvane::cp932::kNoChar) continue;
    // Decoding and encoding again gives the canonical code of the character.
    uint8_t canonical[2];
    int n = tolvane::cp932::encode(c, canonical);
    if (n == 0) continue;
    return std::string(reinterpret_cast<const char*>(canonical), static_cast<size_t>(n));
  }
}

/// True when `text`, made of whole characters and then cut, still ends on a
/// character's last byte.
inline bool cp932_character_ends(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    i += tolvane::cp932::is_double_lead(static_cast<uint8_t>(text[i])) ? 2 : 1;
  }
  return i == text.size();
}

/// A text of lines, each at most `line_limit` bytes with its line end (CR LF
/// everywhere when `crlf`, else LF or CR LF at random).
inline std::string cp932_text(const Below& below, unsigned lines, size_t line_limit, bool crlf) {
  std::string text;
  for (unsigned i = 0; i < lines; ++i) {
    std::string line;
    size_t want = below(8) == 0 ? below(static_cast<unsigned>(line_limit)) : below(40);
    while (line.size() < want) line += cp932_character(below);
    while (line.size() + 2 > line_limit) line.pop_back();
    // A character the cut split in two would not be text in canonical form.
    if (!line.empty() && !cp932_character_ends(line)) line.pop_back();
    text += line;
    if (i + 1 < lines || below(2)) text += crlf || below(2) ? "\r\n" : "\n";
  }
  return text;
}

/// The UTF-8 form of canonical CP932 text; every code must decode.
inline bool cp932_to_utf8(const std::string& sjis, std::string* utf8) {
  for (size_t i = 0; i < sjis.size();) {
    uint8_t b = static_cast<uint8_t>(sjis[i]);
    uint32_t c;
    if (tolvane::cp932::is_double_lead(b)) {
      if (i + 1 == sjis.size()) return false;
      c = tolvane::cp932::decode_double(b, static_cast<uint8_t>(sjis[i + 1]));
      i += 2;
    } else {
      c = tolvane::cp932::decode_single(b);
      i += 1;
    }
    if (c == tolvane::cp932::kNoChar) return false;
    uint8_t bytes[4];
    utf8->append(reinterpret_cast<const char*>(bytes),
                 static_cast<size_t>(tolvane::utf8::encode(c, bytes)));
  }
  return true;
}

/// Random rules whose sources and replacements are canonical CP932 text;
/// with `odd_ends`, a replacement may also end in a lone lead byte, which no
/// text holds but a definition file may.
class Cp932Rules {
 public:
  explicit Cp932Rules(const Below& below, bool odd_ends = false) {
    unsigned count = below(4) == 0 ? 0 : below(14);
    for (unsigned i = 0; i < count; ++i) {
      std::string source;
      while (source.size() != 2) source = cp932_character(below);
      std::string replacement;
      unsigned chars = below(4) == 0 ? 0 : 1 + below(6);
      for (unsigned k = 0; k < chars; ++k) {
        std::string c = cp932_character(below);
        if (c[0] == '\0' || replacement.size() + c.size() > tolvane::kMaxReplacement) continue;
        replacement += c;
      }
      if (odd_ends && replacement.size() < tolvane::kMaxReplacement && below(3) == 0) {
        replacement += static_cast<char>(0x81 + below(0x1F));
      }
      auto rule = std::make_unique<tolvane::ConversionRule>();
      *rule = tolvane::ConversionRule{};
      std::memcpy(rule->source, source.data(), 2);
      if (!replacement.empty()) {
        std::memcpy(rule->replacement, replacement.data(), replacement.size());
      }
      rule->replacement_length = static_cast<uint8_t>(replacement.size());
      if (!rules_.empty()) rules_.back()->next = rule.get();
      rules_.push_back(std::move(rule));
    }
    index_.build(head());
  }
  const tolvane::ConversionRule* head() const { return rules_.empty() ? nullptr : rules_[0].get(); }
  const tolvane::RuleIndex& index() const { return index_; }

 private:
  std::vector<std::unique_ptr<tolvane::ConversionRule>> rules_;
  tolvane::RuleIndex index_;
};

inline tolvane::ConverterOptions random_switches(const Below& below) {
  unsigned bits = below(8);
  tolvane::ConverterOptions o;
  o.opt_no_inference = bits & 1;
  o.opt_no_ascii_space = bits & 2;
  o.opt_no_comma_space = bits & 4;
  return o;
}

}  // namespace reference
