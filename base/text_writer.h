// Writing DOS text streams, the same on every platform: the file underneath
// is binary, and every line feed goes out as carriage return and line feed.
// Both programs write their messages through it, the converter its text too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "charset.h"
#include "message.h"
#include "platform/file_system.h"

namespace tolvane {

/// Where a TextWriter sends its bytes when they go neither to a file nor to
/// a string.
class ByteSink {
 public:
  /// Takes all `size` bytes. Returns false with errno set on a failure.
  virtual bool write(const uint8_t* data, size_t size) = 0;

 protected:
  ~ByteSink() = default;
};

/// Writes the full blocks of a TextWriter to its file later, while the writer
/// fills another buffer: a write into a pipe then costs the converting thread
/// nothing. Each buffer is TextWriter::kBufferSize bytes long.
class BlockWriter {
 public:
  /// Takes `size` bytes at `block` to write behind the blocks before it and
  /// returns a buffer to fill next, which no write uses any more. When an
  /// earlier write failed, sets `*error` to its errno, drops `block` and
  /// returns it; else sets `*error` to 0.
  virtual uint8_t* hand_over(uint8_t* block, size_t size, int* error) = 0;
  /// Waits until every block handed over is written. Returns 0, or the errno
  /// of the first write that failed.
  virtual int wait() = 0;

 protected:
  ~BlockWriter() = default;
};

/// Memory that a TextWriter writes its text into where it stands
/// (attach_memory): the text is not copied on its way in. It grows as a
/// string does, keeping what it holds, and keeps its room from one text to
/// the next.
class MemoryText {
 public:
  MemoryText() = default;
  MemoryText(const MemoryText&) = delete;
  MemoryText& operator=(const MemoryText&) = delete;

  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  /// Drops the text; the room stays.
  void clear() { size_ = 0; }
  /// Drops the text and gives the room back.
  void release() {
    bytes_.reset();
    capacity_ = size_ = 0;
  }

 private:
  friend class TextWriter;
  // Room for `room` bytes behind the text; throws std::bad_alloc when none
  // can be had, as a string that cannot grow does.
  uint8_t* room_behind(size_t room);

  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

/// Writes a DOS text stream through a buffer of its own. A write error is
/// kept (failed(), error()); later writes are then dropped, so callers check
/// once, where they can act on it.
class TextWriter {
 public:
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  ~TextWriter();

  /// Writes to a file from now on; the error state is cleared.
  void attach(platform::FileHandle file);
  /// Writes to the file attached through `behind`, which writes each full
  /// block while the next is filled; flush() waits for them. Set after
  /// attach(); the next attach() waits for the blocks and drops `behind`,
  /// which may go then.
  void write_behind(BlockWriter* behind);
  /// Appends to a string from now on (for tests); the error state is cleared.
  void attach_string(std::string* target);
  /// Hands every flushed block to `sink` from now on; the error state is
  /// cleared.
  void attach_sink(ByteSink* sink);
  /// Appends to `target` from now on, the text written straight into its
  /// memory; the error state is cleared. Its size takes in the text at each
  /// flush(); the writer never touches it again once attached elsewhere.
  void attach_memory(MemoryText* target);

  /// Room for up to `size` bytes of text, written straight into the buffer;
  /// hand the end of what was written to commit_text(). `size` may be at most
  /// kMaxReserve.
  uint8_t* reserve(size_t size);
  /// Takes the text written since reserve(), sending each line feed as CR LF.
  void commit_text(uint8_t* end);
  /// Takes what was written since reserve() as it is: text whose line feeds
  /// already stand as CR LF.
  void commit_dos_text(uint8_t* end) {
    used_ = static_cast<size_t>(end - buffer_);
    if (used_ >= kBlock) send_block();
  }

  /// Room for `size` bytes, at most kDosRoom, of text whose line feeds
  /// already stand as CR LF; hand its end to commit_dos_text().
  uint8_t* reserve_dos_text(size_t size) {
    if (kCapacity - used_ < size) send_block();
    return buffer_ + used_;
  }

  /// Writes text whose line feeds already stand as CR LF. A run of a block
  /// or more goes to a file or sink in one write from where it stands,
  /// behind what the buffer held.
  void write_dos_text(const void* data, size_t size);

  /// Writes text (line feeds become CR LF).
  void write_text(const void* data, size_t size);
  void write_text(std::string_view text) { write_text(text.data(), text.size()); }
  /// Writes a message, each "%s" of `format` replaced by the next argument.
  void print(const char* format, std::initializer_list<std::string_view> args = {});
  /// Writes a message of a table in the form of this writer's set, each "%s"
  /// replaced by the next argument, carried into that set.
  void print(const Message& message, std::initializer_list<MessageArg> args = {});

  /// The character sets of the messages this writer prints and of the names
  /// they quote; both Shift-JIS until set. The standard streams take the
  /// system's.
  void set_charsets(Charset messages, Charset names) {
    messages_ = messages;
    names_ = names;
  }

  /// Sends the buffered bytes to the file and waits until they are written.
  /// Returns false on a write error.
  bool flush();

  bool failed() const { return error_ != 0; }
  int error() const { return error_; }

  static constexpr size_t kMaxReserve = 48 * 1024;
  static constexpr size_t kDosRoom = 2 * kMaxReserve;

 private:
  // Sends the buffered bytes on; behind a BlockWriter they may still be
  // under way when it returns.
  void send_block();
  // Waits for a BlockWriter's blocks and takes its error.
  void wait_behind();
  // Writes the buffered bytes on this thread.
  void write_buffer();

  // Large writes: into a pipe, each write costs a wake-up of the reader on
  // the other end.
  static constexpr size_t kBlock = 256 * 1024;
  // A reservation may double when every byte of it is a line feed.
  static constexpr size_t kCapacity = kBlock + 2 * kMaxReserve;

 public:
  /// The size of each buffer that a BlockWriter hands back.
  static constexpr size_t kBufferSize = kCapacity;

 private:

  platform::FileHandle file_ = platform::kNoFile;
  std::string* string_ = nullptr;
  ByteSink* sink_ = nullptr;
  MemoryText* memory_ = nullptr;  // buffer_ then stands behind its text
  BlockWriter* behind_ = nullptr;
  uint8_t* buffer_ = own_;  // own_, or one that behind_ handed back
  size_t used_ = 0;
  int error_ = 0;
  Charset messages_ = Charset::shift_jis;
  Charset names_ = Charset::shift_jis;
  uint8_t own_[kCapacity];
};

}  // namespace tolvane
