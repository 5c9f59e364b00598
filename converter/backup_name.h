// The name a file's previous contents are kept under while it is rewritten.
#pragma once

#include <string>
#include <string_view>

#include "charset.h"

namespace tolvane {

/// The name with everything from the last "." of its last path component
/// replaced by ".bak", or ".bak" appended when that component has no ".":
/// doc.txt gives doc.bak, a.b.c gives a.b.bak, dir.x/readme gives
/// dir.x/readme.bak. A 0x5C that is the second byte of a double-byte
/// character is part of that character, not a separator; under UTF-8 names
/// every "/" and "\\" byte is one.
std::string backup_name(std::string_view name, Charset charset = Charset::shift_jis);

/// Where the last path component of the name begins: just behind its last
/// separator, or 0. Characters are walked as in backup_name().
size_t last_component_start(std::string_view name, Charset charset = Charset::shift_jis);

/// True when the name already carries the ".bak" extension, in any case.
bool has_backup_extension(std::string_view name, Charset charset = Charset::shift_jis);

}  // namespace tolvane
