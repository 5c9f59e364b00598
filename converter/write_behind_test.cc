// Output blocks written behind the converting thread: the same bytes, in the
// same order, as a writer that writes them itself, and its failures kept.
#include "write_behind.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "files.h"
#include "platform/file_system.h"
#include "text_writer.h"

namespace tolvane {
namespace {

// Drives a writer through each way in: text and messages, reservations, and
// DOS text runs both small and larger than a block (those are written from
// where they stand, so they must wait for the blocks before them).
void write_mixed_text(TextWriter& out, int round) {
  std::string line = "line " + std::to_string(round) + std::string(round % 700, 'x') + "\n";
  out.write_text(line);
  uint8_t* p = out.reserve(64);
  p[0] = 'r';
  p[1] = '\n';
  out.commit_text(p + 2);
  if (round % 97 == 0) {
    std::string dos(round % 2 == 0 ? 300 * 1024 : 100, static_cast<char>('a' + round % 26));
    dos += "\r\n";
    out.write_dos_text(dos.data(), dos.size());
  }
  if (round % 331 == 0) out.print("%s said %s\n", {"it", std::to_string(round)});
}

TEST(WriteBehind, WritesEveryBlockInOrderAndFlushWaitsForThem) {
  test_support::TempDir dir;
  std::string path = dir / "out.txt";
  platform::FileHandle file = platform::create_for_writing(path.c_str(), 0644,
                                                           platform::KeptBits::permission_bits);
  ASSERT_NE(file, platform::kNoFile);
  auto behind = WriteBehind::start(file);
  ASSERT_TRUE(behind);
  auto out = std::make_unique<TextWriter>();
  auto expected = std::make_unique<TextWriter>();
  std::string want;
  out->attach(file);
  out->write_behind(behind.get());
  expected->attach_string(&want);
  for (int round = 0; round < 6000; ++round) {
    write_mixed_text(*out, round);
    write_mixed_text(*expected, round);
    if (round == 2500) {
      // Everything written so far is in the file once flush() returns.
      ASSERT_TRUE(out->flush());
      expected->flush();
      ASSERT_EQ(test_support::read_file(path), want);
    }
  }
  ASSERT_TRUE(out->flush());
  expected->flush();
  EXPECT_FALSE(out->failed());
  out->attach(platform::kNoFile);  // lets go of behind
  behind.reset();
  ASSERT_TRUE(platform::close_file(file));
  EXPECT_GT(want.size(), 4u * 1024 * 1024);
  EXPECT_TRUE(test_support::read_file(path) == want);
}

TEST(WriteBehind, AFailedWriteIsKeptAndNothingAfterItIsWritten) {
  test_support::TempDir dir;
  std::string path = dir / "out.txt";
  test_support::write_file(path, "");
  // A handle open for reading refuses every write.
  platform::FileHandle file = platform::open_for_reading(path.c_str());
  ASSERT_NE(file, platform::kNoFile);
  auto behind = WriteBehind::start(file);
  ASSERT_TRUE(behind);
  auto out = std::make_unique<TextWriter>();
  out->attach(file);
  out->write_behind(behind.get());
  for (int round = 0; round < 3000; ++round) write_mixed_text(*out, round);
  // Seen by the writer one block late at most, by flush() at the latest.
  EXPECT_FALSE(out->flush());
  EXPECT_TRUE(out->failed());
  EXPECT_NE(out->error(), 0);
  int error = out->error();
  out->write_text("more\n");
  EXPECT_FALSE(out->flush());
  EXPECT_EQ(out->error(), error);
  out->attach(platform::kNoFile);
  behind.reset();
  platform::close_file(file);
  EXPECT_EQ(test_support::read_file(path), "");
}

}  // namespace
}  // namespace tolvane
