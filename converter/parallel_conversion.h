// One input converted on several threads: the input is cut at line starts
// into blocks, the blocks are converted at once by a set of workers, and
// their text is written in the order read. What is written, and what is
// reported, is exactly what the conversion on one thread gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "options.h"
#include "platform/file_system.h"
#include "rule_index.h"
#include "text_encoder.h"
#include "text_modes.h"
#include "text_writer.h"

namespace tolvane {

/// The bytes of input a block is filled to before it is cut.
constexpr size_t kBlockSize = 256 * 1024;

/// A regular file of this many bytes or more is not read by the thread that
/// cuts it, where the system lets threads read a file at offsets at once
/// (platform::shared_reads_at): each worker reads its own blocks. Smaller
/// ones are read by the cutting thread, as everything else is.
constexpr uint64_t kCutInFileAtLeast = 512 * 1024;

/// Where a block of `size` bytes that begins at a piece start and holds no
/// line feed may end so that its pieces are those that the reader cuts from
/// the whole input: the start of a piece with more than a piece and its line
/// end still behind it. Returns 0 when the block is too short for a cut.
size_t piece_cut(const uint8_t* data, size_t size);

/// What one input gave besides its text.
struct ParallelResult {
  int read_error = 0;         // the errno of a failed read, 0 if none
  Replacements replaced;      // as the one-thread conversion counts them
};

/// A set of worker threads for the whole run, used for one input after
/// another. Only the thread that made it calls convert(); while it runs,
/// nothing else may use its `out`.
class ParallelConverter {
 public:
  /// Starts `jobs` workers that convert as `rules`, `options` and `modes`
  /// say. Fewer may start when the system refuses threads (see ready()).
  ParallelConverter(const RuleIndex& rules, const ConverterOptions& options,
                    const TextModes& modes, unsigned jobs);
  ~ParallelConverter();
  ParallelConverter(const ParallelConverter&) = delete;
  ParallelConverter& operator=(const ParallelConverter&) = delete;

  /// False when no worker could be started or memory ran out; the caller
  /// then converts on its own thread.
  bool ready() const;

  /// Who writes the converted blocks to `out`: the workers in turn, while
  /// this thread goes on reading; or this thread between its reads, for an
  /// output that reads the input file itself (a rewrite in place compares
  /// with it), which must never read beside the reading of the blocks.
  enum class Writing { by_workers, by_reader };

  /// Converts the `size` bytes at `first`, then `file` from its position
  /// (kNoFile: nothing more), up to its end or a Ctrl-Z, into `out`. Reading
  /// stops at a read error or once a write to `out` fails; the text of what
  /// was read before a read error is written all the same. The file's
  /// position is left behind what was read, as after plain reads of it.
  ParallelResult convert(platform::FileHandle file, const uint8_t* first, size_t size,
                         TextWriter& out, Writing writing = Writing::by_workers);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// For tests: `hook` is called on a worker before it reads a block of a
/// file cut where it stands, `offset` bytes into the file (null: no more
/// calls).
void set_block_read_hook(void (*hook)(uint64_t offset));

/// The number of threads `--jobs` without a value asks for: the system's
/// count of cores, at least 1.
unsigned core_count();

/// The most threads --jobs takes.
constexpr unsigned kMaxJobs = 256;

/// Reads the value of --jobs: null (no value) gives core_count(), a decimal
/// number from 1 to kMaxJobs gives itself; false for anything else.
bool parse_jobs(const char* value, unsigned* jobs);

}  // namespace tolvane
