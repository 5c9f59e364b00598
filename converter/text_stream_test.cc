#include "text_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tolvane {
namespace {

std::vector<std::string> pieces_of(const std::string& data) {
  auto reader = std::make_unique<TextReader>();
  reader->attach_bytes(data.data(), data.size());
  std::vector<std::string> pieces;
  uint8_t* p;
  size_t n;
  while (reader->next_piece(&p, &n)) pieces.emplace_back(reinterpret_cast<char*>(p), n);
  EXPECT_FALSE(reader->failed());
  return pieces;
}

// The stream as a DOS text-mode read delivers it, cut as a line read of at
// most 1023 bytes cuts it: the slow, obvious form of what the reader does.
std::vector<std::string> reference_pieces(const std::string& data) {
  std::string text;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\x1a') break;
    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') continue;
    text += data[i];
  }
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    piece += c;
    if (c == '\n' || piece.size() == kMaxPiece) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

TEST(TextReader, DropsCarriageReturnsOnlyBeforeLineFeeds) {
  EXPECT_EQ(pieces_of("a\r\nb\rc\r\r\nd\r"),
            (std::vector<std::string>{"a\n", "b\rc\r\n", "d\r"}));
  EXPECT_EQ(pieces_of(""), std::vector<std::string>{});
  EXPECT_EQ(pieces_of(std::string("x\0y\n", 4)), std::vector<std::string>{std::string("x\0y\n", 4)});
}

TEST(TextReader, CtrlZEndsTheInput) {
  EXPECT_EQ(pieces_of("ab\ncd\x1a" "ef\n"), (std::vector<std::string>{"ab\n", "cd"}));
  EXPECT_EQ(pieces_of("\x1a" "ab\n"), std::vector<std::string>{});
}

TEST(TextReader, CutsLongLinesAt1023Bytes) {
  std::vector<std::string> p = pieces_of(std::string(2999, 'x') + "\n");
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].size(), 1023u);
  EXPECT_EQ(p[1].size(), 1023u);
  EXPECT_EQ(p[2], std::string(953, 'x') + "\n");
  // A CR LF that ends exactly at the limit shrinks to a line feed that fits.
  EXPECT_EQ(pieces_of(std::string(1022, 'x') + "\r\n"),
            std::vector<std::string>{std::string(1022, 'x') + "\n"});
  EXPECT_EQ(pieces_of(std::string(1023, 'x') + "\r\n"),
            (std::vector<std::string>{std::string(1023, 'x'), "\n"}));
  EXPECT_EQ(pieces_of(std::string(1023, 'x') + "\n"),
            (std::vector<std::string>{std::string(1023, 'x'), "\n"}));
}

TEST(TextReader, AgreesWithAPlainReadingOnRandomStreams) {
  std::mt19937 random(20261220);
  const char alphabet[] = {'a', '\r', '\n', '\x1a', '\x82'};
  for (int round = 0; round < 40; ++round) {
    std::string data;
    size_t size = random() % 300000;
    while (data.size() < size) {
      // Mostly ordinary lines, now and then a very long one.
      size_t line = random() % 8 == 0 ? random() % 3000 : random() % 80;
      data.append(line, 'a');
      int end = random() % 100;
      data += end < 60 ? "\n" : end < 90 ? "\r\n" : std::string(1, alphabet[random() % 4]);
    }
    if (round % 4 != 0) {
      // Keep Ctrl-Z out of most rounds, so the refills are exercised to the end.
      for (char& c : data) if (c == '\x1a') c = 'z';
    }
    ASSERT_EQ(pieces_of(data), reference_pieces(data)) << "round " << round;
  }
}

// Bytes in memory need no copy: all of them are whole pieces, handed out
// where they stand, up to a Ctrl-Z unless they were cut at one already.
TEST(TextReader, HandsOutBytesInMemoryWhereTheyStand) {
  const std::string data = "ab\r\ncd\x1a" "ef\n";
  auto reader = std::make_unique<TextReader>();
  for (bool checked : {false, true}) {
    if (checked) {
      reader->attach_checked_bytes(data.data(), data.size());
    } else {
      reader->attach_bytes(data.data(), data.size());
    }
    const uint8_t* p;
    size_t n;
    ASSERT_TRUE(reader->next_pieces(&p, &n));
    EXPECT_EQ(p, reinterpret_cast<const uint8_t*>(data.data()));
    EXPECT_EQ(n, checked ? data.size() : 6u);
    EXPECT_FALSE(reader->next_pieces(&p, &n));
    EXPECT_FALSE(reader->failed());
  }
  reader->attach_bytes(nullptr, 0);
  const uint8_t* p;
  size_t n;
  EXPECT_FALSE(reader->next_pieces(&p, &n));
}

TEST(TextWriter, SendsEveryLineFeedAsCrLf) {
  std::string target;
  auto w = std::make_unique<TextWriter>();
  w->attach_string(&target);
  w->write_text("a\nb\n\n");
  uint8_t* p = w->reserve(4);
  p[0] = '\n';
  p[1] = 'x';
  p[2] = '\n';
  w->commit_text(p + 3);
  w->print("%s: %s\n", {"name", "100%s"});
  w->print("no args %s\n");
  ASSERT_TRUE(w->flush());
  EXPECT_EQ(target, "a\r\nb\r\n\r\n\r\nx\r\nname: 100%s\r\nno args %s\r\n");
}

// Text already in DOS form goes out as it is; a large run of it in one
// piece behind what was buffered.
TEST(TextWriter, WritesDosTextAsItStandsInOrder) {
  struct Collect : ByteSink {
    bool write(const uint8_t* data, size_t size) override {
      writes.emplace_back(reinterpret_cast<const char*>(data), size);
      return true;
    }
    std::vector<std::string> writes;
  } sink;
  const std::string large(300 * 1024, 'x');
  // A quarter of a block goes out alone only when nothing waits before it.
  const std::string quarter(70 * 1024, 'q');
  auto w = std::make_unique<TextWriter>();
  w->attach_sink(&sink);
  w->write_text("a\n");
  w->write_dos_text("b\r\n", 3);
  w->write_dos_text(large.data(), large.size());
  w->write_dos_text("c\r\n", 3);
  w->write_dos_text(quarter.data(), quarter.size());
  ASSERT_TRUE(w->flush());
  w->write_dos_text(quarter.data(), quarter.size());
  w->write_dos_text("d\r\n", 3);
  ASSERT_TRUE(w->flush());
  std::vector<std::string> expected{"a\r\nb\r\n", large, "c\r\n" + quarter, quarter, "d\r\n"};
  EXPECT_EQ(sink.writes, expected);
}

// Text written into memory where it stands comes out as a string gets it,
// across the many buffers' worth that make the memory grow, and the next
// text written into the same memory starts afresh in the room kept.
TEST(TextWriter, WritesIntoMemoryAsIntoAString) {
  auto w = std::make_unique<TextWriter>();
  MemoryText memory;
  std::string expected;
  w->attach_string(&expected);
  auto write_all = [&w] {
    for (int i = 0; i < 30000; ++i) {
      w->write_text(std::to_string(i) + std::string(i % 61, 'a' + i % 26) + "\n");
      if (i % 1000 == 0) {
        // Straight into the buffer, as the conversion writes.
        uint8_t* at = w->reserve_dos_text(5);
        std::memcpy(at, "<>\r\n", 4);
        w->commit_dos_text(at + 4);
      }
    }
  };
  write_all();
  ASSERT_TRUE(w->flush());
  ASSERT_GT(expected.size(), 3 * TextWriter::kBufferSize);

  w->attach_memory(&memory);
  write_all();
  ASSERT_TRUE(w->flush());
  ASSERT_EQ(memory.size(), expected.size());
  EXPECT_TRUE(std::memcmp(memory.data(), expected.data(), expected.size()) == 0);

  size_t room = memory.capacity();
  memory.clear();
  w->attach_memory(&memory);
  w->write_text("x\n");
  ASSERT_TRUE(w->flush());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.data()), memory.size()), "x\r\n");
  EXPECT_EQ(memory.capacity(), room);
}

TEST(TextWriter, KeepsLargeOutputInOrder) {
  std::string target, expected;
  auto w = std::make_unique<TextWriter>();
  w->attach_string(&target);
  for (int i = 0; i < 20000; ++i) {
    std::string line = std::to_string(i) + std::string(i % 50, '.') + "\n";
    w->write_text(line);
    line.insert(line.size() - 1, "\r");
    expected += line;
  }
  w->flush();
  EXPECT_EQ(target, expected);
}

}  // namespace
}  // namespace tolvane
