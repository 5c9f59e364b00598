#include "expansion.h"

#include <cstdlib>
#include <cstring>

namespace tolvane {

// For now every argument names one file, exactly as typed.
char** expand_argument(const char* argument) {
  auto** names = static_cast<char**>(std::malloc(2 * sizeof(char*)));
  size_t size = std::strlen(argument) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (names == nullptr || copy == nullptr) std::abort();
  std::memcpy(copy, argument, size);
  names[0] = copy;
  names[1] = nullptr;
  return names;
}

void free_expansion(char** names) {
  for (char** p = names; *p != nullptr; ++p) std::free(*p);
  std::free(names);
}

}  // namespace tolvane
