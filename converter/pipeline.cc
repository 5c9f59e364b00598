#include "pipeline.h"

#include "one_pass.h"
#include "voicing_merge.h"
#include "wide_compare.h"

namespace tolvane {

uint8_t* one_pass::convert_by_stages(const uint8_t* piece, size_t size, const PassContext& context,
                                     uint8_t* out) {
  size_t mapped = map_line(piece, size, *context.rules, context.work);
  mapped = merge_voicing_marks(context.work, mapped);
  uint8_t* end = write_shaped_line(context.work, mapped, context.options, out);
  // Each line feed as CR LF, moving the bytes behind it back.
  size_t lfs = 0;
  for (const uint8_t* p = out; p < end; ++p) lfs += *p == '\n';
  uint8_t* from = end;
  uint8_t* to = end + lfs;
  while (from != to) {
    uint8_t b = *--from;
    *--to = b;
    if (b == '\n') *--to = '\r';
  }
  return end + lfs;
}

uint8_t* convert_piece(const uint8_t* piece, size_t size, const RuleIndex& rules,
                       const ConverterOptions& options, uint8_t* work, uint8_t* out) {
  PassContext context{&rules, options, work};
  uint8_t* w = out;
  pass_for(chosen_wide_path())(piece, piece + size, context, &w, out + converted_size_bound(size));
  return w;
}

void convert_stream(TextReader& in, TextWriter& out, const RuleIndex& rules,
                    const ConverterOptions& options, uint8_t* work) {
  PassContext context{&rules, options, work};
  PassFunction pass = pass_for(chosen_wide_path());
  const uint8_t* data;
  size_t size;
  while (!out.failed() && in.next_pieces(&data, &size)) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    while (p < end && !out.failed()) {
      // The text goes straight into the output stream's buffer; each call
      // stops at a piece boundary before the room runs short.
      uint8_t* w = out.reserve_dos_text(TextWriter::kDosRoom);
      uint8_t* start = w;
      uint8_t* w_limit = w + TextWriter::kDosRoom - converted_size_bound(kMaxPiece);
      const uint8_t* next = pass(p, end, context, &w, w_limit);
      // Viewed input is looked at once converted; where it ends inside
      // what was just converted, that is converted again up to there.
      const uint8_t* text_end = in.look_behind(p, next);
      if (text_end != next) {
        end = text_end;
        next = p;
        w = start;
      }
      out.commit_dos_text(w);
      p = next;
    }
  }
}

}  // namespace tolvane
