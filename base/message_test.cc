#include "message.h"

#include <gtest/gtest.h>

#include <string>

#include "text_writer.h"

namespace tolvane {
namespace {

const Message kGreeting = {"%s \x82\xcd %s\n", u8"%s \u306f %s\n"};  // "%s は %s"
const Message kWord = {"\x8c\xea", u8"\u8a9e"};                       // 語

std::string printed(Charset messages, Charset names, std::initializer_list<MessageArg> args) {
  std::string out;
  TextWriter writer;
  writer.attach_string(&out);
  writer.set_charsets(messages, names);
  writer.print(kGreeting, args);
  writer.flush();
  return out;
}

// Every kind of argument in every pairing of the two sets: only what is
// in another set than the messages' changes, and what does not convert is
// escaped, never dropped.
TEST(Message, ArgumentsAreCarriedIntoTheSetOfTheMessages) {
  const Charset s = Charset::shift_jis, u = Charset::utf8;
  const std::string sjis_name = "\x93\xfa.txt";                 // 日.txt as Shift-JIS
  const std::string utf8_name = "\xe6\x97\xa5.txt";             // 日.txt as UTF-8
  const std::string pc98 = "/\x86\xa2/x/";                      // a code CP932 lacks
  const struct {
    Charset messages, names;
    MessageArg first, second;
    std::string out;
  } cases[] = {
      {s, s, MessageArg::name(sjis_name), kWord, sjis_name + " \x82\xcd \x8c\xea\r\n"},
      {u, u, MessageArg::name(utf8_name), kWord, utf8_name + " \xe3\x81\xaf \xe8\xaa\x9e\r\n"},
      // A UTF-8 console while names are in code page 932, and the reverse.
      {u, s, MessageArg::name(sjis_name), "1", utf8_name + " \xe3\x81\xaf 1\r\n"},
      {s, u, MessageArg::name(utf8_name), MessageArg::name("\xe2\x9c\x93"),
       sjis_name + " \x82\xcd <E29C93>\r\n"},
      // Definition text is Shift-JIS whatever the set of names.
      {u, u, MessageArg::shift_jis(pc98), MessageArg::shift_jis("\x80"),
       "/<86A2>/x/ \xe3\x81\xaf <80>\r\n"},
      {s, u, MessageArg::shift_jis(pc98), "No such file", pc98 + " \x82\xcd No such file\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printed(c.messages, c.names, {c.first, c.second}), c.out) << c.out;
  }
}

TEST(Message, AWriterPrintsShiftJisUntilToldOtherwise) {
  std::string out;
  TextWriter writer;
  writer.attach_string(&out);
  writer.print(kWord);
  writer.flush();
  EXPECT_EQ(out, "\x8c\xea");
}

}  // namespace
}  // namespace tolvane
