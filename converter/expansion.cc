// Argument expansion: brace groups into words, words into the names of the
// files they match, walking directories as the pattern requires.
#include "expansion.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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

void* checked_malloc(size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) fatal_error(msg::malloc_heap_exhausted);
  return block;
}

void* checked_realloc(void* block, size_t size) {
  void* grown = std::realloc(block, size);
  if (grown == nullptr) fatal_error(msg::memory_exhausted);
  return grown;
}

char* copy_string(const char* text, size_t size) {
  auto* copy = static_cast<char*>(checked_malloc(size + 1));
  std::memcpy(copy, text, size);
  copy[size] = 0;
  return copy;
}

// The character set of the names and arguments being expanded. No byte of a
// UTF-8 character is ever a brace, comma, quote, dot or separator, so only
// Shift-JIS text is stepped through in pairs.
Charset name_charset = Charset::shift_jis;

bool starts_pair(const char* p) {
  return name_charset == Charset::shift_jis && starts_double_byte(p);
}

size_t step_size(const char* p) { return starts_pair(p) ? 2 : 1; }

// A growing array of separately allocated strings.
struct StringList {
  char** items = nullptr;
  size_t count = 0;
  size_t capacity = 0;

  void start(size_t first_capacity) {
    items = static_cast<char**>(checked_malloc(first_capacity * sizeof(char*)));
    count = 0;
    capacity = first_capacity;
  }
};

StringList brace_list;
StringList result_list;

// Brace groups multiply: a 511-byte argument can hold a hundred of them and
// stand for 2^100 words, or walk 2^100 alternatives only to have an empty
// group take every word away. Every word built on the way counts against
// this budget, so that such an argument ends the program at once instead of
// eating all memory or running for ever.
constexpr size_t kBraceBudget = 4 * 1024 * 1024;
size_t brace_bytes = 0;

void count_brace_work(size_t bytes) {
  brace_bytes += bytes;
  if (brace_bytes > kBraceBudget) fatal_error(msg::too_many_brace_words);
}

// --- Brace expansion -------------------------------------------------------

void add_brace_word(const char* word, size_t size) {
  count_brace_work(size + 1 + sizeof(char*));
  if (brace_list.count == brace_list.capacity) {
    brace_list.capacity *= 2;
    brace_list.items = static_cast<char**>(
        checked_realloc(brace_list.items, brace_list.capacity * sizeof(char*)));
  }
  brace_list.items[brace_list.count++] = copy_string(word, size);
}

// True for a quote pair that hides a brace-language character from the scan.
bool is_quoted_pair(const char* p, char a, char b) { return p[0] == '\'' && (p[1] == a || p[1] == b); }

void expand_braces(const char* word) {
  const char* open = nullptr;
  for (const char* p = word; *p != 0;) {
    if (starts_pair(p) || is_quoted_pair(p, '{', '{')) {
      p += 2;
    } else if (*p == '{') {
      open = p;
      break;
    } else {
      ++p;
    }
  }
  if (open == nullptr) {
    add_brace_word(word, std::strlen(word));
    return;
  }
  const char* close = nullptr;
  for (const char* p = open + 1; *p != 0;) {
    if (starts_pair(p) || is_quoted_pair(p, '}', ',')) {
      p += 2;
    } else if (*p == '}') {
      close = p;
      break;
    } else {
      ++p;
    }
  }
  if (close == nullptr) fatal_error(msg::unmatched_brace);
  if (close == open + 1) return;  // {} takes its whole word away

  size_t prefix_size = static_cast<size_t>(open - word);
  const char* suffix = close + 1;
  size_t suffix_size = std::strlen(suffix);
  const char* alternative = open + 1;
  for (;;) {
    const char* p = alternative;
    while (p < close && *p != ',') p += is_quoted_pair(p, '}', ',') ? 2 : step_size(p);
    // Without its braces the new word is shorter than the one it came from.
    char next[kArgumentLimit];
    size_t size = static_cast<size_t>(p - alternative);
    std::memcpy(next, word, prefix_size);
    std::memcpy(next + prefix_size, alternative, size);
    std::memcpy(next + prefix_size + size, suffix, suffix_size + 1);
    count_brace_work(prefix_size + size + suffix_size + 1);
    expand_braces(next);
    if (p == close) return;
    alternative = p + 1;
    // An empty alternative at the end yields no word: x{a,}y gives xay only.
    if (alternative == close) return;
  }
}

// Sets up brace_list and fills it with the words of every argument.
void collect_words(const char* const* arguments) {
  brace_list.start(20);
  brace_bytes = 0;
  for (const char* const* a = arguments; *a != nullptr; ++a) {
    if (std::strlen(*a) >= kArgumentLimit) fatal_error(msg::pathname_too_long);
    expand_braces(*a);
  }
}

// --- Results ---------------------------------------------------------------

// One entry always stays free for the terminator written after each word.
void reserve_result() {
  if (result_list.count >= result_list.capacity - 1) {
    result_list.capacity *= 2;
    result_list.items = static_cast<char**>(
        checked_realloc(result_list.items, result_list.capacity * sizeof(char*)));
  }
}

void terminate_results() { result_list.items[result_list.count] = nullptr; }

// Adds a found path, leaving out every "." + separator piece that starts the
// path or follows a separator (A:.\X keeps its piece: it follows a colon).
void add_result(const char* path) {
  reserve_result();
  const char separator = platform::path_separator();
  char* copy = static_cast<char*>(checked_malloc(std::strlen(path) + 1));
  char* out = copy;
  bool after_separator = true;
  for (const char* p = path; *p != 0;) {
    if (after_separator && p[0] == '.' && p[1] == separator) {
      p += 2;
    } else if (starts_pair(p)) {
      *out++ = *p++;
      *out++ = *p++;
      after_separator = false;
    } else {
      after_separator = *p == separator;
      *out++ = *p++;
    }
  }
  *out = 0;
  result_list.items[result_list.count++] = copy;
}

// Adds a word without wildcards as it was typed, only with its separators
// made the platform's. A 0x5C that ends a double-byte character stays.
void add_result_verbatim(const char* text) {
  reserve_result();
  const char separator = platform::path_separator();
  size_t size = std::strlen(text);
  char* copy = copy_string(text, size);
  for (char* p = copy; *p != 0;) {
    if (starts_pair(p)) {
      p += 2;
    } else {
      if (*p == kPatternSeparator) *p = separator;
      ++p;
    }
  }
  result_list.items[result_list.count++] = copy;
}

// --- The directory walk ----------------------------------------------------

// Writes directory, a separator and name into `destination` (which may be
// `directory` itself). The result may hold 126 bytes, or 127 when `name` is
// empty; anything longer ends the program.
void join_path(char* destination, const char* directory, const char* name) {
  size_t length = std::strlen(directory);
  if (length > kPathLimit) fatal_error(msg::path_name_too_long);
  char joined[kPathBuffer];
  std::memcpy(joined, directory, length);
  joined[length++] = platform::path_separator();
  for (const char* p = name; *p != 0; ++p) {
    if (length >= kPathLimit) fatal_error(msg::path_name_too_long);
    joined[length++] = *p;
  }
  joined[length] = 0;
  std::memcpy(destination, joined, length + 1);
}

struct DirEntry {
  size_t name;  // offset in the name area
  bool is_directory;
};

// One directory, read completely before any entry is looked at, so that the
// walk into a subdirectory never disturbs the level above. Names are kept as
// listed, of any length, blanks included.
struct DirListing {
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

void add_dir_entry(void* context, const char* name, bool is_directory) {
  auto* listing = static_cast<DirListing*>(context);
  if (listing->count == kMaxEntries) fatal_error(msg::too_many_files);
  size_t size = std::strlen(name) + 1;
  if (listing->used + size > listing->capacity) {
    size_t capacity = listing->capacity * 2;
    if (capacity < listing->used + size) capacity = listing->used + size;
    listing->names = static_cast<char*>(checked_realloc(listing->names, capacity));
    listing->capacity = capacity;
  }
  std::memcpy(listing->names + listing->used, name, size);
  listing->entries[listing->count++] = {listing->used, is_directory};
  listing->used += size;
}

void read_directory(const char* directory, DirListing* listing) {
  // The search path is never used here, but its limit holds on every system
  // so that the same arguments fail the same way everywhere.
  char search[kPathBuffer];
  join_path(search, directory, "*.*");
  listing->names = static_cast<char*>(checked_malloc(2600));
  listing->capacity = 2600;
  platform::list_directory(directory, add_dir_entry, listing);
}

// A word being walked: the compiled pattern upper-cased for matching, and as
// typed for the literal steps, which reach the file system unchanged.
struct Walk {
  const char* pattern;
  const char* as_typed;
  size_t size;
};

void expand_path(const Walk& walk, const char* directory, size_t rest) {
  char path[kPathBuffer];
  std::strcpy(path, directory);
  for (;;) {
    // The separator is found element by element, so that a set's count or
    // members (a set of 92 bytes, or [\]) never split its component.
    size_t end = rest;
    while (end < walk.size && walk.pattern[end] != kPatternSeparator) {
      end += pattern_element_size(walk.pattern + end, walk.size - end, name_charset);
    }
    size_t size = end - rest;
    if (size > kComponentLimit) fatal_error(msg::path_name_too_long);
    char component[kPathBuffer];
    std::memcpy(component, walk.pattern + rest, size);
    component[size] = 0;
    // A component at the end, or before a trailing separator, is matched
    // against the listing even without wildcards.
    bool at_end = end + 1 >= walk.size;
    size_t remainder = end >= walk.size ? walk.size : end + 1;
    if (!at_end && !has_wildcard(component)) {
      std::memcpy(component, walk.as_typed + rest, size);
      join_path(path, path, component);
      rest = remainder;
      continue;
    }

    DirListing listing;
    read_directory(path, &listing);
    for (size_t i = 0; i < listing.count; ++i) {
      const char* name = listing.name(i);
      if (name[0] == '.') continue;
      if (!match_pattern(name, component, size, name_charset)) continue;
      char found[kPathBuffer];
      join_path(found, path, name);
      if (remainder >= walk.size) {
        add_result(found);
      } else if (listing.entries[i].is_directory) {
        expand_path(walk, found, remainder);
      }
    }
    return;
  }
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void expand_word(const char* word) {
  auto* compiled = static_cast<char*>(checked_malloc(std::strlen(word) + 2));
  size_t size = compile_pattern(word, compiled, name_charset);
  if (!has_wildcard(compiled)) {
    add_result_verbatim(compiled);
    terminate_results();
    std::free(compiled);
    return;
  }
  char* as_typed = copy_string(compiled, size);
  upcase_pattern(compiled, size, name_charset);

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
  expand_path(Walk{compiled, as_typed, size}, directory, rest);
  terminate_results();
  std::free(as_typed);
  std::free(compiled);
}

}  // namespace

char** expand_arguments(const char* const* arguments, Charset charset) {
  name_charset = charset;
  collect_words(arguments);
  result_list.start(40);
  terminate_results();
  for (size_t i = 0; i < brace_list.count; ++i) {
    expand_word(brace_list.items[i]);
    std::free(brace_list.items[i]);
    brace_list.items[i] = nullptr;
  }
  std::free(brace_list.items);
  brace_list = StringList{};
  char** names = result_list.items;
  result_list = StringList{};
  return names;
}

char** expand_argument(const char* argument, Charset charset) {
  const char* arguments[] = {argument, nullptr};
  return expand_arguments(arguments, charset);
}

void free_expansion(char** names) {
  for (char** p = names; *p != nullptr; ++p) std::free(*p);
  std::free(names);
}

void abandon_expansion() {
  for (StringList* list : {&brace_list, &result_list}) {
    if (list->items == nullptr) continue;
    for (size_t i = 0; i < list->count; ++i) std::free(list->items[i]);
    std::free(list->items);
    *list = StringList{};
  }
}

char** brace_words(const char* argument, Charset charset) {
  name_charset = charset;
  const char* arguments[] = {argument, nullptr};
  collect_words(arguments);
  char** words = static_cast<char**>(
      checked_realloc(brace_list.items, (brace_list.count + 1) * sizeof(char*)));
  words[brace_list.count] = nullptr;
  brace_list = StringList{};
  return words;
}

}  // namespace tolvane
