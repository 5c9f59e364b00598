// Rewriting one file in place, safely: the converted text goes into a new
// hidden file beside it, which takes the file's name only once it is
// complete, while the previous contents take the backup name. Usable without
// the command line: nothing is printed and nothing global is kept.
#pragma once

#include <cstdint>
#include <string>

#include "charset.h"
#include "options.h"
#include "pipeline.h"
#include "rule_index.h"
#include "text_stream.h"

namespace tolvane {

/// How one rewrite in place ended.
struct InPlaceResult {
  enum class Outcome {
    kConverted,   // the name holds the converted text, the backup the previous one
    kUnchanged,   // the text was already converted: nothing was touched
    kDirectory,   // the name is a directory: nothing was touched (error is EISDIR)
    kBackupName,  // the name carries the backup extension: nothing was touched
    kRefused,     // the conversion refused the file: nothing was touched
    kFailed,      // error tells why; the file holds its previous contents
  };
  Outcome outcome = Outcome::kFailed;
  int error = 0;  // an errno value for kFailed and kDirectory
};

/// Buffers for rewrites, reused from file to file. One per thread; large, so
/// take it from the heap.
struct InPlaceWork {
  TextReader reader;
  TextWriter writer;
  uint8_t converted[kPieceWorkSize];
  uint8_t compared[64 * 1024];
};

/// Ways to watch a rewrite; each one may be left empty.
struct InPlaceHooks {
  void* context = nullptr;
  /// The file is open and locked, and is about to be read.
  void (*started)(void* context, const std::string& name) = nullptr;
  /// A file of ours now exists under `path` (slot 0: the new file, slot 1:
  /// the spare name of the previous contents) and is to be removed if the
  /// program is interrupted; `path` is nullptr once the slot is free again.
  void (*temporary)(void* context, int slot, const char* path) = nullptr;
  /// Before each step that creates or renames a file (for tests).
  void (*before_step)(void* context, const char* step) = nullptr;
};

/// What TextConversion::convert returns for a file it will not convert.
constexpr int kConversionRefused = -1;

/// How the text of a file is converted.
struct TextConversion {
  /// Writes the converted text of `in`, read from its start, to `out`;
  /// `name` is the name given, for reports. Returns 0 when done, the errno
  /// value of a failed read, or kConversionRefused to leave the file alone
  /// (before anything was written).
  int (*convert)(void* context, platform::FileHandle in, TextWriter& out, const std::string& name);
  void* context;
};

/// The hidden name of the new file that replaces `path` (slot 0), or of the
/// spare name for its previous contents (slot 1): in the same directory,
/// "." + the file's name + ".tolvane-new" or ".tolvane-old".
std::string rewrite_name(const std::string& path, int slot, Charset names = Charset::shift_jis);

/// Rewrites the file `name` in place with `conversion`, the names walked in
/// `names`. A symbolic link stays a link: the file it points to is
/// rewritten, with its backup beside it. Another rewrite of the same file,
/// in this process or another, is waited for, so that the two end as if run
/// one after the other. Errors are returned, never printed. (work.reader and
/// work.converted are left to the conversion.) With `listed_as_file`, the
/// name came from a listing that gave it as a regular file: it is opened as
/// it stands, and only a link or a directory found there now is looked at
/// as above; what comes of it is the same.
InPlaceResult rewrite_in_place(const std::string& name, Charset names,
                               const TextConversion& conversion, InPlaceWork& work,
                               const InPlaceHooks& hooks = {}, bool listed_as_file = false);

/// rewrite_in_place() with the pipeline's conversion by `rules` and
/// `options`, Shift-JIS text in and out.
InPlaceResult convert_in_place(const std::string& name, const RuleIndex& rules,
                               const ConverterOptions& options, InPlaceWork& work,
                               const InPlaceHooks& hooks = {}, Charset names = Charset::shift_jis);

}  // namespace tolvane
