// Buffered binary streams: the installer reads and writes the converter's
// image and copies files one byte at a time, through these buffers, with
// constant memory. No byte is translated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace tolvinst {
namespace platform = tolvane::platform;
}  // namespace tolvinst

namespace tolvinst {

/// Reads a file, or bytes held in memory, one byte at a time.
class BinaryReader {
 public:
  static constexpr int kEnd = -1;

  BinaryReader() = default;
  BinaryReader(const BinaryReader&) = delete;
  BinaryReader& operator=(const BinaryReader&) = delete;

  /// Starts reading an open file from its current position.
  void attach(platform::FileHandle file);
  /// Starts reading bytes held in memory (they must outlive the reading).
  void attach_bytes(const void* data, size_t size);

  /// The next byte (0 to 255), or kEnd at the end of the input and on a read
  /// error (then failed() tells, and error() holds the errno). Once kEnd has
  /// been returned, every later call returns it again without reading.
  int read_byte() { return next_ < end_ ? *next_++ : refill(); }

  bool failed() const { return error_ != 0; }
  int error() const { return error_; }

 private:
  static constexpr size_t kBlock = 64 * 1024;

  int refill();

  platform::FileHandle file_ = platform::kNoFile;
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
  bool at_end_ = true;
  int error_ = 0;
  uint8_t buffer_[kBlock];
};

/// Writes a file, or appends to a string, one byte at a time. A write error
/// is kept (failed(), error()) and later bytes are dropped, so that callers
/// check once, after flush().
class BinaryWriter {
 public:
  BinaryWriter() = default;
  BinaryWriter(const BinaryWriter&) = delete;
  BinaryWriter& operator=(const BinaryWriter&) = delete;

  /// Writes to an open file from now on; the error state is cleared.
  void attach(platform::FileHandle file);
  /// Appends to a string from now on; the error state is cleared.
  void attach_string(std::string* target);

  void write_byte(uint8_t byte) {
    if (used_ == kBlock) drain();
    buffer_[used_++] = byte;
  }

  /// Sends the buffered bytes on. Returns false when any write has failed.
  bool flush();

  bool failed() const { return error_ != 0; }
  int error() const { return error_; }

 private:
  static constexpr size_t kBlock = 64 * 1024;

  void drain();

  platform::FileHandle file_ = platform::kNoFile;
  std::string* string_ = nullptr;
  size_t used_ = 0;
  int error_ = 0;
  uint8_t buffer_[kBlock];
};

}  // namespace tolvinst
