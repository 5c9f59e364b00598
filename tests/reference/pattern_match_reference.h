// The pattern matcher written plainly, "shortest stretch first" with no
// memory of failures: exponential in the number of "*", kept only as the
// oracle that the bounded matcher is compared with.
#pragma once

namespace reference {

/// True when the whole NUL-terminated `name` matches the whole compiled,
/// upper-cased pattern component (NUL-terminated; a set's count byte is read
/// as a count even when it is 0). Letters of the name are upper-cased before
/// every comparison, set tests included. Ends the program like the real
/// matcher on a stray control byte ("in set", "internal").
bool match_pattern(const char* name, const char* pattern);

}  // namespace reference
