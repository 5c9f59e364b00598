/*
 * Expands messages.inc into a table, so that a message added there is checked with no change here.
 */
#include "messages.h"

#include <gtest/gtest.h>

#include <string>

#include "system_cp932.h"

namespace tolvane {
namespace {

struct Entry {
  const char* name;
  std::string bytes;
  const char* readable;
};

// sizeof less one drops the closing zero but keeps a zero byte inside the text.
const Entry kTable[] = {
#define MESSAGE(name, bytes, readable) {#name, std::string(bytes, sizeof(bytes) - 1), readable},
#include "messages.inc"
#undef MESSAGE
};

TEST(Messages, EveryMessageDecodesToItsReadableText) {
  for (const Entry& e : kTable) {
    EXPECT_EQ(test_support::decode_cp932(e.bytes), e.readable) << e.name;
  }
}

TEST(Messages, BannerFramesItsDescriptionWith71Dashes) {
  std::string body = msg::banner_body.shift_jis;
  std::string dashes(71, '-');
  // 72 is 71 dashes and their line feed.
  EXPECT_EQ(body.substr(0, 72), dashes + "\n");
  EXPECT_EQ(body.substr(body.size() - 72), dashes + "\n");
}

}  // namespace
}  // namespace tolvane
