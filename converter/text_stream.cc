// DOS text streams over binary files.
#include "text_stream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "messages.h"
#include "sjis.h"

namespace tolvane {

namespace {
constexpr uint8_t kCtrlZ = 0x1A;
// Viewed pages the pass is done with are let go in steps this large, which
// keeps the program's memory small however large the file.
constexpr size_t kReleaseStep = 512 * 1024;
// The view's run ends behind its last line feed, looked for this far back.
constexpr size_t kLastLineWindow = 64 * 1024;
}  // namespace

void TextReader::attach(platform::FileHandle file) {
  end_view();
  file_ = file;
  memory_ = nullptr;
  memory_left_ = 0;
  begin_ = end_ = 0;
  at_end_ = false;
  error_ = 0;
  memory_only_ = false;
}

void TextReader::attach_bytes(const void* data, size_t size) {
  attach(platform::kNoFile, data, size);
  memory_only_ = true;
  memory_checked_ = false;
}

void TextReader::attach_checked_bytes(const void* data, size_t size) {
  attach_bytes(data, size);
  memory_checked_ = true;
}

void TextReader::attach(platform::FileHandle file, const void* first, size_t size) {
  attach(file);
  memory_ = static_cast<const uint8_t*>(first);
  memory_left_ = size;
}

bool TextReader::view_rest(uint64_t at_least) {
  if (file_ == platform::kNoFile || memory_only_ || at_end_ || begin_ != end_ ||
      view_.base != nullptr) {
    return false;
  }
  uint64_t position;
  if (!platform::file_position(file_, &position) || position < memory_left_) return false;
  uint64_t offset = position - memory_left_;
  if (!platform::view_file(file_, offset, at_least, &view_)) return false;
  // The run ends behind the view's last line feed, and what follows is read
  // plainly: a file that grows meanwhile then has its last line read whole,
  // as reading it all plainly would.
  size_t window = view_.size < kLastLineWindow ? view_.size : kLastLineWindow;
  const uint8_t* low = view_.data + view_.size - window;
  const uint8_t* last = view_.data + view_.size;
  while (last > low && last[-1] != '\n') --last;
  if (last == low || platform::view_fault() != 0) {
    platform::end_view(&view_);
    return false;
  }
  view_run_ = static_cast<size_t>(last - view_.data);
  view_handed_ = false;
  view_stop_ = nullptr;
  view_released_ = view_.data;
  memory_ = nullptr;
  memory_left_ = 0;
  return true;
}

const uint8_t* TextReader::look_behind_view(const uint8_t* from, const uint8_t* to) {
  // The pass has just read these bytes, so they are at hand in the cache. A
  // search for a Ctrl-Z ahead of the pass would be the first to bring them
  // from memory, and would pay for that as the copy of a read does. Bytes
  // before a stop found already hold none.
  const void* ctrl_z =
      view_stop_ == nullptr ? std::memchr(from, kCtrlZ, static_cast<size_t>(to - from)) : nullptr;
  // Both looked at after the search, which may meet the fault itself.
  int fault = platform::view_fault();
  size_t held;
  if (!platform::view_bytes_held(view_, &held)) {
    error_ = errno != 0 ? errno : EIO;
    return from;
  }
  const uint8_t* file_end = view_.data + held;
  if (file_end < to) {
    // Cut short by another writer meanwhile (what the pass read behind the
    // cut was zeros): the text ends where the file now ends, as reading it
    // plainly would have found it, or at a Ctrl-Z before that.
    const uint8_t* stop = file_end > from ? file_end : from;
    bool at_ctrl_z = ctrl_z != nullptr && static_cast<const uint8_t*>(ctrl_z) < stop;
    if (at_ctrl_z) stop = static_cast<const uint8_t*>(ctrl_z);
    view_stop_ = stop;
    view_behind_stop_ = at_ctrl_z ? 1 : 0;
    return stop;
  }
  if (fault != 0 && view_stop_ == nullptr) {
    // The file holds its bytes, yet they could not be read: an I/O error.
    error_ = fault;
    return from;
  }
  if (ctrl_z != nullptr) {
    view_stop_ = static_cast<const uint8_t*>(ctrl_z);
    view_behind_stop_ = 1;
    return view_stop_;
  }
  if (static_cast<size_t>(from - view_released_) >= kReleaseStep) {
    platform::release_viewed(view_, view_released_, from);
    view_released_ = from;
  }
  return to;
}

void TextReader::finish_view() {
  uint64_t offset = view_.offset + view_run_;
  if (view_stop_ != nullptr) {
    offset = view_.offset + static_cast<uint64_t>(view_stop_ - view_.data) + view_behind_stop_;
  }
  platform::end_view(&view_);
  if (error_ != 0) {
    at_end_ = true;
    return;
  }
  if (view_stop_ != nullptr) {
    // The descriptor is left behind the text (and its Ctrl-Z), for whoever
    // reads on from it; nothing is lost where that fails.
    (void)platform::seek_file(file_, offset);
    at_end_ = true;
    return;
  }
  if (!platform::seek_file(file_, offset)) {
    error_ = errno != 0 ? errno : EIO;
    at_end_ = true;
    return;
  }
  begin_ = end_ = 0;
  at_end_ = false;
}

void TextReader::end_view() {
  if (view_.base != nullptr) platform::end_view(&view_);
}

PieceExtent measure_piece(const uint8_t* p, const uint8_t* end) {
  size_t available = static_cast<size_t>(end - p);
  size_t i = 0;
  while (i < available && i < kMaxPiece) {
    uint8_t b = p[i];
    if (b == '\n') return {i + 1, i + 1};
    if (b == '\r' && i + 1 < available && p[i + 1] == '\n') return {i + 2, i + 1};
    if (!sjis::is_mapping_lead(b) || i + 1 == available) {
      ++i;
      continue;
    }
    // The limit would fall between this byte and the next.
    if (i + 1 == kMaxPiece) return {i, i};
    uint8_t t = p[i + 1];
    if (t == '\n') return {i + 2, i + 2};
    if (t == '\r' && i + 2 < available && p[i + 2] == '\n') return {i + 3, i + 2};
    i += 2;
  }
  return {i, i};
}

void TextReader::read_more() {
  size_t available = end_ - begin_;
  if (begin_ > 0) {
    std::memmove(buffer_, buffer_ + begin_, available);
    begin_ = 0;
    end_ = available;
  }
  size_t room = sizeof buffer_ - end_;
  long got;
  if (memory_left_ > 0) {
    got = static_cast<long>(memory_left_ < room ? memory_left_ : room);
    std::memcpy(buffer_ + end_, memory_, static_cast<size_t>(got));
    memory_ += got;
    memory_left_ -= static_cast<size_t>(got);
  } else if (file_ == platform::kNoFile) {
    got = 0;
  } else {
    got = platform::read_bytes(file_, buffer_ + end_, room);
  }
  if (got < 0) {
    error_ = errno != 0 ? errno : EIO;
    at_end_ = true;
    return;
  }
  if (got == 0) {
    at_end_ = true;
    return;
  }
  // Nothing from a Ctrl-Z onwards is text; the file behind it is never read.
  void* ctrl_z = std::memchr(buffer_ + end_, kCtrlZ, static_cast<size_t>(got));
  if (ctrl_z != nullptr) {
    end_ = static_cast<size_t>(static_cast<uint8_t*>(ctrl_z) - buffer_);
    at_end_ = true;
    return;
  }
  end_ += static_cast<size_t>(got);
}

void TextReader::fill() {
  while (!at_end_) {
    size_t available = end_ - begin_;
    if (available >= kMaxPiece + 2) return;
    if (std::memchr(buffer_ + begin_, '\n', available) != nullptr) return;
    read_more();
  }
}

bool TextReader::next_piece(uint8_t** data, size_t* size) {
  fill();
  size_t available = end_ - begin_;
  piece_had_cr_ = false;
  if (available == 0) return false;
  uint8_t* start = buffer_ + begin_;
  // One byte more than a piece is looked at: a CR LF whose LF is that byte
  // still shrinks to a line feed that fits.
  size_t window = available < kMaxPiece + 1 ? available : kMaxPiece + 1;
  auto* lf = static_cast<uint8_t*>(std::memchr(start, '\n', window));
  if (lf != nullptr) {
    size_t raw = static_cast<size_t>(lf - start) + 1;
    bool has_cr = raw >= 2 && lf[-1] == '\r';
    size_t length = raw - (has_cr ? 1 : 0);
    if (length <= kMaxPiece) {
      if (has_cr) lf[-1] = '\n';
      piece_had_cr_ = has_cr;
      *data = start;
      *size = length;
      begin_ += raw;
      return true;
    }
  }
  size_t length = available < kMaxPiece ? available : kMaxPiece;
  *data = start;
  *size = length;
  begin_ += length;
  return true;
}

bool TextReader::next_text_piece(uint8_t** data, size_t* size) {
  fill();
  piece_had_cr_ = false;
  if (end_ == begin_) return false;
  uint8_t* start = buffer_ + begin_;
  PieceExtent extent = measure_piece(start, buffer_ + end_);
  // A CR LF that ends the piece shrinks to its line feed.
  if (extent.raw != extent.folded) {
    start[extent.folded - 1] = '\n';
    piece_had_cr_ = true;
  }
  *data = start;
  *size = extent.folded;
  begin_ += extent.raw;
  return true;
}

bool TextReader::next_pieces(const uint8_t** data, size_t* size) {
  if (view_.base != nullptr) {
    if (!view_handed_) {
      view_handed_ = true;
      *data = view_.data;
      *size = view_run_;
      return true;
    }
    finish_view();
    if (at_end_) return false;
  }
  if (memory_only_) {
    // All of the input is at hand: it is one run of whole pieces, up to a
    // Ctrl-Z, and needs no copy.
    memory_only_ = false;
    at_end_ = true;
    size_t length = memory_left_;
    const void* ctrl_z =
        length > 0 && !memory_checked_ ? std::memchr(memory_, kCtrlZ, length) : nullptr;
    if (ctrl_z != nullptr) {
      length = static_cast<size_t>(static_cast<const uint8_t*>(ctrl_z) - memory_);
    }
    *data = memory_;
    *size = length;
    memory_left_ = 0;
    return length > 0;
  }
  // What is left behind the last line feed handed out holds none, so only
  // bytes read from now on are searched.
  size_t searched = end_ - begin_;
  size_t last_lf = 0;  // one past it, counted from begin_; 0 for none
  while (!at_end_) {
    for (size_t i = end_; i > begin_ + searched; --i) {
      if (buffer_[i - 1] == '\n') {
        last_lf = i - begin_;
        break;
      }
    }
    if (last_lf != 0 || end_ - begin_ == sizeof buffer_) break;
    searched = end_ - begin_;
    read_more();
  }
  size_t available = end_ - begin_;
  if (available == 0) return false;
  size_t length = available;
  if (!at_end_) {
    length = last_lf != 0 ? last_lf : measure_piece(buffer_ + begin_, buffer_ + end_).raw;
  }
  *data = buffer_ + begin_;
  *size = length;
  begin_ += length;
  return true;
}

void report_system_error(std::string_view name, int error_number) {
  report(msg::system_error, {MessageArg::name(name), platform::error_text(error_number)});
}

}  // namespace tolvane
