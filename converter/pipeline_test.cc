/*
 * Runs whole texts through convert_stream in memory and compares the bytes that come out. One
 * helper wires a reader over a string, a freshly built rule index and a writer into another
 * string, so a test is just input and expected output. The first test probes where long lines are
 * divided into pieces; the second repeats one conversion under different wide-compare settings.
 * Those settings outlive a call and convert_stream reads the chosen path when it starts, so a path
 * must be forced before converting and put back afterwards.
 */
#include "pipeline.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rule_index.h"
#include "text_stream.h"
#include "wide_compare.h"

namespace tolvane {
namespace {

std::string convert(const std::string& text) {
  auto reader = std::make_unique<TextReader>();
  auto writer = std::make_unique<TextWriter>();
  auto rules = std::make_unique<RuleIndex>();
  rules->build(nullptr);
  std::vector<uint8_t> work(kPieceWorkSize);
  std::string out;
  reader->attach_bytes(text.data(), text.size());
  writer->attach_string(&out);
  convert_stream(*reader, *writer, *rules, ConverterOptions{}, work.data());
  // convert_stream only commits text to the writer's buffer; without the flush, `out` could lack
  // the end of it.
  writer->flush();
  return out;
}

std::string times(size_t n, const std::string& s) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kKanji = "\x8a\xbf";  // 漢
const std::string kKa = "\x83\x4a";     // カ

// Reported: a line longer than 1023 bytes was cut between the two bytes of a
// character, and the trail byte, read as a half-width katakana, garbled it.
// Now the piece ends before the character instead, which begins the next
// piece (with no space before it: a piece starts afresh).
TEST(Pieces, NeverSplitACharacter) {
  // The space tells whether a cut happened: it appears between "A" and a kanji only within one
  // piece. With 1021 letters the kanji ends at byte 1023 and fits, so a space is expected; with
  // 1022 it would end at 1024, so it opens the next piece without one.
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"lead byte at offset 1021: the character fits", times(1021, "A") + kKanji + "\r\n",
       times(1021, "A") + " " + kKanji + "\r\n"},
      {"lead byte at offset 1022: the piece ends before it", times(1022, "A") + kKanji + "\r\n",
       times(1022, "A") + kKanji + "\r\n"},
      {"lead byte at offset 1023: the limit itself", times(1023, "A") + kKanji + "\r\n",
       times(1023, "A") + kKanji + "\r\n"},
      {"a line of kanji only", times(600, kKanji) + "\r\n", times(600, kKanji) + "\r\n"},
      {"a half-width katakana at offset 1022 is one byte and fits",
       times(1022, "A") + "\xb6" + "B\r\n", times(1022, "A") + " " + kKa + "B\r\n"},
      {"the first byte at the very end of the input stays alone", times(1022, "A") + "\x8a",
       times(1022, "A") + " \x8a"},
      {"a lead byte whose trail is the line feed of a CR LF", times(1022, "A") + "\x8a\r\n",
       times(1022, "A") + "\x8a\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert(c.in), c.out) << c.what;
  }
}

TEST(WidePaths, EachAvailablePathCanBeForcedAndWritesTheSameBytes) {
  // The last two bytes of each line are a half-width katakana and its voicing mark, which gives
  // the merge stage work too.
  std::string text = times(40, "abc, def-ghi " + kKanji + "\x82\xa0\x81\x5b" + kKa + "\xb6\xde\r\n");
  WidePath chosen = chosen_wide_path();
  std::string first;
  for (WidePath path : {WidePath::portable, WidePath::sse2, WidePath::avx2}) {
    if (!wide_path_available(path)) continue;
    force_wide_path(path);
    EXPECT_EQ(chosen_wide_path(), path);
    for (bool blocks : {false, true}) {
      force_block_step(blocks);
      std::string out = convert(text);
      // The first available path, with the block step off, sets the reference for all later runs.
      if (first.empty()) first = out;
      EXPECT_EQ(out, first);
    }
  }
  force_wide_path(chosen);
  force_block_step(true);
  // Keeps the loop from passing emptily: with portable available, at least two outputs were
  // compared.
  EXPECT_TRUE(wide_path_available(WidePath::portable));
}

}  // namespace
}  // namespace tolvane
