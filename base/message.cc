// Carrying message arguments into the character set of the messages.
#include "message.h"

#include "escaped_text.h"

namespace tolvane {

void MessageArg::append_to(std::string* out, Charset messages, Charset names) const {
  // Plain text keeps this value, so it takes the unchanged path below.
  Charset from = messages;
  switch (kind_) {
    // A table text exists in both sets, so its form is picked, not converted, and text_ is not
    // used.
    case Kind::message:
      *out += message_->in(messages);
      return;
    case Kind::as_is:
      break;
    case Kind::name:
      from = names;
      break;
    case Kind::shift_jis:
      from = Charset::shift_jis;
      break;
  }
  if (from == messages) {
    out->append(text_);
  } else if (from == Charset::shift_jis) {
    append_cp932_as_utf8(text_, out);
  } else {
    // Reached only with UTF-8 text among Shift-JIS messages.
    append_utf8_as_cp932(text_, out);
  }
}

}  // namespace tolvane
