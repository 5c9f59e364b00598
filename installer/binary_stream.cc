// Buffered binary streams over files and memory.
#include "binary_stream.h"

#include <cerrno>

namespace tolvinst {

// Leaving next_ equal to end_ sends the first read_byte() into refill(), and clearing at_end_ lets
// that call read the file, even when an earlier input had ended or failed.
void BinaryReader::attach(platform::FileHandle file) {
  file_ = file;
  next_ = end_ = buffer_;
  at_end_ = false;
  error_ = 0;
}

void BinaryReader::attach_bytes(const void* data, size_t size) {
  file_ = platform::kNoFile;
  next_ = static_cast<const uint8_t*>(data);
  end_ = next_ + size;
  // Memory holds the whole input: past its last byte there is nothing to read.
  at_end_ = true;
  error_ = 0;
}

// Reached only when the buffer is used up. It hands out the first byte of the new block itself, so
// read_byte() needs no second check.
int BinaryReader::refill() {
  if (at_end_) return kEnd;
  long got = platform::read_bytes(file_, buffer_, sizeof buffer_);
  if (got <= 0) {
    // EIO stands in when errno is 0, since an error_ of 0 would read as success.
    if (got < 0) error_ = errno != 0 ? errno : EIO;
    at_end_ = true;
    next_ = end_ = buffer_;
    return kEnd;
  }
  next_ = buffer_;
  end_ = buffer_ + got;
  return *next_++;
}

void BinaryWriter::attach(platform::FileHandle file) {
  file_ = file;
  string_ = nullptr;
  used_ = 0;
  error_ = 0;
}

void BinaryWriter::attach_string(std::string* target) {
  attach(platform::kNoFile);
  string_ = target;
}

void BinaryWriter::drain() {
  if (used_ > 0 && error_ == 0) {
    if (string_ != nullptr) {
      string_->append(reinterpret_cast<const char*>(buffer_), used_);
    } else if (!platform::write_bytes(file_, buffer_, used_)) {
      error_ = errno != 0 ? errno : EIO;
    }
  }
  // Emptied even after an error, so that write_byte() has room again.
  used_ = 0;
}

bool BinaryWriter::flush() {
  drain();
  return error_ == 0;
}

}  // namespace tolvinst
