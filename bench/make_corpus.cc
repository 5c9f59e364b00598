// Writes the benchmark's inputs, the same bytes on every run and machine:
// Shift-JIS corpora of a requested size, a set of small files, and a
// definition file of 300 rules for characters that the corpora hold.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "character_mapping.h"

namespace {

#include "vocabulary.inc"

template <typename T, size_t N>
constexpr size_t count_of(T (&)[N]) {
  return N;
}

// splitmix64: tiny, and defined by its arithmetic alone, so that every
// platform's corpus is the same (standard distributions are not).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T, size_t N>
  const T& pick(T (&items)[N]) {
    return items[below(static_cast<unsigned>(N))];
  }

 private:
  uint64_t state_;
};

void put_code(std::string& s, unsigned code) {
  s += static_cast<char>(code >> 8);
  s += static_cast<char>(code & 0xFF);
}

// Full-width katakana to their half-width bytes, the sound marks apart, as
// old files hold them: the converter's own table read backwards.
class HalfWidth {
 public:
  HalfWidth() {
    for (unsigned b = 0xA1; b <= 0xDD; ++b) {
      const uint8_t* wide = tolvane::half_width_kana_table[b - 0xA0];
      unsigned code = static_cast<unsigned>(wide[0]) << 8 | wide[1];
      if (code >= 0x8340 && code <= 0x8396) kana_[code - 0x8340] = static_cast<uint8_t>(b);
    }
  }
  // Appends the half-width form of the katakana word, or returns false when
  // some character of it has none.
  bool append(std::string& out, const char* word) const {
    std::string s;
    for (const auto* p = reinterpret_cast<const uint8_t*>(word); *p != 0; p += 2) {
      unsigned code = static_cast<unsigned>(p[0]) << 8 | p[1];
      if (code == 0x815B) {
        s += '\xb0';  // ｰ
      } else if (code == 0x8394) {
        s += "\xb3\xde";  // ｳﾞ
      } else if (code >= 0x8340 && code <= 0x8396 && kana_[code - 0x8340] != 0) {
        s += static_cast<char>(kana_[code - 0x8340]);
      } else if (code >= 0x8341 && code <= 0x8396 && kana_[code - 1 - 0x8340] != 0 &&
                 is_voiceable(code - 1)) {
        s += static_cast<char>(kana_[code - 1 - 0x8340]);
        s += '\xde';  // ﾞ
      } else if (code >= 0x8342 && code <= 0x8396 && kana_[code - 2 - 0x8340] != 0 &&
                 code - 2 >= 0x836E && code - 2 <= 0x837A && (code - 2 - 0x836E) % 3 == 0) {
        s += static_cast<char>(kana_[code - 2 - 0x8340]);
        s += '\xdf';  // ﾟ
      } else {
        return false;
      }
    }
    out += s;
    return true;
  }

 private:
  static bool is_voiceable(unsigned code) {
    return (code >= 0x834A && code <= 0x8360 && code % 2 == 0) || code == 0x8363 ||
           code == 0x8365 || code == 0x8367 ||
           (code >= 0x836E && code <= 0x837A && (code - 0x836E) % 3 == 0);
  }
  uint8_t kana_[0x8397 - 0x8340] = {};
};

const char* const kAsciiWords[] = {
    "PC",   "MS-DOS", "Windows", "CPU",  "DOS",  "NEC",   "PC-9801", "V30",  "i486", "OS",
    "LAN",  "FAX",    "BASIC",   "HDD",  "FD",   "RAM",   "ROM",     "ASCII", "JIS", "Ver",
    "EMS",  "TSR",    "FEP",     "ATOK", "VZ",   "LHA",   "config",  "sys",  "exe",  "txt",
};

const char* const kEnglishWords[] = {
    "the",    "of",      "and",   "to",     "in",     "is",     "that",   "for",   "it",
    "as",     "was",     "with",  "be",     "by",     "on",     "not",    "this",  "are",
    "file",   "disk",    "drive", "memory", "program", "system", "version", "text", "line",
    "screen", "printer", "copy",  "driver", "network", "mail",   "user",   "data",  "Windows",
    "MS-DOS", "PC",      "NEC",   "README", "setup",  "install", "error",  "code",  "page",
};

// Row 13 specials (circled numbers, Roman numerals, units), row 8 box
// drawing: the characters PC-98 text is full of and rule files map.
// Japanese punctuation is mostly the comma and the full stop, then quotes.
const char* punctuation(Random& r) {
  unsigned roll = r.below(100);
  if (roll < 60) return kPunctuation[roll % 2];       // 、。
  if (roll < 75) return kPunctuation[3 + roll % 2];   // 「」
  return r.pick(kPunctuation);
}

unsigned nec_special(Random& r) {
  static const unsigned ranges[][2] = {{0x8740, 0x875D}, {0x875F, 0x8775}, {0x8780, 0x879C}};
  const auto& range = r.pick(ranges);
  return range[0] + r.below(range[1] - range[0] + 1);
}

unsigned box_drawing(Random& r) { return 0x849F + r.below(32); }

std::string full_width_of(const char* ascii) {
  std::string s;
  for (const char* p = ascii; *p != 0; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') {
      put_code(s, 0x8260 + static_cast<unsigned>(c - 'A'));
    } else if (c >= 'a' && c <= 'z') {
      put_code(s, 0x8281 + static_cast<unsigned>(c - 'a'));
    } else if (c >= '0' && c <= '9') {
      put_code(s, 0x824F + static_cast<unsigned>(c - '0'));
    } else if (c == '-') {
      put_code(s, 0x817C);
    } else {
      s += c;
    }
  }
  return s;
}

std::string number(Random& r) {
  switch (r.below(4)) {
    case 0: return std::to_string(r.below(100));
    case 1: return std::to_string(1980 + r.below(20));
    case 2: return std::to_string(1 + r.below(99)) + "," + std::to_string(100 + r.below(900));
    default: return std::to_string(r.below(10)) + "." + std::to_string(r.below(10));
  }
}

// A katakana word, a third of them half-width, some with the long-vowel
// mark typed as a hyphen or a full-width minus.
void katakana_word(Random& r, const HalfWidth& half, std::string& line) {
  const char* word = r.pick(kKatakanaWords);
  if (r.below(3) == 0 && half.append(line, word)) return;
  std::string w = word;
  if (r.chance(15)) {
    for (size_t i = 0; i + 1 < w.size(); i += 2) {
      if (w[i] == '\x81' && w[i + 1] == '\x5b') {
        if (r.chance(50)) {
          w.replace(i, 2, "-");
        } else {
          w[i + 1] = '\x7c';
        }
        break;
      }
    }
  }
  line += w;
}

enum class Kind { mixed, kanji, ascii };

// One line of text without its line end, of roughly the target length.
void japanese_line(Random& r, const HalfWidth& half, Kind kind, size_t target, std::string& line) {
  while (line.size() < target) {
    unsigned roll = r.below(100);
    if (kind == Kind::kanji) {
      if (roll < 62) {
        // Now and then a word in the old forms that rules modernise.
        line += r.chance(2) ? r.pick(kOldKanji)[0] : r.pick(kKanjiWords);
      } else if (roll < 63) {
        line += r.pick(kOldKanji)[0];
      } else if (roll < 80) {
        line += r.pick(kHiraganaWords);
      } else if (roll < 88) {
        line += r.pick(kOkuriganaWords);
      } else if (roll < 96) {
        line += punctuation(r);
      } else if (roll < 98) {
        katakana_word(r, half, line);
      } else {
        put_code(line, nec_special(r));
      }
      continue;
    }
    // Content words mostly take a particle or an ending, as in prose.
    if (roll < 30) {
      line += r.pick(kKanjiWords);
      if (r.chance(60)) line += r.pick(kHiraganaWords);
    } else if (roll < 44) {
      line += r.pick(kHiraganaWords);
    } else if (roll < 52) {
      line += r.pick(kOkuriganaWords);
    } else if (roll < 64) {
      katakana_word(r, half, line);
      if (r.chance(50)) line += r.pick(kHiraganaWords);
    } else if (roll < 72) {
      line += punctuation(r);
    } else if (roll < 78) {
      line += r.pick(kAsciiWords);
    } else if (roll < 82) {
      line += number(r);
    } else if (roll < 85) {
      line += full_width_of(r.chance(50) ? r.pick(kAsciiWords) : number(r).c_str());
    } else if (roll < 88) {
      // A list written with bare commas, as people typed them.
      line += r.pick(kKatakanaWords);
      line += ',';
      line += r.chance(50) ? r.pick(kAsciiWords) : r.pick(kKanjiWords);
    } else if (roll < 90) {
      // The long-vowel mark typed where a hyphen was meant: PCー98.
      line += r.pick(kAsciiWords);
      line += "\x81\x5b";
      line += std::to_string(r.below(100));
    } else if (roll < 92) {
      put_code(line, nec_special(r));
    } else if (roll < 93) {
      line += r.pick(kOldKanji)[0];
    } else if (roll < 94) {
      put_code(line, 0x8140);  // full-width space
    } else {
      line += r.pick(kHiraganaWords);
    }
  }
}

void ascii_line(Random& r, size_t target, std::string& line) {
  while (line.size() < target) {
    if (!line.empty()) line += r.chance(8) ? ", " : " ";
    if (r.chance(10)) {
      line += number(r);
    } else {
      line += r.pick(kEnglishWords);
    }
  }
  line += '.';
}

// Lines of a text file with their line ends; the style of line end changes
// now and then, as in files pieced together from several sources.
class LineMaker {
 public:
  LineMaker(Kind kind, uint64_t seed) : kind_(kind), random_(seed) {}

  void append_line(std::string& out) {
    line_.clear();
    Random& r = random_;
    if (r.chance(2)) crlf_ = !crlf_;
    if (!r.chance(8)) {
      size_t target;
      if (r.chance(1)) {
        target = 1200 + r.below(2400);  // a paragraph kept as one line
      } else if (kind_ == Kind::kanji) {
        target = 60 + r.below(100);
      } else {
        target = 20 + r.below(120);
      }
      if (r.chance(2) && kind_ != Kind::ascii) {
        for (size_t i = 0; i < target / 2; ++i) put_code(line_, box_drawing(r));
      } else if (kind_ == Kind::ascii) {
        ascii_line(r, target, line_);
      } else {
        japanese_line(r, half_, kind_, target, line_);
      }
    }
    out += line_;
    out += crlf_ ? "\r\n" : "\n";
  }

 private:
  Kind kind_;
  Random random_;
  HalfWidth half_;
  std::string line_;
  bool crlf_ = true;
};

bool write_all(FILE* f, const std::string& s) { return std::fwrite(s.data(), 1, s.size(), f) == s.size(); }

bool close_checked(FILE* f, const char* path) {
  if (std::fclose(f) != 0) {
    std::perror(path);
    return false;
  }
  return true;
}

int write_corpus(Kind kind, unsigned long long size, const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    std::perror(path);
    return 1;
  }
  LineMaker lines(kind, 0x746F6C76616E6500ull + static_cast<uint64_t>(kind));
  std::string chunk;
  unsigned long long written = 0;
  while (written < size) {
    chunk.clear();
    while (chunk.size() < (1u << 20) && written + chunk.size() < size) lines.append_line(chunk);
    if (!write_all(f, chunk)) {
      std::perror(path);
      std::fclose(f);
      return 1;
    }
    written += chunk.size();
  }
  return close_checked(f, path) ? 0 : 1;
}

// The files go 100 to a subdirectory (d000, d001, ...): the converter lists
// at most 200 entries per directory it searches, as it always has, so a
// whole archive is reached with a pattern such as */*.txt.
int write_files(unsigned count, const char* directory) {
  LineMaker lines(Kind::mixed, 0x66696C6573ull);
  Random sizes(0x73697A6573ull);
  std::string text;
  std::error_code made;
  std::filesystem::create_directories(directory, made);
  if (made) {
    std::fprintf(stderr, "%s: %s\n", directory, made.message().c_str());
    return 1;
  }
  for (unsigned i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/d%03u", i / 100);
    std::string subdirectory = std::string(directory) + name;
    std::error_code error;
    if (i % 100 == 0 && !std::filesystem::create_directory(subdirectory, error) && error) {
      std::fprintf(stderr, "%s: %s\n", subdirectory.c_str(), error.message().c_str());
      return 1;
    }
    std::snprintf(name, sizeof name, "/%05u.txt", i);
    std::string path = subdirectory + name;
    size_t target = 3072 + sizes.below(2048);
    text.clear();
    while (text.size() < target) lines.append_line(text);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
      std::perror(path.c_str());
      return 1;
    }
    if (!write_all(f, text)) {
      std::perror(path.c_str());
      std::fclose(f);
      return 1;
    }
    if (!close_checked(f, path.c_str())) return 1;
  }
  return 0;
}

// --- the definition file -------------------------------------------------

struct Rule {
  std::string source;
  std::string replacement;
};

void add(std::vector<Rule>& rules, unsigned code, const std::string& replacement) {
  Rule rule;
  put_code(rule.source, code);
  rule.replacement = replacement;
  rules.push_back(rule);
}

std::vector<Rule> make_rules() {
  std::vector<Rule> rules;
  // Row 1: full-width space and punctuation to ASCII, a few symbols spelled.
  static const struct {
    unsigned code;
    const char* text;
  } row1[] = {
      {0x8140, " "},  {0x8143, ","},   {0x8144, "."},   {0x8146, ":"},   {0x8147, ";"},
      {0x8148, "?"},  {0x8149, "!"},   {0x814D, "`"},   {0x814F, "^"},   {0x8151, "_"},
      {0x815E, "/"},  {0x815F, "\\"},  {0x8160, "~"},   {0x8162, "|"},   {0x8165, "'"},
      {0x8166, "'"},  {0x8167, "\""},  {0x8168, "\""},  {0x8169, "("},   {0x816A, ")"},
      {0x816D, "["},  {0x816E, "]"},   {0x816F, "{"},   {0x8170, "}"},   {0x8171, "<"},
      {0x8172, ">"},  {0x8179, "["},   {0x817A, "]"},   {0x817B, "+"},   {0x817E, "x"},
      {0x8180, "/"},  {0x8181, "="},   {0x8183, "<"},   {0x8184, ">"},   {0x8185, "<="},
      {0x8186, ">="}, {0x818F, "\\"},  {0x8190, "$"},   {0x8193, "%"},   {0x8194, "#"},
      {0x8195, "&"},  {0x8196, "*"},   {0x8197, "@"},   {0x819B, "o"},   {0x819C, "*"},
      {0x819D, "@"},  {0x819E, "<>"},  {0x819F, "<>"},  {0x81A0, "[]"},  {0x81A1, "[]"},
      {0x81A2, "^"},  {0x81A3, "^"},   {0x81A6, "*"},   {0x81A8, "->"},  {0x81A9, "<-"},
      {0x81AA, "^"},  {0x81AB, "v"},   {0x8199, "*"},   {0x819A, "*"},   {0x81F4, "#"},
  };
  for (const auto& r : row1) add(rules, r.code, r.text);
  // Row 8: PC-98 box drawing to ASCII lines.
  static const char* const box[] = {"-", "|", "+", "+", "+", "+", "+", "+", "+", "+", "+",
                                    "=", "|", "+", "+", "+", "+", "+", "+", "+", "+", "+",
                                    "+", "+", "+", "+", "+", "+", "+", "+", "+", "+"};
  for (unsigned i = 0; i < 32; ++i) add(rules, 0x849F + i, box[i]);
  // Row 13: circled numbers, Roman numerals, units and signs.
  for (unsigned i = 0; i < 20; ++i) add(rules, 0x8740 + i, "(" + std::to_string(i + 1) + ")");
  static const char* const roman[] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X"};
  for (unsigned i = 0; i < 10; ++i) add(rules, 0x8754 + i, roman[i]);
  static const char* const units[] = {"mm",  "kg",  "cm",  "m",   "g",   "t",   "a",   "ha",
                                      "l",   "W",   "cal", "$",   "c",   "%",   "mb",  "p",
                                      "mm",  "cm",  "km",  "mg",  "kg",  "cc",  "m2"};
  for (unsigned i = 0; i < 23; ++i) add(rules, 0x875F + i, units[i]);
  static const char* const signs[] = {"\"", "\"", "No.", "K.K.", "Tel", "(up)", "(mid)",
                                      "(down)", "(L)", "(R)", "(K)", "(Y)", "(Ltd)", "(Co)",
                                      "(Rep)", "M", "T", "S", "H"};
  for (unsigned i = 0; i < 19; ++i) add(rules, 0x8780 + i, signs[i]);
  // Row 6: Greek letters, spelled in ASCII.
  static const char* const greek[] = {"Alpha", "Beta",  "Gamma", "Delta", "Epsilon", "Zeta",
                                      "Eta",   "Theta", "Iota",  "Kappa", "Lambda",  "Mu",
                                      "Nu",    "Xi",    "Omicron", "Pi",  "Rho",     "Sigma",
                                      "Tau",   "Upsilon", "Phi", "Chi",   "Psi",     "Omega"};
  for (unsigned i = 0; i < 24; ++i) add(rules, 0x839F + i, greek[i]);
  for (unsigned i = 0; i < 24; ++i) {
    std::string lower = greek[i];
    lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
    add(rules, 0x83BF + i, lower);
  }
  // Old kanji forms to the new ones.
  for (const auto& pair : kOldKanji) {
    Rule rule;
    rule.source = pair[0];
    rule.replacement = pair[1];
    rules.push_back(rule);
  }
  // NEC's selected IBM extensions and the user-defined area: whole lead
  // bytes, deleted.
  for (unsigned lead : {0xEDu, 0xEEu, 0xF0u, 0xF1u}) {
    Rule rule;
    rule.source = std::string(1, static_cast<char>(lead));
    rules.push_back(rule);
  }
  add(rules, 0x8140, "_");  // shadowed by the first full-width space rule
  // Cyrillic letters, spelled, up to 300 rules.
  static const char* const cyrillic[] = {"A",  "B",  "V",    "G", "D", "E", "Yo", "Zh", "Z",
                                         "I",  "J",  "K",    "L", "M", "N", "O",  "P",  "R",
                                         "S",  "T",  "U",    "F", "H", "C", "Ch", "Sh", "Shch",
                                         "\"", "Y", "'", "E", "Yu", "Ya"};
  for (unsigned i = 0; i < count_of(cyrillic); ++i) add(rules, 0x8440 + i, cyrillic[i]);
  for (unsigned i = 0; rules.size() < 300; ++i) {
    std::string lower = cyrillic[i];
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
    add(rules, 0x8470 + i, lower);
  }
  return rules;
}

// 300 rules for codes of rows 9 to 12, which no corpus holds: every lookup
// is made and none hits, so the run shows what the lookup itself costs.
std::vector<Rule> make_unused_rules() {
  std::vector<Rule> rules;
  for (unsigned i = 0; rules.size() < 300; ++i) {
    unsigned trail = 0x40 + i % 0xBC;
    if (trail >= 0x7F) ++trail;  // 0x7F is no second byte of Shift-JIS
    add(rules, (0x85 + i / 0xBC) << 8 | trail, "?");
  }
  return rules;
}

int write_rules(const char* path, bool unused) {
  std::vector<Rule> rules = unused ? make_unused_rules() : make_rules();
  if (rules.size() != 300) {
    std::fprintf(stderr, "make_corpus: %zu rules instead of 300\n", rules.size());
    return 1;
  }
  std::string text = unused ? "# 300 rules for codes of rows 9-12, which the corpora never hold.\r\n"
                            : "# 300 rules for the benchmark: row 1, 6, 8 and 13 symbols, old kanji.\r\n";
  for (const Rule& rule : rules) {
    char delimiter = '/';
    for (char d : {'/', ':', ',', ';'}) {
      if (rule.replacement.find(d) == std::string::npos) {
        delimiter = d;
        break;
      }
    }
    text += delimiter + rule.source + delimiter + rule.replacement + delimiter + "\r\n";
  }
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr || !write_all(f, text)) {
    std::perror(path);
    if (f != nullptr) std::fclose(f);
    return 1;
  }
  return close_checked(f, path) ? 0 : 1;
}

bool parse_size(const char* text, unsigned long long* size) {
  char* end;
  errno = 0;
  unsigned long long n = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text) return false;
  switch (*end) {
    case 'K': n <<= 10; ++end; break;
    case 'M': n <<= 20; ++end; break;
    case 'G': n <<= 30; ++end; break;
    default: break;
  }
  *size = n;
  return *end == '\0';
}

int usage() {
  std::fputs(
      "usage: make_corpus mixed|kanji|ascii SIZE FILE   (SIZE in bytes, or with K, M, G)\n"
      "       make_corpus files COUNT DIRECTORY          (COUNT files of about 4 KB, 100 a subdirectory)\n"
      "       make_corpus rules FILE                     (a definition file of 300 rules)\n"
      "       make_corpus unused-rules FILE              (300 rules for codes no corpus holds)\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string what = argv[1];
  unsigned long long n;
  if (what == "rules" && argc == 3) return write_rules(argv[2], false);
  if (what == "unused-rules" && argc == 3) return write_rules(argv[2], true);
  if (argc != 4 || !parse_size(argv[2], &n)) return usage();
  if (what == "mixed") return write_corpus(Kind::mixed, n, argv[3]);
  if (what == "kanji") return write_corpus(Kind::kanji, n, argv[3]);
  if (what == "ascii") return write_corpus(Kind::ascii, n, argv[3]);
  if (what == "files") return write_files(static_cast<unsigned>(n), argv[3]);
  return usage();
}
