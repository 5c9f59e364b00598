// The converter's long options: every option added after the single-letter
// ones is spelt "--name" or "--name=value" and listed here.
#pragma once

namespace tolvane {

enum class LongOptionId {
  help,     // --help: banner, usage and this list on standard output, status 0
  version,  // --version: "tolvane <version>" on standard output, status 0
  from,     // --from=utf-8|sjis: the encoding of the text read; turns the UTF-8 guard off
  to,       // --to=utf-8|sjis: the encoding of the text written
  eol,      // --eol=crlf|lf|keep: how line ends are written
  jobs,     // --jobs, --jobs=N: convert on N threads (alone: one per core)
};

struct LongOption {
  const char* name;  // behind the "--"
  bool takes_value;  // spelt "--name=value" (else exactly "--name")
  LongOptionId id;
};

/// The long option that `argument` (which begins with "--") spells, or null:
/// an option without a value must be matched exactly, one with a value by
/// "--name=" and anything behind it, which `*value` then points at. An
/// argument that spells none is an unknown option, as "--" itself is.
const LongOption* find_long_option(const char* argument, const char** value);

}  // namespace tolvane
