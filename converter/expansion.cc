// Argument expansion: brace groups into words, words into the names of the
// files they match, walking directories as the pattern requires.
#include "expansion.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

#include "messages.h"
#include "patterns.h"
#include "platform/dir_listing.h"

namespace tolvane {

namespace {

constexpr size_t kArgumentLimit = 512;   // an argument holds fewer bytes than this
constexpr size_t kPathLimit = 126;       // bytes of a joined path
constexpr size_t kComponentLimit = 127;  // bytes of one pattern component
constexpr size_t kPathBuffer = 128;      // a path, a separator it may end in, and its NUL
constexpr size_t kMaxEntries = 200;      // entries of one directory, "." and ".." included

// A growing, null-terminated array of separately allocated strings. It owns
// them until release() hands the array out, so that a refused argument
// leaves nothing allocated behind.
class StringList {
 public:
  StringList() = default;
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;
  ~StringList() {
    if (items_ == nullptr) return;
    for (size_t i = 0; i < count_; ++i) std::free(items_[i]);
    std::free(items_);
  }

  // Makes room for `first_capacity` strings. False when there is no memory.
  bool start(size_t first_capacity) {
    items_ = static_cast<char**>(std::malloc(first_capacity * sizeof(char*)));
    if (items_ == nullptr) return false;
    items_[0] = nullptr;
    capacity_ = first_capacity;
    return true;
  }

  // Takes over `text`, which must come from malloc. False (with `text`
  // freed) when the array cannot grow.
  bool add(char* text) {
    // One entry always stays free for the terminator.
    if (count_ + 1 == capacity_) {
      auto* grown = static_cast<char**>(std::realloc(items_, 2 * capacity_ * sizeof(char*)));
      if (grown == nullptr) {
        std::free(text);
        return false;
      }
      items_ = grown;
      capacity_ *= 2;
    }
    items_[count_++] = text;
    items_[count_] = nullptr;
    return true;
  }

  size_t count() const { return count_; }
  const char* operator[](size_t i) const { return items_[i]; }

  // Hands the null-terminated array out; the list is empty afterwards.
  char** release() {
    char** items = items_;
    items_ = nullptr;
    count_ = capacity_ = 0;
    return items;
  }

 private:
  char** items_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

// Brace groups multiply: a 511-byte argument can hold a hundred of them and
// stand for 2^100 words, or walk 2^100 alternatives only to have an empty
// group take every word away. Every word built on the way counts against
// this budget, so that such an argument is refused at once instead of eating
// all memory or running for ever. A word that is kept is charged twice, once
// when it is built and once more, with its pointer, when it is stored: the
// budget is bytes of work done, not bytes held.
constexpr size_t kBraceBudget = 4 * 1024 * 1024;

// Everything one argument's expansion works on. The steps return false once
// `fault` is set, and the caller hands that up unchanged.
struct Expansion {
  // The character set of the names and arguments being expanded. No byte of
  // a UTF-8 character is ever a brace, comma, quote, dot or separator, so
  // only Shift-JIS text is stepped through in pairs.
  Charset charset = Charset::shift_jis;
  StringList words;    // brace words still to be walked
  StringList results;  // names found
  // The file number of each name found, where asked for.
  std::vector<uint64_t>* file_numbers = nullptr;
  size_t brace_bytes = 0;
  Fault fault = nullptr;
  // Who lists the directories a walk is about to enter, all at once; and
  // what it listed, by path, until the walk reads it.
  ListingAhead* ahead = nullptr;
  std::unordered_map<std::string, DirectoryEntries> listed_ahead;
  size_t entries_ahead = 0;  // the entries held in listed_ahead

  explicit Expansion(Charset names) : charset(names) {}

  bool fail(const Message& why) {
    fault = &why;
    return false;
  }
  bool fail(Fault why) {
    fault = why;
    return false;
  }

  bool starts_pair(const char* p) const {
    return charset == Charset::shift_jis && starts_double_byte(p);
  }
  size_t step_size(const char* p) const { return starts_pair(p) ? 2 : 1; }
};

// A malloc'ed copy of `size` bytes of `text` with a NUL behind, or null.
char* copy_string(const char* text, size_t size) {
  auto* copy = static_cast<char*>(std::malloc(size + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, size);
  copy[size] = 0;
  return copy;
}

bool count_brace_work(Expansion& x, size_t bytes) {
  x.brace_bytes += bytes;
  return x.brace_bytes <= kBraceBudget || x.fail(msg::too_many_brace_words);
}

// --- Brace expansion -------------------------------------------------------

bool add_brace_word(Expansion& x, const char* word, size_t size) {
  if (!count_brace_work(x, size + 1 + sizeof(char*))) return false;
  char* copy = copy_string(word, size);
  if (copy == nullptr) return x.fail(msg::malloc_heap_exhausted);
  return x.words.add(copy) || x.fail(msg::memory_exhausted);
}

// True for a quote pair that hides a brace-language character from the scan.
bool is_quoted_pair(const char* p, char a, char b) { return p[0] == '\'' && (p[1] == a || p[1] == b); }

bool expand_braces(Expansion& x, const char* word) {
  const char* open = nullptr;
  for (const char* p = word; *p != 0;) {
    if (x.starts_pair(p) || is_quoted_pair(p, '{', '{')) {
      p += 2;
    } else if (*p == '{') {
      open = p;
      break;
    } else {
      ++p;
    }
  }
  if (open == nullptr) return add_brace_word(x, word, std::strlen(word));
  const char* close = nullptr;
  for (const char* p = open + 1; *p != 0;) {
    if (x.starts_pair(p) || is_quoted_pair(p, '}', ',')) {
      p += 2;
    } else if (*p == '}') {
      close = p;
      break;
    } else {
      ++p;
    }
  }
  if (close == nullptr) return x.fail(msg::unmatched_brace);
  if (close == open + 1) return true;  // {} takes its whole word away

  size_t prefix_size = static_cast<size_t>(open - word);
  const char* suffix = close + 1;
  size_t suffix_size = std::strlen(suffix);
  const char* alternative = open + 1;
  for (;;) {
    const char* p = alternative;
    while (p < close && *p != ',') p += is_quoted_pair(p, '}', ',') ? 2 : x.step_size(p);
    // Without its braces the new word is shorter than the one it came from.
    char next[kArgumentLimit];
    size_t size = static_cast<size_t>(p - alternative);
    std::memcpy(next, word, prefix_size);
    std::memcpy(next + prefix_size, alternative, size);
    std::memcpy(next + prefix_size + size, suffix, suffix_size + 1);
    if (!count_brace_work(x, prefix_size + size + suffix_size + 1)) return false;
    if (!expand_braces(x, next)) return false;
    if (p == close) return true;
    alternative = p + 1;
    // An empty alternative at the end yields no word: x{a,}y gives xay only.
    if (alternative == close) return true;
  }
}

// Fills x.words with the words of the argument.
bool collect_words(Expansion& x, const char* argument) {
  if (!x.words.start(20)) return x.fail(msg::malloc_heap_exhausted);
  if (std::strlen(argument) >= kArgumentLimit) return x.fail(msg::pathname_too_long);
  return expand_braces(x, argument);
}

// --- Results ---------------------------------------------------------------

bool add_result_string(Expansion& x, char* copy, uint64_t file_number) {
  if (copy == nullptr) return x.fail(msg::malloc_heap_exhausted);
  if (!x.results.add(copy)) return x.fail(msg::memory_exhausted);
  if (x.file_numbers != nullptr) x.file_numbers->push_back(file_number);
  return true;
}

// Adds a found path, leaving out every "." + separator piece that starts the
// path or follows a separator (A:.\X keeps its piece: it follows a colon).
bool add_result(Expansion& x, const char* path, uint64_t file_number) {
  const char separator = platform::path_separator();
  char* copy = static_cast<char*>(std::malloc(std::strlen(path) + 1));
  if (copy == nullptr) return x.fail(msg::malloc_heap_exhausted);
  char* out = copy;
  bool after_separator = true;
  for (const char* p = path; *p != 0;) {
    if (after_separator && p[0] == '.' && p[1] == separator) {
      p += 2;
    } else if (x.starts_pair(p)) {
      *out++ = *p++;
      *out++ = *p++;
      after_separator = false;
    } else {
      after_separator = *p == separator;
      *out++ = *p++;
    }
  }
  *out = 0;
  return add_result_string(x, copy, file_number);
}

// Adds a word without wildcards as it was typed, only with its separators
// made the platform's. A 0x5C that ends a double-byte character stays.
bool add_result_verbatim(Expansion& x, const char* text) {
  const char separator = platform::path_separator();
  char* copy = copy_string(text, std::strlen(text));
  if (copy == nullptr) return x.fail(msg::malloc_heap_exhausted);
  for (char* p = copy; *p != 0;) {
    if (x.starts_pair(p)) {
      p += 2;
    } else {
      if (*p == kPatternSeparator) *p = separator;
      ++p;
    }
  }
  return add_result_string(x, copy, 0);
}

// --- The directory walk ----------------------------------------------------

// Writes directory, a separator and name into `destination` (which may be
// `directory` itself). The result may hold 126 bytes, or 127 when `name` is
// empty; anything longer is refused.
bool join_path(Expansion& x, char* destination, const char* directory, const char* name) {
  size_t length = std::strlen(directory);
  if (length > kPathLimit) return x.fail(msg::path_name_too_long);
  char joined[kPathBuffer];
  std::memcpy(joined, directory, length);
  joined[length++] = platform::path_separator();
  for (const char* p = name; *p != 0; ++p) {
    if (length >= kPathLimit) return x.fail(msg::path_name_too_long);
    joined[length++] = *p;
  }
  joined[length] = 0;
  std::memcpy(destination, joined, length + 1);
  return true;
}

struct DirEntry {
  size_t name;  // offset in the name area
  bool is_directory;
  uint64_t file_number;
};

// One directory, read completely before any entry is looked at, so that the
// walk into a subdirectory never disturbs the level above. Names are kept as
// listed, of any length, blanks included.
struct DirListing {
  Expansion* expansion = nullptr;  // where a refused listing says why
  char* names = nullptr;
  size_t used = 0;
  size_t capacity = 0;
  size_t count = 0;
  DirEntry entries[kMaxEntries];

  DirListing() = default;
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;
  ~DirListing() { std::free(names); }

  const char* name(size_t i) const { return names + entries[i].name; }
};

// The system lists on after a refusal; the entries behind it are dropped.
void add_dir_entry(void* context, const char* name, bool is_directory, uint64_t file_number) {
  auto* listing = static_cast<DirListing*>(context);
  if (listing->expansion->fault != nullptr) return;
  if (listing->count == kMaxEntries) {
    listing->expansion->fail(msg::too_many_files);
    return;
  }
  size_t size = std::strlen(name) + 1;
  if (listing->used + size > listing->capacity) {
    size_t capacity = listing->capacity * 2;
    if (capacity < listing->used + size) capacity = listing->used + size;
    auto* grown = static_cast<char*>(std::realloc(listing->names, capacity));
    if (grown == nullptr) {
      listing->expansion->fail(msg::memory_exhausted);
      return;
    }
    listing->names = grown;
    listing->capacity = capacity;
  }
  std::memcpy(listing->names + listing->used, name, size);
  listing->entries[listing->count++] = {listing->used, is_directory, file_number};
  listing->used += size;
}

bool read_directory(Expansion& x, const char* directory, DirListing* listing) {
  // The search path is never used here, but its limit holds on every system
  // so that the same arguments fail the same way everywhere.
  char search[kPathBuffer];
  if (!join_path(x, search, directory, "*.*")) return false;
  listing->expansion = &x;
  listing->names = static_cast<char*>(std::malloc(2600));
  if (listing->names == nullptr) return x.fail(msg::malloc_heap_exhausted);
  listing->capacity = 2600;
  auto ahead = x.listed_ahead.find(directory);
  if (ahead == x.listed_ahead.end()) {
    platform::list_directory(directory, add_dir_entry, listing);
  } else {
    const DirectoryEntries& listed = ahead->second;
    for (const auto& entry : listed.entries) {
      add_dir_entry(listing, listed.names.data() + entry.name, entry.is_directory,
                    entry.file_number);
    }
    x.entries_ahead -= listed.entries.size();
    x.listed_ahead.erase(ahead);
  }
  return x.fault == nullptr;
}

void keep_entry(void* context, const char* name, bool is_directory, uint64_t file_number) {
  auto* listed = static_cast<std::pair<DirectoryEntries*, size_t>*>(context);
  DirectoryEntries& entries = *listed->first;
  if (entries.entries.size() >= listed->second) return;
  entries.entries.push_back(ListedEntry{entries.names.size(), is_directory, file_number});
  entries.names.append(name, std::strlen(name) + 1);
}

// A word being walked: the compiled pattern upper-cased for matching, and as
// typed for the literal steps, which reach the file system unchanged.
struct Walk {
  const char* pattern;
  const char* as_typed;
  size_t size;
};

// True when the walk from the component at `rest` begins by listing the
// directory it starts in: that component has wildcards, or is the last.
bool lists_at_once(const Expansion& x, const Walk& walk, size_t rest) {
  size_t end = rest;
  while (end < walk.size && walk.pattern[end] != kPatternSeparator) {
    end += pattern_element_size(walk.pattern + end, walk.size - end, x.charset);
  }
  if (end + 1 >= walk.size) return true;
  std::string component(walk.pattern + rest, end - rest);
  return has_wildcard(component.c_str());
}

// Listings held for a walk that goes deeper while the folders beside it
// wait: a batch more is listed ahead only below this many held entries, so
// that memory stays within a few of the largest batches.
constexpr size_t kEntriesAhead = kMaxEntries * kMaxEntries / 4;

// Has the directories of `listing` that the walk will enter next listed at
// once. Whatever would refuse the argument is left for the walk to meet.
void list_ahead(Expansion& x, const DirListing& listing, const char* path,
                const char* component, size_t size) {
  if (x.entries_ahead >= kEntriesAhead) return;
  const char separator = platform::path_separator();
  std::vector<std::string> directories;
  for (size_t i = 0; i < listing.count; ++i) {
    const char* name = listing.name(i);
    if (name[0] == '.' || !listing.entries[i].is_directory) continue;
    bool matched;
    if (match_pattern(name, component, size, &matched, x.charset) != nullptr) break;
    if (!matched) continue;
    std::string found = std::string(path) + separator + name;
    if (found.size() > kPathLimit) break;
    directories.push_back(std::move(found));
  }
  if (directories.size() < 2) return;
  std::vector<DirectoryEntries> entries(directories.size());
  x.ahead->list(directories, kMaxEntries + 1, &entries);
  for (size_t i = 0; i < directories.size(); ++i) {
    x.entries_ahead += entries[i].entries.size();
    x.listed_ahead[directories[i]] = std::move(entries[i]);
  }
}

bool expand_path(Expansion& x, const Walk& walk, const char* directory, size_t rest) {
  char path[kPathBuffer];
  std::strcpy(path, directory);
  for (;;) {
    // The separator is found element by element, so that a set's count or
    // members (a set of 92 bytes, or [\]) never split its component.
    size_t end = rest;
    while (end < walk.size && walk.pattern[end] != kPatternSeparator) {
      end += pattern_element_size(walk.pattern + end, walk.size - end, x.charset);
    }
    size_t size = end - rest;
    if (size > kComponentLimit) return x.fail(msg::path_name_too_long);
    char component[kPathBuffer];
    std::memcpy(component, walk.pattern + rest, size);
    component[size] = 0;
    // A component at the end, or before a trailing separator, is matched
    // against the listing even without wildcards.
    bool at_end = end + 1 >= walk.size;
    size_t remainder = end >= walk.size ? walk.size : end + 1;
    if (!at_end && !has_wildcard(component)) {
      std::memcpy(component, walk.as_typed + rest, size);
      if (!join_path(x, path, path, component)) return false;
      rest = remainder;
      continue;
    }

    DirListing listing;
    if (!read_directory(x, path, &listing)) return false;
    if (x.ahead != nullptr && remainder < walk.size && lists_at_once(x, walk, remainder)) {
      list_ahead(x, listing, path, component, size);
    }
    for (size_t i = 0; i < listing.count; ++i) {
      const char* name = listing.name(i);
      if (name[0] == '.') continue;
      bool matched;
      if (Fault fault = match_pattern(name, component, size, &matched, x.charset)) {
        return x.fail(fault);
      }
      if (!matched) continue;
      char found[kPathBuffer];
      if (!join_path(x, found, path, name)) return false;
      if (remainder >= walk.size) {
        if (!add_result(x, found, listing.entries[i].file_number)) return false;
      } else if (listing.entries[i].is_directory) {
        if (!expand_path(x, walk, found, remainder)) return false;
      }
    }
    return true;
  }
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Frees a malloc'ed buffer when it goes.
struct FreeOnExit {
  void* block;
  ~FreeOnExit() { std::free(block); }
};

bool expand_word(Expansion& x, const char* word) {
  auto* compiled = static_cast<char*>(std::malloc(std::strlen(word) + 2));
  if (compiled == nullptr) return x.fail(msg::malloc_heap_exhausted);
  FreeOnExit free_compiled{compiled};
  size_t size;
  if (Fault fault = compile_pattern(word, compiled, &size, x.charset)) return x.fail(fault);
  if (!has_wildcard(compiled)) return add_result_verbatim(x, compiled);
  char* as_typed = copy_string(compiled, size);
  if (as_typed == nullptr) return x.fail(msg::malloc_heap_exhausted);
  FreeOnExit free_as_typed{as_typed};
  upcase_pattern(compiled, size, x.charset);

  char directory[kPathBuffer] = ".";
  size_t rest = 0;
  if (platform::has_drive_letters() && is_letter(compiled[0]) && compiled[1] == ':') {
    directory[0] = compiled[0];
    directory[1] = ':';
    if (compiled[2] == kPatternSeparator) {
      directory[2] = 0;  // A: for a:\, the root of the drive
      rest = 3;
    } else {
      directory[2] = '.';  // A:. for a:, the drive's current directory
      directory[3] = 0;
      rest = 2;
    }
  } else if (compiled[0] == kPatternSeparator) {
    directory[0] = 0;  // the root: joined to a name it gives \name
    rest = 1;
  }
  return expand_path(x, Walk{compiled, as_typed, size}, directory, rest);
}

}  // namespace

Fault expand_argument(const char* argument, char*** names, Charset charset, ListingAhead* ahead,
                      std::vector<uint64_t>* file_numbers) {
  Expansion x(charset);
  x.ahead = ahead;
  if (file_numbers != nullptr) file_numbers->clear();
  x.file_numbers = file_numbers;
  if (!collect_words(x, argument)) return x.fault;
  if (!x.results.start(40)) return &msg::malloc_heap_exhausted;
  for (size_t i = 0; i < x.words.count(); ++i) {
    // Each word lists what it walks itself, when it walks it.
    x.listed_ahead.clear();
    x.entries_ahead = 0;
    if (!expand_word(x, x.words[i])) {
      if (file_numbers != nullptr) file_numbers->clear();
      return x.fault;
    }
  }
  *names = x.results.release();
  return nullptr;
}

void list_entries(const char* directory, size_t enough, DirectoryEntries* entries) {
  entries->names.clear();
  entries->entries.clear();
  std::pair<DirectoryEntries*, size_t> listed(entries, enough);
  platform::list_directory(directory, keep_entry, &listed);
}

void free_expansion(char** names) {
  for (char** p = names; *p != nullptr; ++p) std::free(*p);
  std::free(names);
}

Fault brace_words(const char* argument, char*** words, Charset charset) {
  Expansion x(charset);
  if (!collect_words(x, argument)) return x.fault;
  *words = x.words.release();
  return nullptr;
}

}  // namespace tolvane
