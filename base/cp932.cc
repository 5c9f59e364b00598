// Lookups in the generated CP932 table.
#include "cp932.h"

namespace tolvane::cp932 {

namespace {
#include "cp932_table.inc"

// Marks an empty cell in the 16-bit decoding tables; callers get the 32-bit kNoChar instead, which
// no cell can equal.
constexpr uint16_t kNone = 0xFFFF;

// Row of a lead byte in kDouble: 0x81-0x9F are rows 0-30, 0xE0-0xFC 31-59.
constexpr int lead_row(uint8_t lead) { return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31; }
}  // namespace

uint32_t decode_single(uint8_t byte) {
  uint16_t c = kSingle[byte];
  return c == kNone ? kNoChar : c;
}

uint32_t decode_double(uint8_t lead, uint8_t trail) {
  if (!is_double_lead(lead) || trail < 0x40 || trail > 0xFC) return kNoChar;
  // A row has 189 cells, for trail bytes 0x40 to 0xFC with 0x7F included: 0x83 0x41 is row 2, cell
  // 1, index 379.
  uint16_t c = kDouble[lead_row(lead) * 189 + (trail - 0x40)];
  return c == kNone ? kNoChar : c;
}

int encode(uint32_t code_point, uint8_t out[2]) {
  if (code_point == 0) {
    out[0] = 0;
    return 1;
  }
  if (code_point > 0xFFFF) return 0;
  uint8_t page = kPageIndex[code_point >> 8];
  // Page numbers are stored from 1, so that 0 can mean no page.
  if (page == 0) return 0;
  uint16_t code = kPages[page - 1][code_point & 0xFF];
  // Zero can mark an empty cell because U+0000 has returned above.
  if (code == 0) return 0;
  if (code <= 0xFF) {
    out[0] = static_cast<uint8_t>(code);
    return 1;
  }
  out[0] = static_cast<uint8_t>(code >> 8);
  out[1] = static_cast<uint8_t>(code & 0xFF);
  return 2;
}

}  // namespace tolvane::cp932
