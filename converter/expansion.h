// File arguments to file names: brace groups, then wildcards resolved
// against the file system one path component at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "charset.h"
#include "patterns.h"

namespace tolvane {

/// One entry of a listing: where its name starts, whether it is a
/// directory, and its file number where the listing gives it as a regular
/// file (platform::DirectoryEntrySink), else 0.
struct ListedEntry {
  size_t name = 0;
  bool is_directory = false;
  uint64_t file_number = 0;
};

/// One directory's entries as the system listed them, hidden ones left out.
struct DirectoryEntries {
  std::string names;                 // each name with its NUL
  std::vector<ListedEntry> entries;  // offsets into `names`
};

/// Lists several directories at once, for an expansion that is about to
/// walk into each of them: entries[i] gets what platform::list_directory
/// lists of directories[i] (at least `enough` entries of it where it has
/// more, which is all an expansion looks at).
class ListingAhead {
 public:
  virtual ~ListingAhead() = default;
  virtual void list(const std::vector<std::string>& directories, size_t enough,
                    std::vector<DirectoryEntries>* entries) = 0;
};

/// Expands one file argument into the names it stands for, in the order they
/// are found (brace alternatives as written, entries as directories list
/// them, nothing sorted, duplicates kept), and stores in `*names` a
/// null-terminated array of separately allocated NUL-terminated names,
/// possibly empty; release it with free_expansion(). Names use the
/// platform's separator; `charset` is the set of file names: it says what a
/// character is in the argument and in the names. Returns the fault that
/// refuses the argument (then nothing is stored and nothing stays
/// allocated), or null. With `ahead`, the directories that a wildcard
/// component finds are listed by it before they are walked, all at once;
/// the names are the same: nothing changes in the file system while one
/// argument is expanded, so a directory lists the same earlier as later.
/// With `file_numbers`, it gets one number for each name, in order: the
/// file number the listing gave (see ListedEntry), 0 for a name that no
/// listing gave as a regular file.
Fault expand_argument(const char* argument, char*** names, Charset charset = Charset::shift_jis,
                      ListingAhead* ahead = nullptr, std::vector<uint64_t>* file_numbers = nullptr);

/// Lists `directory` as the expansion does, into `entries` (cleared first),
/// keeping at most `enough` entries.
void list_entries(const char* directory, size_t enough, DirectoryEntries* entries);

/// Releases a list from expand_argument() or brace_words(): every name, then
/// the array.
void free_expansion(char** names);

/// Brace expansion alone: the words one argument yields, in order, stored in
/// `*words` as a list like expand_argument()'s. Returns the fault for an
/// argument of 512 bytes or more, an unmatched brace, or too many words.
Fault brace_words(const char* argument, char*** words, Charset charset = Charset::shift_jis);

}  // namespace tolvane
