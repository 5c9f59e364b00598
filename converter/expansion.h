// File arguments to file names: brace groups, then wildcards resolved
// against the file system one path component at a time.
#pragma once

#include "charset.h"
#include "patterns.h"

namespace tolvane {

/// Expands one file argument into the names it stands for, in the order they
/// are found (brace alternatives as written, entries as directories list
/// them, nothing sorted, duplicates kept), and stores in `*names` a
/// null-terminated array of separately allocated NUL-terminated names,
/// possibly empty; release it with free_expansion(). Names use the
/// platform's separator; `charset` is the set of file names: it says what a
/// character is in the argument and in the names. Returns the fault that
/// refuses the argument (then nothing is stored and nothing stays
/// allocated), or null.
Fault expand_argument(const char* argument, char*** names, Charset charset = Charset::shift_jis);

/// Releases a list from expand_argument() or brace_words(): every name, then
/// the array.
void free_expansion(char** names);

/// Brace expansion alone: the words one argument yields, in order, stored in
/// `*words` as a list like expand_argument()'s. Returns the fault for an
/// argument of 512 bytes or more, an unmatched brace, or too many words.
Fault brace_words(const char* argument, char*** words, Charset charset = Charset::shift_jis);

}  // namespace tolvane
