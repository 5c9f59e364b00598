#include "encoded_conversion.h"

#include <cstring>
#include <new>
#include <vector>

#include "byte_masks.h"
#include "pipeline.h"
#include "wide_compare.h"
#include "sjis.h"
#include "utf8.h"
#include "utf8_block.h"
#include "utf8_decoder.h"
#include "utf8_stages.h"

namespace tolvane {

namespace {

// The stages are fed this many tokens at a time, so that what one feed
// writes always fits one reservation of the output stream.
constexpr size_t kStageChunk = 256;
constexpr size_t kEncodeChunk = 8192;
static_assert(encoded_size_bound(stage_output_bound(kStageChunk)) <= TextWriter::kMaxReserve,
              "the encoded output of one feed must fit one reservation");
static_assert(encoded_size_bound(kEncodeChunk + 1) <= TextWriter::kMaxReserve,
              "the encoded output of one chunk must fit one reservation");

// A single byte behind which no stage keeps anything: ASCII but for the
// letters and digits, the comma and the hyphen, which the shaping looks
// back at, and CR and LF.
bool ends_tracking(Token t) {
  return t < 0x80 && t != ',' && t != '-' && t != '\r' && t != '\n' && !(t >= '0' && t <= '9') &&
         !((t | 0x20) >= 'a' && (t | 0x20) <= 'z');
}

// True when every replacement, read with the shaping's lead bytes, ends on a
// whole character.
bool replacements_align(const RuleIndex& rules) {
  for (unsigned lead = 0x80; lead < 0x100; ++lead) {
    if (!rules.has_rules(static_cast<uint8_t>(lead))) continue;
    for (unsigned trail = 0; trail < 0x100; ++trail) {
      const ConversionRule* r = rules.find(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
      if (r == nullptr) continue;
      size_t i = 0;
      while (i < r->replacement_length) i += sjis::is_lead_byte(r->replacement[i]) ? 2 : 1;
      if (i != r->replacement_length) return false;
    }
  }
  return true;
}

// True when every line feed of the input comes out as one: only a rule for
// a whole lead byte can take a line feed that follows the lead byte away.
bool line_feeds_stay(const RuleIndex& rules) {
  for (unsigned lead = 0x80; lead < 0x100; ++lead) {
    if (rules.has_rule(static_cast<uint8_t>(lead), '\n')) return false;
  }
  return true;
}

}  // namespace

bool looks_like_utf8(const uint8_t* data, size_t size) {
  bool has_long_sequence = false;
  return utf8::is_well_formed(data, size, &has_long_sequence) && has_long_sequence;
}

// Whole lines are gathered this many bytes at a time for one pass of the
// Shift-JIS pipeline, whose output for them fits kPassOutput.
constexpr size_t kBatch = 32 * 1024;
constexpr size_t kPassOutput = 64 * 1024 + converted_size_bound(kMaxPiece);

// The flags of --eol=keep are found for spans of this many bytes at most,
// or of one line feed where a line is longer, so that their buffer stays
// small whatever the reader hands over at once.
constexpr size_t kFlagSpan = 16 * 1024;

// Where a span of [p, end) ends: behind its last line feed within
// kFlagSpan bytes, else behind the first one after them, else at the end.
// Behind a line feed a line begins, so the span ends at a piece boundary.
const uint8_t* flag_span_end(const uint8_t* p, const uint8_t* end) {
  if (static_cast<size_t>(end - p) <= kFlagSpan) return end;
  for (const uint8_t* q = p + kFlagSpan; q > p; --q) {
    if (q[-1] == '\n') return q;
  }
  const void* lf = std::memchr(p + kFlagSpan, '\n', static_cast<size_t>(end - p) - kFlagSpan);
  return lf != nullptr ? static_cast<const uint8_t*>(lf) + 1 : end;
}

struct EncodedConverter::Work {
  Work(const RuleIndex& rules, const ConverterOptions& options, const TextModes& modes)
      : stages(rules, options), encoder(modes.utf8_output(), modes.line_end()) {}
  StreamingStages stages;
  Utf8Decoder decoder;
  TextEncoder encoder;
  Token decoded[decoded_size_bound(kMaxPiece)];
  Token staged[stage_output_bound(kStageChunk)];
  // Lines gathered for the Shift-JIS pipeline: the whole ones before
  // line_start, each with its CR LF flag, and the line being gathered behind
  // them; and whether the current line goes through the streaming stages
  // instead.
  uint8_t batch[kBatch];
  size_t batch_size = 0;
  size_t line_start = 0;
  std::vector<uint8_t> crlf;
  bool streaming = false;
  // The CR LF flags of a span of a Shift-JIS input's block, one a line
  // feed, with the room the wide stores of their search want behind them.
  uint8_t line_flags[kFlagSpan + 64];
  Token tokens[kMaxPiece];
  uint8_t piece_work[kPieceWorkSize];
  uint8_t converted[kPassOutput];
};

EncodedConverter::EncodedConverter(const RuleIndex& rules, const ConverterOptions& options,
                                   const TextModes& modes)
    : rules_(rules), options_(options), modes_(modes),
      replacements_align_(replacements_align(rules)),
      line_feeds_stay_(line_feeds_stay(rules)),
      work_(new (std::nothrow) Work(rules, options, modes)) {}

EncodedConverter::~EncodedConverter() = default;

Replacements EncodedConverter::convert(TextReader& in, TextWriter& out) {
  work_->encoder.reset();
  return modes_.utf8_input() ? convert_utf8(in, out) : convert_sjis(in, out);
}

void EncodedConverter::write(const Token* tokens, size_t size, TextWriter& out) {
  uint8_t* at = out.reserve(encoded_size_bound(size));
  out.commit_dos_text(work_->encoder.encode(tokens, size, at));
}

// UTF-8 text: every line whole, whatever the pieces the reader cuts. Lines
// whose characters CP932 all holds, each at most a piece long in CP932, are
// converted by the Shift-JIS pipeline, a batch of them at a time, which is
// exactly what the streaming stages give for them, only faster; any other
// line goes through the streaming stages.
Replacements EncodedConverter::convert_utf8(TextReader& in, TextWriter& out) {
  Work& w = *work_;
  w.stages.reset();
  w.batch_size = w.line_start = 0;
  w.crlf.clear();
  // A replacement that ends in a lone lead byte makes the shaping take the
  // byte behind it along, a line feed too, and the line goes on: then the
  // Shift-JIS pipeline, which starts afresh at each line, would not give
  // what the streaming stages give, and they take every line.
  w.streaming = !replacements_align_;
  uint8_t* piece;
  size_t size;
  while (!out.failed() && in.next_piece(&piece, &size)) {
    bool crlf = in.piece_had_cr();
    while (size > 0) {
      // Most lines are characters of CP932 alone: their bytes go straight
      // into the batch.
      while (!w.streaming && w.decoder.idle() && size > 0) {
        if (kMaxPiece - (w.batch_size - w.line_start) < kUtf8BlockRoom) {
          // A line longer than a piece goes on in the batch where it can be
          // cut, as soon as the room left would make the decoder go a
          // character at a time; where it cannot, the general way takes it
          // to the stages.
          flush_batch(out);
          if (!cut_line(out)) break;
        }
        size_t room = kMaxPiece - (w.batch_size - w.line_start);
        if (kBatch - w.batch_size < room) {
          flush_batch(out);
          room = kMaxPiece - w.batch_size;
        }
        size_t written;
        size_t taken = w.decoder.decode_plain(piece, size, w.batch + w.batch_size, room, &written);
        if (taken == 0) break;
        w.batch_size += written;
        piece += taken;
        size -= taken;
        if (w.batch[w.batch_size - 1] == '\n') end_line(crlf && size == 0, out);
      }
      if (size == 0) break;
      // Whatever needs tokens goes the general way, but only so far that
      // the rest can go straight again: to the end of a character that the
      // reader cut off (it cuts a long line anywhere), or up to a byte
      // behind which the stages may stand as at a line's start (ASCII,
      // which in UTF-8 is never part of another character).
      size_t n = 0;
      if (!w.decoder.idle()) {
        n = size < 3 ? size : 3;
      } else {
        while (n < size && !ends_tracking(piece[n])) ++n;
        n = n < size ? n + 1 : size;
      }
      Token* end = w.decoder.decode(piece, n, crlf && n == size, w.decoded);
      take_tokens(w.decoded, end, out);
      piece += n;
      size -= n;
    }
  }
  Token* end = w.decoder.finish(w.decoded);
  take_tokens(w.decoded, end, out);
  flush_batch(out);
  if (w.batch_size > 0) {
    // The last line has no line end.
    uint8_t* converted = convert_piece(w.batch, w.batch_size, rules_, options_, w.piece_work,
                                       w.converted);
    w.batch_size = 0;
    encode_converted(converted, nullptr, out);
  }
  end = w.stages.finish(w.staged);
  write(w.staged, static_cast<size_t>(end - w.staged), out);
  uint8_t* at = out.reserve(encoded_size_bound(0));
  out.commit_dos_text(w.encoder.finish(at));
  return w.encoder.replacements();
}

// A line of the batch is complete.
void EncodedConverter::end_line(bool crlf, TextWriter& out) {
  Work& w = *work_;
  w.crlf.push_back(crlf ? 1 : 0);
  w.line_start = w.batch_size;
  if (kBatch - w.batch_size < kMaxPiece) flush_batch(out);
}

// Converts the whole lines of the batch in one pass and moves the line being
// gathered to its start.
void EncodedConverter::flush_batch(TextWriter& out) {
  Work& w = *work_;
  if (w.line_start > 0) {
    const uint8_t* flags = w.crlf.data();
    convert_block(w.batch, w.batch + w.line_start, &flags, out);
    std::memmove(w.batch, w.batch + w.line_start, w.batch_size - w.line_start);
    w.batch_size -= w.line_start;
    w.line_start = 0;
  }
  w.crlf.clear();
}

// Runs the Shift-JIS pipeline over [p, end), which begins and ends at piece
// boundaries, and writes its output in the output's encoding.
void EncodedConverter::convert_block(const uint8_t* p, const uint8_t* end, const uint8_t** crlf,
                                     TextWriter& out) {
  Work& w = *work_;
  PassContext context{&rules_, options_, w.piece_work};
  PassFunction pass = pass_for(chosen_wide_path());
  while (p < end && !out.failed()) {
    uint8_t* converted = w.converted;
    p = pass(p, end, context, &converted, w.converted + kPassOutput - converted_size_bound(kMaxPiece));
    encode_converted(converted, crlf, out);
  }
}

void EncodedConverter::take_tokens(const Token* from, const Token* to, TextWriter& out) {
  Work& w = *work_;
  while (from < to) {
    if (w.streaming) {
      // Up to the end of the line, or to a byte that leaves the stages as at
      // a line's start (as any single byte does that no stage keeps track
      // of); then the rest goes back to the Shift-JIS pipeline as a line of
      // its own, if the stages do stand so.
      const Token* stop = from;
      while (stop < to && byte_of(*stop) != '\n' && !ends_tracking(*stop)) ++stop;
      bool at_break = stop < to;
      if (at_break) ++stop;
      run_stages(from, stop, out);
      from = stop;
      if (at_break && replacements_align_ && w.stages.at_line_start()) w.streaming = false;
      continue;
    }
    // Only Shift-JIS bytes, each standing for itself, make a line of the batch.
    size_t line_size = w.batch_size - w.line_start;
    if (line_size < kMaxPiece && kBatch - w.batch_size < kMaxPiece - line_size) {
      flush_batch(out);
      line_size = w.batch_size;
    }
    size_t room = kMaxPiece - line_size;
    const Token* stop = static_cast<size_t>(to - from) < room ? to : from + room;
    uint8_t* line = w.batch + w.batch_size;
    while (from < stop && *from <= kByteMask && *from != '\n') *line++ = static_cast<uint8_t>(*from++);
    w.batch_size = static_cast<size_t>(line - w.batch);
    if (from == to) break;
    Token t = *from;
    if (w.batch_size - w.line_start < kMaxPiece && (t & ~kCrLf) == '\n') {
      w.batch[w.batch_size++] = '\n';
      ++from;
      end_line((t & kCrLf) != 0, out);
      continue;
    }
    flush_batch(out);
    if (w.batch_size == kMaxPiece && cut_line(out)) continue;
    // The line so far goes to the streaming stages, and the rest after it.
    for (size_t i = 0; i < w.batch_size; ++i) w.tokens[i] = w.batch[i];
    run_stages(w.tokens, w.tokens + w.batch_size, out);
    w.batch_size = 0;
    w.streaming = true;
  }
}

// A line longer than a piece can still go through the Shift-JIS pipeline in
// pieces, cut where every stage stands as at a line's start: right behind a
// byte below 0x40 (never a trail byte, so it ends a character for every
// stage) that the shaping neither keeps track of nor changes: no digit,
// comma, hyphen or line feed. Behind it the mapping waits for nothing, the
// merge has no kana before, and the shaping is neutral with no comma
// pending (every rule's replacement ends on a whole character for the
// shaping, or the line would not be here). Failing that, between two plain
// double-byte characters: what the second leaves behind is the same whether
// the first stood before it or the line began with it (no space goes before
// it, it is no mark for the first to take, and no inference looks back from
// it), and the first, ending a piece, is written as it would be with the
// second behind it. The batch holds the line alone, all of it canonical CP932 from the
// decoder, so its characters are found by walking it from the start.
// Returns false when there is no such place.
bool EncodedConverter::cut_line(TextWriter& out) {
  Work& w = *work_;
  size_t cut = last_neutral_end(w.batch, w.batch_size);
  if (cut == 0) {
    // A character begins behind any byte below 0x40, which is never a trail
    // byte: the walk starts behind the last one, and from the start only
    // when the rest holds no such place.
    size_t from = w.batch_size;
    while (from > 0 && w.batch[from - 1] >= 0x40) --from;
    cut = plain_cut(from, w.batch_size);
    if (cut == 0 && from > 0) cut = plain_cut(0, from);
  }
  if (cut == 0) return false;
  uint8_t* end = convert_piece(w.batch, cut, rules_, options_, w.piece_work, w.converted);
  encode_converted(end, nullptr, out);
  std::memmove(w.batch, w.batch + cut, w.batch_size - cut);
  w.batch_size -= cut;
  return true;
}

// The last place in [from, to) of the batch, which begin and end on
// characters, between two plain double-byte characters; 0 for none.
size_t EncodedConverter::plain_cut(size_t from, size_t to) const {
  const Work& w = *work_;
  size_t cut = 0;
  bool plain_before = false;
  for (size_t i = from; i + 1 < to;) {
    uint8_t b = w.batch[i];
    if (!sjis::is_lead_byte(b)) {
      plain_before = false;
      ++i;
      continue;
    }
    bool plain = w.stages.is_plain_pair(b, w.batch[i + 1]);
    if (plain && plain_before) cut = i;
    plain_before = plain;
    i += 2;
  }
  return cut;
}

void EncodedConverter::encode_converted(const uint8_t* end, const uint8_t** crlf, TextWriter& out) {
  Work& w = *work_;
  const uint8_t* no_flags = nullptr;
  if (crlf == nullptr) crlf = &no_flags;
  for (const uint8_t* p = w.converted; p < end;) {
    size_t n = static_cast<size_t>(end - p) < kEncodeChunk ? static_cast<size_t>(end - p)
                                                           : kEncodeChunk;
    // A CR LF stays in one chunk, where the encoder tells it apart.
    if (p[n - 1] == '\r' && p + n < end) ++n;
    uint8_t* at = out.reserve(encoded_size_bound(n));
    out.commit_dos_text(w.encoder.encode_bytes(p, n, crlf, at));
    p += n;
  }
}

void EncodedConverter::run_stages(const Token* from, const Token* to, TextWriter& out) {
  Work& w = *work_;
  while (from < to) {
    size_t n = static_cast<size_t>(to - from) < kStageChunk ? static_cast<size_t>(to - from)
                                                             : kStageChunk;
    Token* end = w.stages.feed(from, n, w.staged);
    write(w.staged, static_cast<size_t>(end - w.staged), out);
    from += n;
  }
}

// Shift-JIS text: converted as always, then written in the output's
// encoding. A CR before a line feed was put there for the DOS stream (the
// shaping drops every CR but a trail byte), so it goes, and each line end is
// written as the modes say: as it was read, for --eol=keep, which each line
// feed's flag tells, taken from the input in order.
Replacements EncodedConverter::convert_sjis(TextReader& in, TextWriter& out) {
  Work& w = *work_;
  bool keep = modes_.line_end() == LineEnd::keep;
  if (keep && !line_feeds_stay_) {
    // A rule may take a line feed away: the flags would lose their order,
    // so each piece goes alone, with the flag of its line feed.
    uint8_t* piece;
    size_t size;
    while (!out.failed() && in.next_text_piece(&piece, &size)) {
      uint8_t flag = in.piece_had_cr() ? 1 : 0;
      const uint8_t* flags = &flag;
      uint8_t* end = convert_piece(piece, size, rules_, options_, w.piece_work, w.converted);
      encode_converted(end, &flags, out);
    }
  } else {
    const uint8_t* data;
    size_t size;
    uint8_t before = 0;  // the byte in front of the block
    auto find_flags = chosen_encode_path() == EncodePath::avx512_blocks ? line_feed_flags_avx512
                                                                        : line_feed_flags;
    while (!out.failed() && in.next_pieces(&data, &size)) {
      if (!keep) {
        const uint8_t* flags = nullptr;
        convert_block(data, data + size, &flags, out);
        continue;
      }
      for (const uint8_t* end = data + size; data < end && !out.failed();) {
        const uint8_t* stop = flag_span_end(data, end);
        find_flags(data, static_cast<size_t>(stop - data), before, w.line_flags);
        before = stop[-1];
        const uint8_t* flags = w.line_flags;
        convert_block(data, stop, &flags, out);
        data = stop;
      }
    }
  }
  uint8_t* at = out.reserve(encoded_size_bound(0));
  out.commit_dos_text(w.encoder.finish(at));
  return w.encoder.replacements();
}

bool convert_text(std::string_view input, const RuleIndex& rules, const ConverterOptions& options,
                  const TextModes& modes, std::string* output, Replacements* replaced) {
  std::unique_ptr<TextReader> in(new (std::nothrow) TextReader);
  std::unique_ptr<TextWriter> out(new (std::nothrow) TextWriter);
  if (!in || !out) return false;
  in->attach_bytes(input.data(), input.size());
  out->attach_string(output);
  Replacements none;
  if (modes.plain()) {
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[kPieceWorkSize]);
    if (!work) return false;
    convert_stream(*in, *out, rules, options, work.get());
  } else {
    EncodedConverter converter(rules, options, modes);
    if (!converter.ready()) return false;
    none = converter.convert(*in, *out);
  }
  out->flush();
  if (replaced != nullptr) *replaced = none;
  return true;
}

}  // namespace tolvane
