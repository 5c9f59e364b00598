// Shift-JIS characters that the tests spell out, as byte strings, so that
// test sources stay ASCII and the cases still read as text.
#pragma once

#include <string>

namespace sjis {

inline const std::string kA = "\x83\x41";            // ア
inline const std::string kI = "\x83\x43";            // イ
inline const std::string kU = "\x83\x45";            // ウ
inline const std::string kKa = "\x83\x4a";           // カ
inline const std::string kGa = "\x83\x4b";           // ガ
inline const std::string kSu = "\x83\x58";           // ス
inline const std::string kSo = "\x83\x5c";           // ソ (trail byte 0x5C)
inline const std::string kTe = "\x83\x65";           // テ
inline const std::string kTo = "\x83\x67";           // ト
inline const std::string kDo = "\x83\x68";           // ド
inline const std::string kHa = "\x83\x6e";           // ハ
inline const std::string kBa = "\x83\x6f";           // バ
inline const std::string kPa = "\x83\x70";           // パ
inline const std::string kHo = "\x83\x7a";           // ホ
inline const std::string kPo = "\x83\x7c";           // ポ
inline const std::string kVu = "\x83\x94";           // ヴ
inline const std::string kHiraKa = "\x82\xa9";       // か
inline const std::string kNo = "\x82\xcc";           // の
inline const std::string kKan = "\x8a\xbf";          // 漢
inline const std::string kSetsu = "\x90\xe0";        // 説
inline const std::string kMei = "\x96\xbe";          // 明
inline const std::string kChoon = "\x81\x5b";        // ー long-vowel mark
inline const std::string kMinus = "\x81\x7c";        // － full-width minus
inline const std::string kDakuten = "\x81\x4a";      // ゛
inline const std::string kHandakuten = "\x81\x4b";   // ゜
inline const std::string kIdeoSpace = "\x81\x40";    // full-width space
inline const std::string kNakaguro = "\x81\x45";     // ・
inline const std::string kCircled1 = "\x87\x40";     // circled digit one
inline const std::string kFullA = "\x82\x60";        // Ａ
inline const std::string kFullZ = "\x82\x79";        // Ｚ
inline const std::string kFullSmallA = "\x82\x81";   // ａ
inline const std::string kFullSmallZ = "\x82\x9a";   // ｚ
inline const std::string kFull0 = "\x82\x4f";        // ０
inline const std::string kFull9 = "\x82\x58";        // ９

// Half-width katakana (one byte each).
inline const std::string kHwKa = "\xb6";             // ｶ
inline const std::string kHwI = "\xb2";              // ｲ
inline const std::string kHwTo = "\xc4";             // ﾄ
inline const std::string kHwTe = "\xc3";             // ﾃ
inline const std::string kHwSu = "\xbd";             // ｽ
inline const std::string kHwHa = "\xca";             // ﾊ
inline const std::string kHwDakuten = "\xde";        // ﾞ
inline const std::string kHwHandakuten = "\xdf";     // ﾟ

}  // namespace sjis
