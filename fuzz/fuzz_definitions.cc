// The definition file parser over arbitrary files: every accepted rule is well
// formed, and the rule index finds exactly what a walk of the list from its
// head finds, for the codes the input itself holds.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "definition_loader.h"
#include "fuzz_support.h"
#include "rule_index.h"

namespace {

bool is_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The first rule of the list that matches, walked as plainly as can be.
const tolvane::ConversionRule* walk(const tolvane::RuleList& list, uint8_t lead, uint8_t trail) {
  for (const tolvane::ConversionRule* r = list.head; r != nullptr; r = r->next) {
    if (r->source[0] == lead && (r->source[1] == 0 || r->source[1] == trail)) return r;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* in = new tolvane::TextReader;
  static auto* out = new tolvane::TextWriter;
  static auto* err = new tolvane::TextWriter;
  std::string echoes, reports;
  in->attach_bytes(data, size);
  out->attach_string(&echoes);
  err->attach_string(&reports);
  tolvane::RuleList list;
  tolvane::LoadStatus status = tolvane::parse_definitions(*in, "f.def", true, *out, *err, &list);
  out->flush();
  err->flush();
  fuzz::require(status == tolvane::LoadStatus::ok, "no memory failure");

  for (const tolvane::ConversionRule* r = list.head; r != nullptr; r = r->next) {
    size_t source = std::strlen(reinterpret_cast<const char*>(r->source));
    fuzz::require(source == 1 || source == 2, "a source of one or two bytes");
    fuzz::require(is_lead_byte(r->source[0]), "a source that starts with a lead byte");
    fuzz::require(r->replacement_length <= tolvane::kMaxReplacement, "at most 39 bytes");
    fuzz::require(std::strlen(reinterpret_cast<const char*>(r->replacement)) == r->replacement_length,
                  "a replacement without NUL bytes");
    fuzz::require(r->next != nullptr || r == list.tail, "the tail is the last rule");
  }

  tolvane::RuleIndex index;
  fuzz::require(index.build(list.head), "the index is built");
  // Codes from the input itself, a few hundred at most: the walk is slow.
  size_t step = size / 256 + 1;
  for (size_t i = 0; i + 1 < size; i += step) {
    fuzz::require(index.find(data[i], data[i + 1]) == walk(list, data[i], data[i + 1]),
                  "the index finds the first matching rule");
  }
  tolvane::free_rules(&list);
  return 0;
}
