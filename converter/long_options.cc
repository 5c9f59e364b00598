// The table of long options and their lookup.
#include "long_options.h"

#include <cstring>

namespace tolvane {

namespace {

const LongOption kLongOptions[] = {
    {"help", false, LongOptionId::help},
    {"version", false, LongOptionId::version},
    {"from", true, LongOptionId::from},
    {"to", true, LongOptionId::to},
    {"eol", true, LongOptionId::eol},
    // Both spellings: alone, and with the number of threads.
    {"jobs", false, LongOptionId::jobs},
    {"jobs", true, LongOptionId::jobs},
};

}  // namespace

const LongOption* find_long_option(const char* argument, const char** value) {
  const char* spelt = argument + 2;
  for (const LongOption& option : kLongOptions) {
    size_t length = std::strlen(option.name);
    if (std::strncmp(spelt, option.name, length) != 0) continue;
    const char* rest = spelt + length;
    if (!option.takes_value && *rest == '\0') {
      *value = nullptr;
      return &option;
    }
    if (option.takes_value && *rest == '=') {
      *value = rest + 1;
      return &option;
    }
  }
  return nullptr;
}

}  // namespace tolvane
