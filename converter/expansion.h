// File arguments to file names: brace groups, then wildcards resolved
// against the file system one path component at a time.
#pragma once

#include "charset.h"

namespace tolvane {

/// Expands one file argument into the names it stands for, in the order they
/// are found (brace alternatives as written, entries as directories list
/// them, nothing sorted, duplicates kept): a null-terminated array of
/// separately allocated NUL-terminated names, possibly empty. Names use the
/// platform's separator. Every error ends the program through fatal_error().
/// Release the list with free_expansion(). `charset` is the set of file
/// names: it says what a character is in the argument and in the names.
char** expand_argument(const char* argument, Charset charset = Charset::shift_jis);

/// Expands every argument of the null-terminated `arguments` into one list,
/// in argument order, as expand_argument() does for one.
char** expand_arguments(const char* const* arguments, Charset charset = Charset::shift_jis);

/// Releases a list from expand_argument(): every name, then the array.
void free_expansion(char** names);

/// Brace expansion alone: the words one argument yields, in order, as a list
/// like expand_argument()'s (release it with free_expansion()). Ends the
/// program on an argument of 512 bytes or more or an unmatched brace.
char** brace_words(const char* argument, Charset charset = Charset::shift_jis);

/// Releases what an expansion left behind when a fatal-error handler (see
/// set_fatal_handler) took it over in the middle; a no-op otherwise.
void abandon_expansion();

}  // namespace tolvane
