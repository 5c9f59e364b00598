// The installer's message table decodes, entry by entry, to its readable text.
#include "messages.h"

#include <gtest/gtest.h>

#include <string>

#include "system_cp932.h"

namespace tolvinst {
namespace {

struct Entry {
  const char* name;
  std::string bytes;
  const char* readable;
};

const Entry kTable[] = {
#define MESSAGE(name, bytes, readable) {#name, std::string(bytes, sizeof(bytes) - 1), readable},
#include "messages.inc"
#undef MESSAGE
};

TEST(InstallerMessages, EveryMessageDecodesToItsReadableText) {
  for (const Entry& e : kTable) {
    EXPECT_EQ(test_support::decode_cp932(e.bytes), e.readable) << e.name;
  }
}

}  // namespace
}  // namespace tolvinst
