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

std::string convert_bytes(const void* data, size_t size, const ConversionRules& rules,
                          const ConverterOptions& options) {
  std::string converted;
  // Most text grows a little (CR LF, spaces); one allocation then suffices.
  converted.reserve(size + size / 8 + 64);
  auto in = std::make_unique<TextReader>();
  auto out = std::make_unique<TextWriter>();
  auto work = std::make_unique<uint8_t[]>(kPieceWorkSize);
  in->attach_bytes(data, size);
  out->attach_string(&converted);
  convert_stream(*in, *out, rules.index(), options, work.get());
  out->flush();
  return converted;
}

}  // namespace tolvane
