// The one pass alone over a file held in memory, on each path the processor
// can run (the AVX2 path with and without the block step, and with it
// and its runs of double-byte characters in blocks), with nothing
// around it: the fastest of several rounds of each, taken in turn, so that
// other work on a shared machine disturbs the figures less. Run by hand:
//   pass_bench FILE [DEFINITIONS] [ROUNDS] [PATH]
// PATH (portable, sse2, avx2, avx2+blocks, "+run blocks") times that path
// alone, for a profiler. With SMALL_OUT=1 in the environment the pass
// writes into one buffer of 1 MiB over and over, as the program does, so
// that writing a fresh buffer the size of the output does not hide the
// cost of the loops.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "definition_loader.h"
#include "pipeline.h"
#include "rule_index.h"
#include "text_stream.h"
#include "wide_compare.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pass_bench FILE [DEFINITIONS] [ROUNDS] [PATH]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  tolvane::RuleList list;
  if (argc > 2 && argv[2][0] != '\0') {
    tolvane::TextWriter out, err;
    std::string ignored;
    out.attach_string(&ignored);
    err.attach_string(&ignored);
    tolvane::load_definitions(argv[2], true, out, err, &list);
  }
  tolvane::RuleIndex rules;
  if (!rules.build(list.head)) return 1;
  int rounds = argc > 3 ? std::atoi(argv[3]) : 9;
  std::vector<uint8_t> work(tolvane::kPieceWorkSize);
  tolvane::PassContext context{&rules, tolvane::ConverterOptions{}, work.data()};
  std::vector<uint8_t> output(input.size() * 4 + tolvane::converted_size_bound(tolvane::kMaxPiece) * 2);
  struct Path {
    const char* name;
    tolvane::WidePath wide;
    bool blocks;
    bool run_blocks;
  };
  std::vector<Path> paths;
  for (Path p : {Path{"portable", tolvane::WidePath::portable, false, false},
                 Path{"sse2", tolvane::WidePath::sse2, false, false},
                 Path{"avx2", tolvane::WidePath::avx2, false, false},
                 Path{"avx2+blocks", tolvane::WidePath::avx2, true, false},
                 Path{"+run blocks", tolvane::WidePath::avx2, true, true}}) {
    if (argc > 4 && std::string(argv[4]) != p.name) continue;
    if (tolvane::wide_path_available(p.wide)) paths.push_back(p);
  }
  std::vector<double> best(paths.size(), 1e9);
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < paths.size(); ++i) {
      tolvane::force_block_step(paths[i].blocks);
      tolvane::force_run_blocks(paths[i].run_blocks);
      tolvane::PassFunction pass = tolvane::pass_for(paths[i].wide);
      auto start = std::chrono::steady_clock::now();
      const uint8_t* p = input.data();
      const uint8_t* end = p + input.size();
      uint8_t* w = output.data();
      static const bool small = getenv("SMALL_OUT") != nullptr;
      if (small) {
        while (p < end) { w = output.data(); p = pass(p, end, context, &w, output.data() + (1 << 20)); }
      } else {
        while (p < end) p = pass(p, end, context, &w, output.data() + input.size() * 4);
      }
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      best[i] = std::min(best[i], s);
    }
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    std::printf("%-12s %8.2f ms %8.1f MB/s\n", paths[i].name, best[i] * 1000,
                static_cast<double>(input.size()) / 1e6 / best[i]);
  }
  tolvane::free_rules(&list);
  return 0;
}
