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

size_t convert_into(const void* data, size_t size, const ConversionRules& rules,
                    const ConverterOptions& options, OutputBuffer* out, bool* ok) {
  // The filter's loop (convert_stream) without its output stream: each piece
  // is converted straight into the caller's memory.
  auto in = std::make_unique<TextReader>();
  auto work = std::make_unique<uint8_t[]>(kPieceWorkSize);
  in->attach_bytes(data, size);
  size_t used = 0;
  *ok = true;
  uint8_t* piece;
  size_t piece_size;
  while (in->next_piece(&piece, &piece_size)) {
    size_t room = converted_size_bound(piece_size);
    if (out->capacity - used < room) {
      size_t wanted = out->capacity + out->capacity / 2 + room;
      if (!out->grow(out, used, wanted)) {
        *ok = false;
        return used;
      }
    }
    uint8_t* end = convert_piece(piece, piece_size, rules.index(), options, work.get(),
                                 out->data + used);
    used = static_cast<size_t>(end - out->data);
  }
  return used;
}

}  // namespace tolvane
