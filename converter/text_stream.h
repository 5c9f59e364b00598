// DOS text streams, the same on every platform: the files underneath are
// binary, and the text rules are applied here. Reading drops a carriage return
// that stands directly before a line feed and ends the input at a Ctrl-Z byte;
// writing (text_writer.h) sends every line feed out as carriage return and
// line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/input_view.h"
#include "standard_streams.h"
#include "text_writer.h"

namespace tolvane {

/// The longest piece a read hands out: one line, or a part of a longer one.
constexpr size_t kMaxPiece = 1023;

/// Where a piece of converted text ends: the bytes it takes as they stand in
/// the input, and its length once a CR LF that ends it is read as the line
/// feed alone.
struct PieceExtent {
  size_t raw;
  size_t folded;
};

/// Measures the piece of Shift-JIS text at the start of [p, end), which is
/// either all that is left of the input or holds kMaxPiece + 2 bytes at
/// least. A piece ends after a line feed; a longer line is cut after
/// kMaxPiece bytes, or one byte earlier when the last of them would be the
/// first byte of a character (the mapping's lead bytes), which then begins
/// the next piece. Only such a first byte at the very end of the input ends
/// a piece alone.
PieceExtent measure_piece(const uint8_t* p, const uint8_t* end);

/// Reads a DOS text stream in pieces of at most kMaxPiece bytes, each ending
/// after a line feed or at that limit. Pieces point into the reader's own
/// buffer and stay valid until the next call; the reader is reused for every
/// input of a run, so nothing is allocated per file.
class TextReader {
 public:
  TextReader() = default;
  ~TextReader() { end_view(); }
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  /// Starts reading a file from its current position.
  void attach(platform::FileHandle file);
  /// Starts reading bytes held in memory (they must outlive the reading and
  /// stay unchanged; next_pieces() hands them out where they stand, the
  /// others copy them).
  void attach_bytes(const void* data, size_t size);
  /// As attach_bytes(), for bytes that hold no Ctrl-Z (cut at one already).
  void attach_checked_bytes(const void* data, size_t size);
  /// Starts reading `size` bytes already read from `file` (they must outlive
  /// the reading), then the file from its current position.
  void attach(platform::FileHandle file, const void* first, size_t size);

  /// Files this large, left to read, are viewed where view_rest() is asked.
  static constexpr uint64_t kLeastViewed = 1024 * 1024;

  /// Reads the rest of the file attached with attach() (`file`, or `file`
  /// with `first`) through a view of it, where the system allows that and at
  /// least `at_least` bytes are left; the bytes attached first are viewed
  /// again in place of their copy. Returns whether it does. next_pieces()
  /// then hands out, once, all whole pieces up to the view's last line feed
  /// before they are looked at for a Ctrl-Z or a fault: the caller converts
  /// them and passes every part it converted to look_behind(). The rest is
  /// read plainly after that, with whatever the file has grown by.
  bool view_rest(uint64_t at_least = kLeastViewed);

  /// Where the text in [from, to) ends, for a part of viewed input that the
  /// caller has just converted: `to` when all of it is text (always, for
  /// input that is not viewed). Else the caller's output from it is void:
  /// the text ends where returned (a Ctrl-Z, or where another writer has
  /// cut the file short meanwhile), or at `from` on a read error (failed()
  /// tells), and the caller converts again up to there only.
  const uint8_t* look_behind(const uint8_t* from, const uint8_t* to) {
    return view_.base == nullptr ? to : look_behind_view(from, to);
  }

  /// Hands out the next piece. Returns false at the end of the input, at a
  /// Ctrl-Z, or on a read error (then failed() tells, and error() the errno).
  bool next_piece(uint8_t** data, size_t* size);

  /// Hands out the next piece of Shift-JIS text as next_piece() does, but
  /// cut as measure_piece() says, so that no character is split.
  bool next_text_piece(uint8_t** data, size_t* size);

  /// Hands out the next whole pieces of Shift-JIS text at once, as they
  /// stand in the input (CR LF not yet read as LF), cut as measure_piece()
  /// says: up to the last line feed buffered, all that is left at the end of
  /// the input, or a single piece of a line longer than the buffer. Returns
  /// false as next_piece() does. Do not mix with the others on one input.
  /// Bytes attached with attach_bytes() are handed out at once, in place.
  bool next_pieces(const uint8_t** data, size_t* size);

  bool failed() const { return error_ != 0; }
  int error() const { return error_; }
  /// True when the last piece handed out ends in a line feed that stood as
  /// CR LF in the input (the CR is not in the piece).
  bool piece_had_cr() const { return piece_had_cr_; }

 private:
  // Large reads: each costs a system call, and the pass over them runs
  // from piece to piece without stopping.
  static constexpr size_t kBlock = 256 * 1024;

  // Makes sure that a whole piece can be cut from the buffered bytes: a line
  // feed among them, kMaxPiece + 2 of them, or the end.
  void fill();
  // Moves the buffered bytes to the front and reads once into the room
  // behind them; sets at_end_ at the end of the input or on an error.
  void read_more();
  const uint8_t* look_behind_view(const uint8_t* from, const uint8_t* to);
  // Ends the view once its run is done: the file is read on from behind
  // what was taken, unless the input ended in the view.
  void finish_view();
  void end_view();

  platform::InputView view_;
  size_t view_run_ = 0;  // the whole pieces of the view, handed out at once
  bool view_handed_ = false;
  const uint8_t* view_stop_ = nullptr;  // where the text ends in the view
  unsigned view_behind_stop_ = 0;       // 1 for a Ctrl-Z there
  const uint8_t* view_released_ = nullptr;  // pages before it may go

  platform::FileHandle file_ = platform::kNoFile;
  const uint8_t* memory_ = nullptr;
  size_t memory_left_ = 0;
  bool memory_only_ = false;  // attach_bytes(): no file behind the memory
  bool memory_checked_ = false;  // and no Ctrl-Z in it
  size_t begin_ = 0;
  size_t end_ = 0;
  bool at_end_ = true;
  bool piece_had_cr_ = false;
  int error_ = 0;
  uint8_t buffer_[kBlock + kMaxPiece + 2];
};

/// Reports a failed operation on a named file: the name, a colon and a blank,
/// the system's text for the error, and a line end.
void report_system_error(std::string_view name, int error_number);

}  // namespace tolvane
