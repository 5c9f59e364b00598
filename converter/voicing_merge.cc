#include "voicing_merge.h"

#include "sjis.h"

namespace tolvane {

bool takes_voiced_mark(unsigned code) {
  switch (code) {
    case 0x834A: case 0x834C: case 0x834E: case 0x8350: case 0x8352:
    case 0x8354: case 0x8356: case 0x8358: case 0x835A: case 0x835C:
    case 0x835E: case 0x8360: case 0x8363: case 0x8365: case 0x8367:
    case 0x836E: case 0x8371: case 0x8374: case 0x8377: case 0x837A:
      return true;
    default:
      return false;
  }
}

bool takes_semi_voiced_mark(unsigned code) {
  return code == 0x836E || code == 0x8371 || code == 0x8374 || code == 0x8377 ||
         code == 0x837A;
}

size_t merge_voicing_marks(uint8_t* line, size_t size) {
  size_t i = 0;
  size_t w = 0;
  // The character before position i as the line read when the call began:
  // a merge changes the kana already written, and a merged mark is itself the
  // character before the next one, so marks never chain.
  unsigned before = 0;
  while (i < size) {
    uint8_t b = line[i];
    if (!sjis::is_merge_lead(b)) {
      line[w++] = b;
      ++i;
      before = 0;
      continue;
    }
    if (i + 1 == size) {
      line[w++] = b;
      break;
    }
    uint8_t t = line[i + 1];
    unsigned code = sjis::code_of(b, t);
    if (b == sjis::kSymbolLead && t == sjis::kVoicedMarkTrail && takes_voiced_mark(before)) {
      line[w - 1] = static_cast<uint8_t>(line[w - 1] + 1);
    } else if (b == sjis::kSymbolLead && t == sjis::kSemiVoicedMarkTrail && takes_semi_voiced_mark(before)) {
      line[w - 1] = static_cast<uint8_t>(line[w - 1] + 2);
    } else {
      line[w] = b;
      line[w + 1] = t;
      w += 2;
    }
    i += 2;
    before = code;
  }
  return w;
}

}  // namespace tolvane
