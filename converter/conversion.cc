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
#include "wide_compare.h"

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

constexpr uint8_t kCtrlZ = 0x1A;

// Windows the size of the reader's blocks: what the pass reads of one is
// still in the cache when it has been converted.
constexpr size_t kWindow = kConversionWindow;

// The most that one piece of input becomes; the pass may store up to that
// far behind where it starts a piece.
constexpr size_t kPieceRoom = converted_size_bound(kMaxPiece);

// The first Ctrl-Z in [p, p + size), or null.
const uint8_t* find_ctrl_z(const uint8_t* p, size_t size) {
  return static_cast<const uint8_t*>(std::memchr(p, kCtrlZ, size));
}

// Where the window that starts at `p`, a piece start, ends: behind its last
// line feed, or `end` where the rest fits. A line longer than the window
// makes it reach to that line's line feed, so that the pass cuts the line's
// pieces itself, from its start, as the reader does; such a window is
// searched for a Ctrl-Z on the way, which lowers `*end`. In any other
// window, a Ctrl-Z is left to the caller.
const uint8_t* window_end(const uint8_t* p, const uint8_t** end) {
  if (static_cast<size_t>(*end - p) <= kWindow) return *end;
  for (const uint8_t* q = p + kWindow; q > p; --q) {
    if (q[-1] == '\n') return q;
  }
  for (const uint8_t* q = p; q < *end;) {
    size_t chunk = static_cast<size_t>(*end - q) < kWindow ? static_cast<size_t>(*end - q) : kWindow;
    if (const uint8_t* z = find_ctrl_z(q, chunk)) {
      *end = z;
      chunk = static_cast<size_t>(z - q);
    }
    if (const void* lf = std::memchr(q, '\n', chunk)) return static_cast<const uint8_t*>(lf) + 1;
    q += chunk;
  }
  return *end;
}

// One conversion's state: where it writes, and what it writes with.
struct Converting {
  OutputBuffer* out;
  size_t used;
  PassContext context;
  PassFunction pass;

  // Converts [p, stop), which begins and ends at piece boundaries, behind
  // what is written. False when the output could not grow.
  bool convert(const uint8_t* p, const uint8_t* stop) {
    while (p < stop) {
      if (out->capacity < kPieceRoom || out->capacity - kPieceRoom < used) {
        if (!out->grow(out, used, out->capacity + out->capacity / 2 + kPieceRoom)) return false;
      }
      uint8_t* w = out->data + used;
      p = pass(p, stop, context, &w, out->data + out->capacity - kPieceRoom);
      used = static_cast<size_t>(w - out->data);
    }
    return true;
  }
};

}  // namespace

size_t convert_into(const void* data, size_t size, const ConversionRules& rules,
                    const ConverterOptions& options, OutputBuffer* out, bool* ok) {
  // The filter's pass, straight from the caller's bytes into the caller's
  // memory: nothing is copied on the way in or out.
  auto work = std::make_unique<uint8_t[]>(kPieceWorkSize);
  Converting c{out, 0, PassContext{&rules.index(), options, work.get()},
               pass_for(chosen_wide_path())};
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const uint8_t* end = p + size;
  while (p < end) {
    const uint8_t* stop = window_end(p, &end);
    size_t window_start = c.used;
    if (!c.convert(p, stop)) break;
    // The window is searched for a Ctrl-Z once the pass has brought it into
    // the cache, where the search costs next to nothing; where one stands,
    // which is rare, the window's text is made again up to it. Searched
    // before the pass, the window would be read from memory twice, which
    // cost a few per cent of the whole conversion.
    if (const uint8_t* z = find_ctrl_z(p, static_cast<size_t>(stop - p))) {
      c.used = window_start;
      *ok = c.convert(p, z);
      return c.used;
    }
    p = stop;
  }
  *ok = p >= end;
  return c.used;
}

}  // namespace tolvane
