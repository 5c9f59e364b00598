// File arguments to file names.
#pragma once

namespace tolvane {

/// Expands one file argument into the names it stands for, in the order they
/// are found: a null-terminated array of separately allocated NUL-terminated
/// names, possibly empty. Release it with free_expansion().
char** expand_argument(const char* argument);

/// Releases a list from expand_argument(): every name, then the array.
void free_expansion(char** names);

}  // namespace tolvane
