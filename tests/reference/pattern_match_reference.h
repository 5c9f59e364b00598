// The pattern matcher written plainly, "shortest stretch first" with no
// memory of failures: exponential in the number of "*", kept only as the
// oracle that the bounded matcher is compared with.
#pragma once

#include "patterns.h"

namespace reference {

/// Sets `*matched` to whether the whole NUL-terminated `name` matches the
/// whole compiled, upper-cased pattern component (NUL-terminated; a set's
/// count byte is read as a count even when it is 0). Letters of the name are
/// upper-cased before every comparison, set tests included. Returns the
/// fault like the real matcher for a stray control byte ("in set",
/// "internal"), null otherwise.
tolvane::Fault match_pattern(const char* name, const char* pattern, bool* matched);

/// The same for UTF-8 names: a character is a well-formed UTF-8 sequence or
/// any other single byte; a set compares code points, a byte that begins no
/// character ranking after every code point by its value.
tolvane::Fault match_pattern_utf8(const char* name, const char* pattern, bool* matched);

}  // namespace reference
