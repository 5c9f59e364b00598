// DOS text output over binary files.
#include "text_writer.h"

#include <cerrno>
#include <cstring>

namespace tolvane {

uint8_t* MemoryText::room_behind(size_t room) {
  if (capacity_ - size_ < room) {
    size_t grown = 2 * capacity_ > size_ + room ? 2 * capacity_ : size_ + room;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[grown]);
    if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = grown;
  }
  return bytes_.get() + size_;
}

TextWriter::~TextWriter() { wait_behind(); }

void TextWriter::attach(platform::FileHandle file) {
  wait_behind();
  behind_ = nullptr;
  buffer_ = own_;
  file_ = file;
  string_ = nullptr;
  sink_ = nullptr;
  memory_ = nullptr;
  used_ = 0;
  error_ = 0;
}

void TextWriter::attach_string(std::string* target) {
  attach(platform::kNoFile);
  string_ = target;
}

void TextWriter::attach_sink(ByteSink* sink) {
  attach(platform::kNoFile);
  sink_ = sink;
}

void TextWriter::attach_memory(MemoryText* target) {
  attach(platform::kNoFile);
  memory_ = target;
  buffer_ = target->room_behind(kCapacity);
}

void TextWriter::write_behind(BlockWriter* behind) { behind_ = behind; }

void TextWriter::wait_behind() {
  if (behind_ == nullptr) return;
  int error = behind_->wait();
  if (error_ == 0) error_ = error;
}

bool TextWriter::flush() {
  // The rest goes out from this thread, behind the blocks still under way: a
  // flush waits for it anyway, and a hand-over would add two wake-ups (one
  // for each small file of -s).
  wait_behind();
  write_buffer();
  return error_ == 0;
}

void TextWriter::send_block() {
  if (behind_ == nullptr || used_ == 0 || error_ != 0) {
    write_buffer();
    return;
  }
  int error;
  buffer_ = behind_->hand_over(buffer_, used_, &error);
  error_ = error;
  used_ = 0;
}

void TextWriter::write_buffer() {
  if (used_ == 0) return;
  if (memory_ != nullptr) {
    // The text stands where it belongs: the buffer moves on behind it.
    memory_->size_ += used_;
    used_ = 0;
    buffer_ = memory_->room_behind(kCapacity);
    return;
  }
  if (error_ == 0) {
    if (string_ != nullptr) {
      string_->append(reinterpret_cast<const char*>(buffer_), used_);
    } else if (sink_ != nullptr) {
      if (!sink_->write(buffer_, used_)) error_ = errno != 0 ? errno : EIO;
    } else if (!platform::write_bytes(file_, buffer_, used_)) {
      error_ = errno != 0 ? errno : EIO;
    }
  }
  used_ = 0;
}

uint8_t* TextWriter::reserve(size_t size) {
  if (kCapacity - used_ < 2 * size) send_block();
  return buffer_ + used_;
}

void TextWriter::commit_text(uint8_t* end) {
  uint8_t* start = buffer_ + used_;
  size_t length = static_cast<size_t>(end - start);
  auto* first_lf = static_cast<uint8_t*>(std::memchr(start, '\n', length));
  if (first_lf == nullptr) {
    used_ += length;
  } else {
    // Usually the only line feed is the last byte, so this moves one byte.
    size_t lfs = 0;
    for (uint8_t* p = first_lf; p != nullptr;
         p = static_cast<uint8_t*>(std::memchr(p + 1, '\n', static_cast<size_t>(end - p - 1)))) {
      ++lfs;
    }
    uint8_t* from = end;
    uint8_t* to = end + lfs;
    while (from > first_lf) {
      uint8_t b = *--from;
      *--to = b;
      if (b == '\n') *--to = '\r';
    }
    used_ += length + lfs;
  }
  if (used_ >= kBlock) send_block();
}

void TextWriter::write_dos_text(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  // A large run goes out from where it stands, in one write and no copy: a
  // block or more, or, with nothing buffered before it and no BlockWriter
  // to hand it to, a quarter of one (such as the text of a block that
  // another thread converted).
  bool direct = size >= kBlock || (size >= kBlock / 4 && used_ == 0 && behind_ == nullptr);
  if (direct && string_ == nullptr && memory_ == nullptr) {
    // Behind whatever a BlockWriter still writes.
    if (!flush()) return;
    if (sink_ != nullptr) {
      if (!sink_->write(p, size)) error_ = errno != 0 ? errno : EIO;
    } else if (!platform::write_bytes(file_, p, size)) {
      error_ = errno != 0 ? errno : EIO;
    }
    return;
  }
  while (size > 0 && error_ == 0) {
    size_t chunk = size < kMaxReserve ? size : kMaxReserve;
    uint8_t* out = reserve_dos_text(chunk);
    std::memcpy(out, p, chunk);
    commit_dos_text(out + chunk);
    p += chunk;
    size -= chunk;
  }
}

void TextWriter::write_text(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    size_t chunk = size < kMaxReserve ? size : kMaxReserve;
    uint8_t* out = reserve(chunk);
    std::memcpy(out, p, chunk);
    commit_text(out + chunk);
    p += chunk;
    size -= chunk;
  }
}

void TextWriter::print(const char* format, std::initializer_list<std::string_view> args) {
  const std::string_view* arg = args.begin();
  const char* p = format;
  for (;;) {
    const char* mark = std::strstr(p, "%s");
    if (mark == nullptr || arg == args.end()) break;
    write_text(p, static_cast<size_t>(mark - p));
    write_text(*arg++);
    p = mark + 2;
  }
  write_text(p, std::strlen(p));
}

void TextWriter::print(const Message& message, std::initializer_list<MessageArg> args) {
  const MessageArg* arg = args.begin();
  const char* p = message.in(messages_);
  std::string text;
  for (;;) {
    const char* mark = std::strstr(p, "%s");
    if (mark == nullptr || arg == args.end()) break;
    text.append(p, static_cast<size_t>(mark - p));
    (arg++)->append_to(&text, messages_, names_);
    p = mark + 2;
  }
  text += p;
  write_text(text);
}

}  // namespace tolvane
