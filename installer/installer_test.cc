// The backup name of the converter's image, on either platform's image name.
#include "installer.h"

#include <gtest/gtest.h>

namespace tolvinst {
namespace {

TEST(BackupName, ReplacesTheExtensionOrAppendsOne) {
  EXPECT_EQ(backup_name("tolvane"), "tolvane.bak");
  EXPECT_EQ(backup_name("tolvane.exe"), "tolvane.bak");
  EXPECT_EQ(backup_name("a.b.c"), "a.b.bak");
}

}  // namespace
}  // namespace tolvinst
