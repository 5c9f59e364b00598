// The streaming stages run on their own over Shift-JIS text, for tests that
// hold the UTF-8 conversion's faster roads against them.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "cp932_text_maker.h"
#include "options.h"
#include "rule_index.h"
#include "utf8_stages.h"

namespace reference {

/// What the streaming stages give for `sjis` (CR LF folded as the reader
/// folds it), fed in parts of random sizes, as bytes.
inline std::string stream_through_stages(const std::string& sjis, const tolvane::RuleIndex& rules,
                                         const tolvane::ConverterOptions& options,
                                         const Below& below) {
  std::vector<tolvane::Token> tokens;
  for (size_t i = 0; i < sjis.size(); ++i) {
    // The reader folds CR LF into the line feed.
    if (sjis[i] == '\r' && i + 1 < sjis.size() && sjis[i + 1] == '\n') continue;
    tokens.push_back(static_cast<uint8_t>(sjis[i]));
  }
  tolvane::StreamingStages stages(rules, options);
  std::vector<tolvane::Token> out;
  for (size_t i = 0; i < tokens.size();) {
    size_t n = std::min<size_t>(1 + below(300), tokens.size() - i);
    std::vector<tolvane::Token> part(tolvane::stage_output_bound(n));
    tolvane::Token* end = stages.feed(tokens.data() + i, n, part.data());
    out.insert(out.end(), part.data(), end);
    i += n;
  }
  std::vector<tolvane::Token> last(tolvane::stage_output_bound(0));
  tolvane::Token* end = stages.finish(last.data());
  out.insert(out.end(), last.data(), end);
  std::string bytes;
  for (tolvane::Token t : out) bytes += static_cast<char>(tolvane::byte_of(t));
  return bytes;
}

/// The text with each CR before a line feed taken out.
inline std::string without_dos_cr(const std::string& dos) {
  std::string out;
  for (size_t i = 0; i < dos.size(); ++i) {
    if (dos[i] == '\r' && i + 1 < dos.size() && dos[i + 1] == '\n') continue;
    out += dos[i];
  }
  return out;
}

}  // namespace reference
