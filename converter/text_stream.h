// DOS text streams, the same on every platform: the files underneath are
// binary, and the text rules are applied here. Reading drops a carriage return
// that stands directly before a line feed and ends the input at a Ctrl-Z byte;
// writing sends every line feed out as carriage return and line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace tolvane {

/// The longest piece a read hands out: one line, or a part of a longer one.
constexpr size_t kMaxPiece = 1023;

/// Reads a DOS text stream in pieces of at most kMaxPiece bytes, each ending
/// after a line feed or at that limit. Pieces point into the reader's own
/// buffer and stay valid until the next call; the reader is reused for every
/// input of a run, so nothing is allocated per file.
class TextReader {
 public:
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  /// Starts reading a file from its current position.
  void attach(platform::FileHandle file);
  /// Starts reading bytes held in memory (they must outlive the reading).
  void attach_bytes(const void* data, size_t size);

  /// Hands out the next piece. Returns false at the end of the input, at a
  /// Ctrl-Z, or on a read error (then failed() tells, and error() the errno).
  bool next_piece(uint8_t** data, size_t* size);

  bool failed() const { return error_ != 0; }
  int error() const { return error_; }

 private:
  static constexpr size_t kBlock = 64 * 1024;

  // Makes sure that a whole piece can be cut from the buffered bytes: a line
  // feed within the next kMaxPiece + 1 bytes, that many bytes, or the end.
  void fill();

  platform::FileHandle file_ = platform::kNoFile;
  const uint8_t* memory_ = nullptr;
  size_t memory_left_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool at_end_ = true;
  int error_ = 0;
  uint8_t buffer_[kBlock + kMaxPiece + 1];
};

/// Writes a DOS text stream through a buffer of its own. A write error is
/// kept (failed(), error()); later writes are then dropped, so callers check
/// once, where they can act on it.
class TextWriter {
 public:
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  /// Writes to a file from now on; the error state is cleared.
  void attach(platform::FileHandle file);
  /// Appends to a string from now on (for tests); the error state is cleared.
  void attach_string(std::string* target);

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
    if (used_ >= kBlock) flush();
  }

  /// Writes text (line feeds become CR LF).
  void write_text(const void* data, size_t size);
  void write_text(std::string_view text) { write_text(text.data(), text.size()); }
  /// Writes a message, each "%s" of `format` replaced by the next argument.
  void print(const char* format, std::initializer_list<std::string_view> args = {});

  /// Sends the buffered bytes to the file. Returns false on a write error.
  bool flush();

  bool failed() const { return error_ != 0; }
  int error() const { return error_; }

  static constexpr size_t kMaxReserve = 48 * 1024;

 private:
  static constexpr size_t kBlock = 64 * 1024;
  // A reservation may double when every byte of it is a line feed.
  static constexpr size_t kCapacity = kBlock + 2 * kMaxReserve;

  platform::FileHandle file_ = platform::kNoFile;
  std::string* string_ = nullptr;
  size_t used_ = 0;
  int error_ = 0;
  uint8_t buffer_[kCapacity];
};

/// The program's standard output and standard error, as DOS text streams.
TextWriter& standard_output();
TextWriter& standard_error();

/// Writes a message to standard error and flushes it at once, standard
/// output first, so that the two reach a console in the order written.
void report(const char* format, std::initializer_list<std::string_view> args = {});

/// Reports a failed operation on a named file: the name, a colon and a blank,
/// the system's text for the error, and a line end.
void report_system_error(std::string_view name, int error_number);

/// Flushes both standard streams and ends the program with the status.
[[noreturn]] void exit_program(int status);

}  // namespace tolvane
