// Builds rule lists and indexes from definition-file text, for stage tests.
#pragma once

#include <memory>
#include <string>

#include "definition_loader.h"
#include "rule_index.h"

namespace tolvane {

// Owns the rules it parses: the destructor frees them, and copying is deleted so that no two
// objects free the same list.
class RulesForTest {
 public:
  explicit RulesForTest(const std::string& definitions = "") {
    auto in = std::make_unique<TextReader>();
    auto out = std::make_unique<TextWriter>();
    auto err = std::make_unique<TextWriter>();
    std::string ignored;
    in->attach_bytes(definitions.data(), definitions.size());
    // Both writers share one string that is thrown away, so the parser's messages never reach the
    // test, which has only list() and index() to look at.
    out->attach_string(&ignored);
    err->attach_string(&ignored);
    parse_definitions(*in, "test.def", false, *out, *err, &list_);
    index_.build(list_.head);
  }
  ~RulesForTest() { free_rules(&list_); }
  RulesForTest(const RulesForTest&) = delete;
  RulesForTest& operator=(const RulesForTest&) = delete;

  const RuleIndex& index() const { return index_; }
  const RuleList& list() const { return list_; }

 private:
  RuleList list_;
  RuleIndex index_;
};

}  // namespace tolvane
