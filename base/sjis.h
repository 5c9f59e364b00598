// What the programs know of Shift-JIS bytes and codes: which bytes begin a
// double-byte character for whom, the katakana and the sound marks, and the
// full-width letters and digits. Every stage, the pattern matcher, the
// definition loader and the backup name take these facts from here.
//
// Why there are three lead-byte tests: each part of the converter has always
// cut text into characters its own way, and the output depends on it. The
// mapping takes every byte from 0x80 up as a lead byte except the half-width
// range (it turns those into full-width characters first); the merge, which
// reads the mapped line, takes every byte from 0x80 up; the shaping, the
// names, the patterns and the definition file know only the real lead bytes
// 0x81-0x9F and 0xE0-0xFC. Making them agree would change converted text.
#pragma once

#include <cstdint>

namespace tolvane::sjis {

/// True for the bytes that begin a double-byte code: 0x81-0x9F, 0xE0-0xFC.
/// The test of the shaping, the patterns, the definition file and names.
constexpr bool is_lead_byte(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

/// True for the half-width bytes 0xA0-0xDF, which the mapping widens one by
/// one (0xA0, which holds no katakana, to two spaces).
constexpr bool is_half_width(uint8_t b) { return b >= 0xA0 && b <= 0xDF; }

/// The mapping's lead bytes: 0x80 up except the half-width range, so 0x80 and
/// 0xFD-0xFF too.
constexpr bool is_mapping_lead(uint8_t b) { return b >= 0x80 && !is_half_width(b); }

/// The merge's lead bytes: every byte from 0x80 up.
constexpr bool is_merge_lead(uint8_t b) { return b >= 0x80; }

/// The code lead * 256 + trail of a double-byte character.
constexpr unsigned code_of(uint8_t lead, uint8_t trail) {
  return static_cast<unsigned>(lead) << 8 | trail;
}

/// True for the full-width katakana ァ (0x8340) to ヶ (0x8396).
constexpr bool is_katakana(unsigned code) { return code >= 0x8340 && code <= 0x8396; }

/// Row 1 holds the symbols: the sound marks, the long-vowel mark, the minus.
constexpr uint8_t kSymbolLead = 0x81;
constexpr uint8_t kVoicedMarkTrail = 0x4A;      // ゛
constexpr uint8_t kSemiVoicedMarkTrail = 0x4B;  // ゜
constexpr uint8_t kLongVowelTrail = 0x5B;       // ー
constexpr uint8_t kFullWidthMinusTrail = 0x7C;  // －
constexpr unsigned kLongVowel = 0x815B;
constexpr unsigned kFullWidthMinus = 0x817C;

/// Row 2 holds the full-width digits and Latin letters (and the hiragana).
constexpr uint8_t kFullWidthLatinLead = 0x82;

/// The ASCII letter or digit that the full-width character with lead byte
/// kFullWidthLatinLead and this trail byte stands for (Ａ-Ｚ 0x60-0x79,
/// ａ-ｚ 0x81-0x9A, ０-９ 0x4F-0x58), or 0 for any other trail byte.
constexpr uint8_t full_width_to_ascii(uint8_t trail) {
  if (trail >= 0x60 && trail <= 0x79) return static_cast<uint8_t>(trail - 0x1F);
  if (trail >= 0x81 && trail <= 0x9A) return static_cast<uint8_t>(trail - 0x20);
  if (trail >= 0x4F && trail <= 0x58) return static_cast<uint8_t>(trail - 0x1F);
  return 0;
}

}  // namespace tolvane::sjis
