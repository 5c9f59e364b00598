// The converter on a system whose character set is UTF-8 (LC_ALL=C.UTF-8):
// names are UTF-8 characters, messages are written in UTF-8, and the user's
// Shift-JIS text inside them is decoded, with escapes for what CP932 lacks.
// The converted text itself is the same bytes as under any locale.
#include <algorithm>
#include <string>
#include <vector>

#include "cli_helpers.h"
#include "sjis_chars.h"
#include "utf8_check.h"

namespace cli {
namespace {

using tolvane::Charset;
namespace msg = tolvane::msg;

// UTF-8 names as file managers write them. The last byte of 語 is 0x9E, and
// every byte of 億 (e5 84 84) is a Shift-JIS lead byte: read as Shift-JIS,
// either takes the "." behind it into a pair.
const std::string kNihongo = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // 日本語
const std::string kHyou = "\xe8\xa1\xa8";                             // 表
const std::string kSoftware = "\xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88";  // ソフト
const std::string kOku = "\xe5\x84\x84";                              // 億
const std::string kTsukiKi = "\xe6\x9c\x88\xe8\xa8\x98";              // 月記
const std::string kMemo = "Memo";

bool is_utf8(const std::string& text) { return test_support::is_well_formed_utf8(text); }

test_support::RunOptions utf8_locale(test_support::RunOptions o = {}) {
  o.env.push_back({"LC_ALL", "C.UTF-8"});
  return o;
}

std::string u(const tolvane::Message& m, std::initializer_list<std::string> args = {}) {
  return dos(fmt(m.utf8, args));
}

class Utf8System : public CliTest {
 protected:
  void SetUp() override {
    SKIP_ON_WINDOWS("the tests run under code page 932 there");
    write("tolvane.def", "");
  }
  test_support::RunResult run_utf8(const std::vector<std::string>& args,
                                   test_support::RunOptions o = {}) {
    return run(args, utf8_locale(std::move(o)));
  }
};

// Each pattern in a directory of its own holding the same files: which files
// are converted in place, their backup names, and the progress lines.
TEST_F(Utf8System, NamesArePatternsOfUtf8Characters) {
  const std::vector<std::string> all = {kNihongo + ".txt", kHyou + ".txt",  kSoftware + ".TXT",
                                        kOku + ".txt",     kTsukiKi + ".txt", kMemo + ".Txt",
                                        "ab.txt"};
  const struct {
    std::string pattern;
    std::vector<std::string> converted;
  } cases[] = {
      {"*.txt", all},
      {"?.txt", {kHyou + ".txt", kOku + ".txt"}},  // "?" is one three-byte character
      {"??.txt", {kTsukiKi + ".txt", "ab.txt"}},
      {"[\xe6\x97\xa5\xe6\x9c\x88]*.txt", {kNihongo + ".txt", kTsukiKi + ".txt"}},  // [日月]*.txt
      {"[^\xe6\x97\xa5]*.TXT", {kHyou + ".txt", kSoftware + ".TXT", kOku + ".txt",
                                kTsukiKi + ".txt", kMemo + ".Txt", "ab.txt"}},
      {"\xe3\x82\xbd*.txt", {kSoftware + ".TXT"}},  // ソ*.txt: letters fold, kana do not
      {"m*.TXT", {kMemo + ".Txt"}},
      {kNihongo + ".txt", {kNihongo + ".txt"}},  // no wildcard: the name as typed
      {"{" + kOku + "," + kHyou + "}.txt", {kOku + ".txt", kHyou + ".txt"}},
  };
  int row = 0;
  for (const auto& c : cases) {
    const std::string sub = "row" + std::to_string(row++);
    test_support::make_directory(path(sub));
    test_support::write_file(path(sub + "/tolvane.def"), "");
    for (const std::string& name : all) test_support::write_file(path(sub + "/" + name), "a\n");
    test_support::RunOptions o;
    o.directory = path(sub);
    auto r = run_utf8({c.pattern}, o);
    EXPECT_EQ(r.status, 0) << c.pattern;
    // A pattern hands the names out in listing order, brace words in order.
    bool braces = c.pattern[0] == '{';
    std::vector<std::string> order =
        c.converted.size() > 1 && !braces
            ? test_support::in_listing_order(path(sub), c.converted)
            : c.converted;
    std::string progress;
    for (const std::string& name : order) progress += u(msg::now_converting, {name});
    EXPECT_EQ(r.err, progress) << c.pattern;
    EXPECT_TRUE(is_utf8(r.err)) << c.pattern;
    for (const std::string& name : all) {
      std::string stem = name.substr(0, name.rfind('.'));
      bool converted = std::find(c.converted.begin(), c.converted.end(), name) != c.converted.end();
      EXPECT_EQ(test_support::read_file(path(sub + "/" + name)), converted ? "a\r\n" : "a\n")
          << c.pattern << " " << name;
      EXPECT_EQ(test_support::file_exists(path(sub + "/" + stem + ".bak")), converted)
          << c.pattern << " " << name;
    }
  }
}

TEST_F(Utf8System, BackupNamesTakeTheLastDotOfAUtf8Name) {
  const struct {
    std::string name;
    std::string backup;
  } cases[] = {
      {kNihongo + ".txt", kNihongo + ".bak"},
      {kOku + ".txt", kOku + ".bak"},
      {kSoftware + ".TXT", kSoftware + ".bak"},
      {kHyou + ".tar.gz", kHyou + ".tar.bak"},
      {kNihongo, kNihongo + ".bak"},
  };
  for (const auto& c : cases) {
    write(c.name, "x\n");
    auto r = run_utf8({c.name});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(read(c.backup), "x\n") << c.name;
    EXPECT_EQ(read(c.name), "x\r\n") << c.name;
  }
  // Refused in UTF-8 too: the name is already a backup.
  auto r = run_utf8({kNihongo + ".BAK"});
  EXPECT_EQ(r.err, u(msg::bak_refused, {kNihongo + ".BAK"}));
}

// Message lines of every kind read as the UTF-8 texts of the message table,
// names in them as typed.
TEST_F(Utf8System, MessagesAreTheTablesUtf8Texts) {
  const std::string missing = kNihongo + ".txt";
  const std::string def = kHyou + ".def";
  write(def, "");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{}, 1, banner(Charset::utf8), usage(tolvane_exe(), Charset::utf8)},
      {{"-x"}, 1, banner(Charset::utf8),
       u(msg::unknown_option, {"-x"}) + usage(tolvane_exe(), Charset::utf8)},
      {{"-t", "f"}, 1, banner(Charset::utf8),
       u(msg::bad_t_option) + usage(tolvane_exe(), Charset::utf8)},
      {{"-s", missing}, 1, "", dos(missing + ": No such file or directory\n")},
      {{"-t" + def, "-s", missing}, 1, "",
       u(msg::definition_change_from, {"tolvane.def"}) + u(msg::definition_change_to, {def}) +
           dos(missing + ": No such file or directory\n")},
      {{"-t" + def, missing}, 1,
       u(msg::definition_change_from, {"tolvane.def"}) + u(msg::definition_change_to, {def}) +
           u(msg::definition_start, {def}) + u(msg::definition_end, {def}),
       dos(missing + ": No such file or directory\n")},
      {{"-tnone.def", "x"}, 1,
       u(msg::definition_change_from, {"tolvane.def"}) + u(msg::definition_change_to, {"none.def"}) +
           u(msg::definition_start, {"none.def"}),
       dos("none.def: No such file or directory\n")},
      {{"a{b"}, 1, u(msg::definition_start, {"tolvane.def"}) + u(msg::definition_end, {"tolvane.def"}),
       u(msg::fatal_line, {msg::unmatched_brace.utf8})},
      {{"--help"}, 0,
       banner(Charset::utf8) + usage(tolvane_exe(), Charset::utf8) + u(msg::usage_long_options), ""},
      {{"--version"}, 0, "tolvane 1.10\r\n", ""},
  };
  for (const auto& c : cases) {
    const std::string what = c.args.empty() ? "no arguments" : c.args[0];
    auto r = run_utf8(c.args);
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_TRUE(is_utf8(r.out) && is_utf8(r.err)) << what;
  }
}

// Definition lines come into messages from Shift-JIS: decoded, a code that
// CP932 lacks or a stray byte as an escape, so every line stays UTF-8. The
// rules themselves are the bytes of the file, whatever the locale.
TEST_F(Utf8System, TheRuleEchoAndTheLoadersReportsDecodeTheirShiftJis) {
  write("tolvane.def",
        "/\x86\xa2/-/\n"                     // a PC-98 code: one code, one escape
        "/" + sjis::kIdeoSpace + "//\n"      // deleted
        "/\x82\xa0\x82\xa2/x/\n"             // あい: too long
        "/\x80/x/\n"                         // no lead byte
        "/\x87\x40/(1)/ \x86\xa3\n");        // ①, a comment with a PC-98 code
  write("doc.txt", "\x86\xa2" + sjis::kIdeoSpace + "\x87\x40\n");
  auto r = run_utf8({"doc.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, u(msg::definition_start, {"tolvane.def"}) +
                       fmt(msg::rule_echo.utf8, {"<86A2>", "-"}) +
                       fmt(msg::rule_echo.utf8, {"\xe3\x80\x80", msg::rule_echo_deleted.utf8}) +
                       fmt(msg::rule_echo.utf8, {"\xe2\x91\xa0", "(1)"}) +
                       u(msg::definition_end, {"tolvane.def"}));
  EXPECT_EQ(r.err, u(msg::definition_report,
                     {"tolvane.def", "3", "/\xe3\x81\x82\xe3\x81\x84/x/\n", msg::source_too_long.utf8}) +
                       u(msg::definition_report,
                         {"tolvane.def", "4", "/<80>/x/\n", msg::source_not_double_byte.utf8}) +
                       u(msg::now_converting, {"doc.txt"}));
  EXPECT_TRUE(is_utf8(r.out) && is_utf8(r.err));
  EXPECT_EQ(read("doc.txt"), "-(1)\r\n");  // the text stays Shift-JIS bytes
}

// The locale's character type decides, as setlocale() reads the variables;
// a locale that is not installed is taken by the codeset in its name.
TEST_F(Utf8System, TheLocalesCharacterTypeDecides) {
  const std::string sjis_form = dos(msg::bad_t_option.shift_jis);
  const std::string utf8_form = u(msg::bad_t_option);
  const struct {
    std::vector<std::pair<std::string, std::string>> env;
    bool utf8;
  } cases[] = {
      {{{"LC_ALL", "C.UTF-8"}}, true},
      {{{"LANG", "C.UTF-8"}}, true},
      {{{"LC_CTYPE", "C.utf8"}}, true},
      {{{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, false},
      {{{"LC_ALL", ""}, {"LC_CTYPE", "POSIX"}, {"LANG", "C.UTF-8"}}, false},
      {{{"LC_ALL", "xx_NOWHERE.UTF-8"}}, true},  // not installed: the name says UTF-8
      {{{"LANG", "xx_NOWHERE.utf8@mod"}}, true},
      {{{"LANG", "xx_NOWHERE.SJIS"}}, false},
      {{{"LANG", ""}}, false},
  };
  for (const auto& c : cases) {
    test_support::RunOptions o;
    o.env = c.env;
    auto r = run({"-t", "f"}, o);
    const std::string& form = c.utf8 ? utf8_form : sjis_form;
    EXPECT_EQ(r.err.substr(0, form.size()), form)
        << c.env[0].first << "=" << c.env[0].second;
  }
}

// The C library's texts for errors stay its English ones under a UTF-8
// locale, and the converted text stays the same bytes as under LC_ALL=C.
TEST_F(Utf8System, ConvertedTextIsTheSameUnderEveryLocale) {
  test_support::RunOptions o;
  o.input = "A" + sjis::kKan + ",\xb6\xde-" + sjis::kIdeoSpace + "\x86\xa2\n";
  auto pinned = run({"-"}, o);
  auto utf8 = run_utf8({"-"}, o);
  EXPECT_EQ(utf8.out, pinned.out);
  EXPECT_EQ(utf8.status, 0);
}

}  // namespace
}  // namespace cli
