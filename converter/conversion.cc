// Conversion as a library call, over the same stream rules and stages as the
// program's filter.
#include "conversion.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "definition_loader.h"
#include "pipeline.h"
#include "platform/file_system.h"
#include "text_stream.h"

namespace tolvane {

namespace {

class KeptReports final : public DefinitionReportSink {
 public:
  explicit KeptReports(std::vector<DefinitionReport>* reports) : reports_(reports) {}
  void fault(unsigned long line_number, std::string_view text, const Message& message) override {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    reports_->push_back({line_number, std::string(text), message.shift_jis, message.utf8});
  }

 private:
  std::vector<DefinitionReport>* reports_;
};

}  // namespace

ConversionRules::~ConversionRules() { free_rules(&list_); }

bool ConversionRules::parse_from(TextReader& in) {
  KeptReports sink(&reports_);
  // Nothing is echoed, but the loader flushes its progress stream all the same.
  std::string unused;
  auto out = std::make_unique<TextWriter>();
  out->attach_string(&unused);
  if (parse_definitions(in, sink, false, *out, &list_) != LoadStatus::ok) return false;
  return index_.build(list_.head);
}

std::unique_ptr<ConversionRules> ConversionRules::parse(const void* data, size_t size) {
  auto rules = std::make_unique<ConversionRules>();
  auto reader = std::make_unique<TextReader>();
  reader->attach_bytes(data, size);
  if (!rules->parse_from(*reader)) return nullptr;
  return rules;
}

std::unique_ptr<ConversionRules> ConversionRules::load(const char* path, int* error) {
  platform::FileHandle file = platform::open_for_reading(path);
  if (file == platform::kNoFile) {
    *error = errno;
    return nullptr;
  }
  auto rules = std::make_unique<ConversionRules>();
  auto reader = std::make_unique<TextReader>();
  reader->attach(file);
  bool parsed = rules->parse_from(*reader);
  platform::close_file(file);
  if (reader->failed()) {
    *error = reader->error();
    return nullptr;
  }
  if (!parsed) {
    *error = ENOMEM;
    return nullptr;
  }
  return rules;
}

namespace {

// Hands what the output stream flushes on to the caller's memory.
class BufferSink final : public ByteSink {
 public:
  explicit BufferSink(OutputBuffer* out) : out_(out) {}
  bool write(const uint8_t* data, size_t size) override {
    if (out_->capacity - used_ < size) {
      size_t wanted = out_->capacity + out_->capacity / 2 + size;
      if (!out_->grow(out_, used_, wanted)) {
        errno = ENOMEM;
        return false;
      }
    }
    std::memcpy(out_->data + used_, data, size);
    used_ += size;
    return true;
  }
  size_t used() const { return used_; }

 private:
  OutputBuffer* out_;
  size_t used_ = 0;
};

}  // namespace

size_t convert_into(const void* data, size_t size, const ConversionRules& rules,
                    const ConverterOptions& options, OutputBuffer* out, bool* ok) {
  // The filter's own loop, over memory at both ends.
  auto in = std::make_unique<TextReader>();
  auto writer = std::make_unique<TextWriter>();
  auto work = std::make_unique<uint8_t[]>(kPieceWorkSize);
  BufferSink sink(out);
  in->attach_bytes(data, size);
  writer->attach_sink(&sink);
  convert_stream(*in, *writer, rules.index(), options, work.get());
  *ok = writer->flush();
  return sink.used();
}

}  // namespace tolvane
