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
}  // namespace

void TextReader::attach(platform::FileHandle file) {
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
