// DOS text streams over binary files.
#include "text_stream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "messages.h"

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
}

void TextReader::attach_bytes(const void* data, size_t size) {
  attach(platform::kNoFile, data, size);
}

void TextReader::attach(platform::FileHandle file, const void* first, size_t size) {
  attach(file);
  memory_ = static_cast<const uint8_t*>(first);
  memory_left_ = size;
}

void TextReader::fill() {
  while (!at_end_) {
    size_t available = end_ - begin_;
    if (available > kMaxPiece) return;
    if (std::memchr(buffer_ + begin_, '\n', available) != nullptr) return;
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

void report_system_error(std::string_view name, int error_number) {
  report(msg::system_error, {MessageArg::name(name), platform::error_text(error_number)});
}

}  // namespace tolvane
