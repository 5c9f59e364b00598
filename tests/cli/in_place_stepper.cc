// A converter for tests that stops in the middle of a rewrite in place, just
// before the chosen step that creates or renames a file, so that a test can
// kill it exactly there. It then writes a marker file and waits to be
// killed.
//   in_place_stepper STEP MARKER FILE
// Ends with 0 once FILE is converted, 3 when the rewrite had fewer steps
// than STEP, 1 when the rewrite failed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "in_place.h"

namespace {

struct Stop {
  int at = 0;
  int seen = 0;
  const char* marker = nullptr;
};

void before_step(void* context, const char* step) {
  auto* stop = static_cast<Stop*>(context);
  if (++stop->seen != stop->at) return;
  if (FILE* f = std::fopen(stop->marker, "wb")) {
    std::fputs(step, f);
    std::fclose(f);
  }
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  Stop stop;
  stop.at = std::atoi(argv[1]);
  stop.marker = argv[2];
  tolvane::RuleIndex rules;
  if (!rules.build(nullptr)) return 2;
  auto work = std::make_unique<tolvane::InPlaceWork>();
  tolvane::InPlaceHooks hooks;
  hooks.context = &stop;
  hooks.before_step = before_step;
  auto result = tolvane::convert_in_place(argv[3], rules, tolvane::ConverterOptions{}, *work,
                                          hooks);
  if (result.outcome != tolvane::InPlaceResult::Outcome::kConverted) {
    std::fprintf(stderr, "%s: %s\n", argv[3], std::strerror(result.error));
    return 1;
  }
  return stop.seen < stop.at ? 3 : 0;
}
