// A message in both forms a program writes it in, and the arguments that
// fill its "%s" places, each with the character set it comes in.
#pragma once

#include <string>
#include <string_view>

#include "charset.h"

namespace tolvane {

/// One text of a program's message table (messages.inc): the Shift-JIS bytes
/// as specified, and the same text in UTF-8.
struct Message {
  const char* shift_jis;
  const char* utf8;

  /// The form written where messages are in `charset`.
  const char* in(Charset charset) const { return charset == Charset::utf8 ? utf8 : shift_jis; }
};

/// The text for one "%s" of a message. Plain text (numbers, the C library's
/// texts for errors, ASCII) is written as it is; the other kinds are carried
/// into the character set of the messages as they are written.
class MessageArg {
 public:
  enum class Kind {
    as_is,      // the same bytes in every set
    name,       // a file name or command-line argument, in the set of names
    shift_jis,  // the user's Shift-JIS text: definition lines and rules
    message,    // another text of the message table
  };

  MessageArg(std::string_view text) : kind_(Kind::as_is), text_(text) {}
  MessageArg(const char* text) : kind_(Kind::as_is), text_(text) {}
  MessageArg(const std::string& text) : kind_(Kind::as_is), text_(text) {}
  MessageArg(const Message& message) : kind_(Kind::message), message_(&message) {}

  static MessageArg name(std::string_view text) { return {Kind::name, text}; }
  static MessageArg shift_jis(std::string_view text) { return {Kind::shift_jis, text}; }

  /// Appends the text as written among messages in `messages`, names being
  /// in `names`: converted where the two sets differ (CP932 decoded, or
  /// encoded, with escapes for what does not convert), else unchanged.
  void append_to(std::string* out, Charset messages, Charset names) const;

 private:
  MessageArg(Kind kind, std::string_view text) : kind_(kind), text_(text) {}

  Kind kind_;
  std::string_view text_;
  const Message* message_ = nullptr;
};

}  // namespace tolvane
