// UTF-8 text, run for real: --from=utf-8 where the Shift-JIS equation says
// nothing, --to=utf-8 and --to=sjis with what they cannot write, the line
// ends of --eol, and the guard that keeps UTF-8 from being converted as
// Shift-JIS.
#include <string>

#include "cli_helpers.h"
#include "cp932.h"
#include "sjis_chars.h"
#include "utf8.h"

namespace cli {
namespace {

// UTF-8 forms of the characters the cases use, as escapes.
const std::string kA8 = "\xe3\x82\xa2";          // ア
const std::string kKa8 = "\xe3\x82\xab";         // カ
const std::string kGa8 = "\xe3\x82\xac";         // ガ
const std::string kPa8 = "\xe3\x83\x91";         // パ
const std::string kChoon8 = "\xe3\x83\xbc";      // ー
const std::string kKan8 = "\xe6\xbc\xa2";        // 漢
const std::string kNakaguro8 = "\xe3\x83\xbb";   // ・
const std::string kHwKa8 = "\xef\xbd\xb6";       // half-width ka
const std::string kHwHa8 = "\xef\xbe\x8a";       // half-width ha
const std::string kHwDaku8 = "\xef\xbe\x9e";     // half-width voiced mark
const std::string kHwHandaku8 = "\xef\xbe\x9f";  // half-width semi-voiced mark
const std::string kFullA8 = "\xef\xbc\xa1";      // Ａ
const std::string kEAcute = "\xc3\xa9";          // e with acute, not in CP932
const std::string kEmoji = "\xf0\x9f\x98\x80";
const std::string kBom = "\xef\xbb\xbf";
const std::string kWaveDash = "\xe3\x80\x9c";    // U+301C, not in CP932's image
const std::string kFullTilde = "\xef\xbd\x9e";   // U+FF5E, CP932's 0x8160
const std::string kMinusSign = "\xe2\x88\x92";   // U+2212, not in CP932's image
const std::string kFullMinus8 = "\xef\xbc\x8d";  // U+FF0D, CP932's 0x817C
const std::string kFffd = "\xef\xbf\xbd";

const std::string kFixtures = test_support::built_path(TOLVANE_SOURCE_DIR "/tests/fixtures/");
const std::string kDelivered = test_support::built_path(TOLVANE_SOURCE_DIR "/tolvane.def");

class Utf8TextCli : public CliTest {
 protected:
  // An empty definition file unless a test writes its own; the bytes that
  // are compared do not depend on the locale.
  void SetUp() override { write("tolvane.def", ""); }
  test_support::RunResult run_c(const std::vector<std::string>& args, const std::string& input = "") {
    test_support::RunOptions o;
    o.env = {{"LC_ALL", "C"}};
    o.input = input;
    return run(args, o);
  }
  // Converts `input` as standard input with `args` before the lone "-".
  test_support::RunResult filter(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> all;
    all.reserve(args.size() + 1);
    all.insert(all.end(), args.begin(), args.end());
    all.emplace_back("-");
    return run_c(all, input);
  }
};

// What the Shift-JIS conversion cannot show: characters outside CP932, bytes
// that are no UTF-8, lines longer than a piece.
TEST_F(Utf8TextCli, FromUtf8KeepsWhatCp932LacksAndCountsItAsAnyOtherByte) {
  std::string unit = kHwKa8 + kHwDaku8 + "1,";  // ｶﾞ1, : ガ 1, and two spaces before the next ガ
  std::string long_line;
  std::string long_expected = kGa8 + " 1, ";
  while (long_line.size() < 100 * 1024) long_line += unit;
  for (size_t n = long_line.size() / unit.size(); n > 1; --n) long_expected += " " + kGa8 + " 1, ";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"A" + kEAcute + kKan8 + "\n", "A" + kEAcute + kKan8 + "\n"},   // no space next to it
      {kKan8 + kEmoji + "1\n", kKan8 + kEmoji + "1\n"},
      {kKa8 + kEmoji + "-\n", kKa8 + kEmoji + "-\n"},                  // nor a repair across it
      {"A" + kKan8 + kEAcute + "\n", "A " + kKan8 + kEAcute + "\n"},
      {kBom + kFullA8 + kKan8 + "\n", kBom + "A " + kKan8 + "\n"},
      {"1" + kWaveDash + "2\n", "1" + kWaveDash + "2\n"},
      {"1" + kFullTilde + "2\n", "1 " + kFullTilde + " 2\n"},
      {kKa8 + kMinusSign + "\n", kKa8 + kMinusSign + "\n"},
      {kKa8 + kFullMinus8 + "\n", kKa8 + kChoon8 + "\n"},
      {"A\x82\xa0" "B\xff\n", "A\x82\xa0" "B\xff\n"},                // ill-formed, byte for byte
      {kKa8 + "\xe3\x82" "A\xe3", kKa8 + "\xe3\x82" "A\xe3"},         // cut-off sequences
      {"\xed\xa0\x80" "x\xc0\xaf", "\xed\xa0\x80" "x\xc0\xaf"},        // a surrogate, an overlong
      {kHwKa8 + kHwDaku8 + kHwHa8 + kHwHandaku8 + "\n", kGa8 + kPa8 + "\n"},
      {long_line + "\n", long_expected + "\n"},
      {std::string(2000, 'a') + kKa8 + "-" + std::string(2000, 'b') + "\n",  // no cut, no lost repair
       std::string(2000, 'a') + " " + kKa8 + kChoon8 + " " + std::string(2000, 'b') + "\n"},
  };
  for (const auto& c : cases) {
    auto r = filter({"--from=utf-8"}, c.in);
    EXPECT_EQ(r.status, 0) << c.in.substr(0, 40);
    EXPECT_EQ(r.err, "") << c.in.substr(0, 40);
    EXPECT_EQ(r.out, c.out) << c.in.substr(0, 40);
  }
}

TEST_F(Utf8TextCli, ARuleWorksOnTheCharacterItNamesInUtf8Too) {
  write("tolvane.def", "/" + sjis::kNakaguro + "//\n/" + sjis::kIdeoSpace + "/ /\n");
  auto r = filter({"--from=utf-8"}, "A" + kNakaguro8 + "B\xe3\x80\x80" "C\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "AB C\n");
}

TEST_F(Utf8TextCli, LineEndsAsEachEolSays) {
  const std::string mixed8 = "a\r\n" + kKa8 + "\nc\rd\r\n";
  const std::string mixed = "a\r\n" + sjis::kKa + "\nc\rd\r\n";
  const struct {
    std::vector<std::string> args;
    std::string in;
    std::string out;
  } cases[] = {
      {{"--from=utf-8"}, mixed8, "a\r\n" + kKa8 + "\ncd\r\n"},  // keep, UTF-8's default
      {{"--from=utf-8", "--eol=keep"}, mixed8, "a\r\n" + kKa8 + "\ncd\r\n"},
      {{"--from=utf-8", "--eol=crlf"}, mixed8, "a\r\n" + kKa8 + "\r\ncd\r\n"},
      {{"--from=utf-8", "--eol=lf"}, mixed8, "a\n" + kKa8 + "\ncd\n"},
      {{"--from=utf-8", "--to=sjis"}, mixed8, "a\r\n" + sjis::kKa + "\r\ncd\r\n"},  // Shift-JIS: crlf
      {{"--from=utf-8", "--to=sjis", "--eol=keep"}, mixed8, "a\r\n" + sjis::kKa + "\ncd\r\n"},
      {{"--to=utf-8"}, mixed, "a\r\n" + kKa8 + "\ncd\r\n"},
      {{"--to=utf-8", "--eol=lf"}, mixed, "a\n" + kKa8 + "\ncd\n"},
      {{"--eol=lf"}, mixed, "a\n" + sjis::kKa + "\ncd\n"},
      {{"--eol=keep"}, mixed, "a\r\n" + sjis::kKa + "\ncd\r\n"},
      {{"--eol=crlf"}, mixed, "a\r\n" + sjis::kKa + "\r\ncd\r\n"},
      {{"--from=sjis"}, mixed, "a\r\n" + sjis::kKa + "\r\ncd\r\n"},
  };
  for (const auto& c : cases) {
    auto r = filter(c.args, c.in);
    EXPECT_EQ(r.status, 0) << c.args.back();
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args.back();
  }
}

TEST_F(Utf8TextCli, BadValuesAreUnknownOptions) {
  for (std::string arg : {"--to=latin-1", "--from=", "--eol=cr", "--to", "--colour=yes"}) {
    auto r = run_c({arg, "-"});
    EXPECT_EQ(r.status, 1) << arg;
    EXPECT_EQ(r.err, dos("unknown option (" + arg + ")\n") + usage(tolvane_exe())) << arg;
  }
}

// The UTF-8 form of Shift-JIS text, each code that CP932 lacks as U+FFFD.
std::string utf8_of(const std::string& sjis, unsigned long* replaced) {
  std::string out;
  for (size_t i = 0; i < sjis.size();) {
    uint8_t b = static_cast<uint8_t>(sjis[i]);
    uint32_t c;
    if (tolvane::cp932::is_double_lead(b) && i + 1 < sjis.size()) {
      c = tolvane::cp932::decode_double(b, static_cast<uint8_t>(sjis[i + 1]));
      i += 2;
    } else {
      c = tolvane::cp932::decode_single(b);
      i += 1;
    }
    if (c == tolvane::cp932::kNoChar) {
      c = 0xFFFD;
      ++*replaced;
    }
    uint8_t bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), tolvane::utf8::encode(c, bytes));
  }
  return out;
}

// The report of `count` replaced bytes, the first as `text` has it.
std::string replaced_report(const std::string& name, unsigned long count, const std::string& text) {
  size_t first = text.find(kFffd);
  size_t line_start = text.rfind('\n', first);
  line_start = line_start == std::string::npos ? 0 : line_start + 1;
  size_t line = 1;
  for (size_t i = 0; i < first; ++i) line += text[i] == '\n';
  return dos(fmt(tolvane::msg::undecodable_written.shift_jis,
                 {name, std::to_string(count), std::to_string(line),
                  std::to_string(first - line_start)}));
}

TEST_F(Utf8TextCli, ToUtf8WritesThePc98MemoWithWhatCp932CannotDecodeReported) {
  const std::string memo = test_support::read_file(kFixtures + "pc98_memo.txt");
  const std::string converted = test_support::read_file(kFixtures + "pc98_memo.expected.txt");
  ASSERT_FALSE(memo.empty());
  write("memo.txt", memo);

  // With the delivered rules only the two half-width quotes of uncertain
  // identity are left; they are checked against the system's table apart.
  unsigned long count = 0;
  std::string expected = utf8_of(converted, &count);
  EXPECT_GT(count, 0u);
  auto r = run_c({"-s", "-t" + kDelivered, "--to=utf-8", "memo.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, expected);
  // The -t line stays out of the converted text.
  EXPECT_EQ(r.err, dos(fmt(tolvane::msg::definition_change_from.shift_jis, {"tolvane.def"}) +
                       fmt(tolvane::msg::definition_change_to.shift_jis, {kDelivered})) +
                       replaced_report("memo.txt", count, expected));

  // Without rules every PC-98 code stays and is replaced.
  unsigned long plain_count = 0;
  auto plain = run_c({"-s", "memo.txt"});
  std::string plain_expected = utf8_of(plain.out, &plain_count);
  EXPECT_GT(plain_count, count);
  r = run_c({"-s", "--to=utf-8", "memo.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, plain_expected);
  EXPECT_EQ(r.err, replaced_report("memo.txt", plain_count, plain_expected));

  // In place the backup keeps the original.
  r = run_c({"--to=utf-8", "memo.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read("memo.bak"), memo);
  EXPECT_EQ(read("memo.txt"), plain_expected);
}

TEST_F(Utf8TextCli, ToUtf8CountsOddBytesOneByOneAndStopsAtCtrlZ) {
  // 0x80 and 0xFD are one byte each; a lead byte before a byte that cannot
  // follow it is one; a code that CP932 lacks is one.
  auto r = filter({"--to=utf-8"}, "a\x80" "b\xfd\n" + sjis::kKa + "\x81\n\x85\x40\x1a" "\x82\xa0");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "a" + kFffd + "b" + kFffd + "\n" + kKa8 + kFffd + "\n" + kFffd);
  EXPECT_EQ(r.err, dos(fmt(tolvane::msg::undecodable_written.shift_jis, {"-", "4", "1", "1"})));

  r = filter({"--to=utf-8"}, "A" + sjis::kKan + "\r\n\x1a" "\x81");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "A " + kKan8 + "\r\n");
}

TEST_F(Utf8TextCli, ToSjisWritesGetaForWhatCp932Lacks) {
  auto r = filter({"--from=utf-8", "--to=sjis"},
                  kA8 + "\n" + "x" + kEmoji + kEAcute + "\xff" + kKan8 + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, sjis::kA + "\r\nx\x81\xac\x81\xac\x81\xac" + sjis::kKan + "\r\n");
  EXPECT_EQ(r.err, dos(fmt(tolvane::msg::unencodable_written.shift_jis, {"-", "3", "2", "1"})));
}

TEST_F(Utf8TextCli, InPlaceFromUtf8RewritesInUtf8AndKeepsTheBackup) {
  const std::string before = kHwKa8 + kHwDaku8 + kFullA8 + "\n";
  write("doc.txt", before);
  auto r = run_c({"--from=utf-8", "doc.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, dos(fmt(tolvane::msg::now_converting.shift_jis, {"doc.txt"})));
  EXPECT_EQ(read("doc.txt"), kGa8 + " A\n");
  EXPECT_EQ(read("doc.bak"), before);
}

TEST_F(Utf8TextCli, TheGuardKeepsUtf8FromBeingConvertedAsShiftJis) {
  const std::string utf8 = "A" + kA8 + "\n";
  const std::string refused = dos(fmt(tolvane::msg::utf8_refused.shift_jis, {"doc.txt"}));
  write("doc.txt", utf8);

  auto r = run_c({"doc.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, refused);
  EXPECT_EQ(read("doc.txt"), utf8);
  EXPECT_FALSE(exists("doc.bak"));

  r = run_c({"-s", "doc.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, refused);

  r = run_c({"--to=utf-8", "-s", "doc.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, refused);

  r = filter({}, utf8);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, dos(fmt(tolvane::msg::utf8_refused.shift_jis, {"-"})));

  // Asked for, the bytes are converted as Shift-JIS, as they always were:
  // e3 82 is one character, a2 the half-width 「.
  r = run_c({"--from=sjis", "doc.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read("doc.txt"), "A \xe3\x82\x81\x75\r\n");
  EXPECT_EQ(read("doc.bak"), utf8);
}

TEST_F(Utf8TextCli, TheGuardLetsShiftJisThroughThatOnlyLooksLikeTwoByteUtf8) {
  // ﾃｽﾃｽ is c3 bd c3 bd: well-formed UTF-8, but of two-byte characters only.
  write("kana.txt", "\xc3\xbd\xc3\xbd\n");
  auto r = run_c({"-s", "kana.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, sjis::kTe + sjis::kSu + sjis::kTe + sjis::kSu + "\r\n");
  // And ordinary Shift-JIS is never well-formed UTF-8.
  write("doc.txt", "A" + sjis::kKan + sjis::kA + "\n");
  r = run_c({"doc.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read("doc.txt"), "A " + sjis::kKan + sjis::kA + "\r\n");
}

}  // namespace
}  // namespace cli
