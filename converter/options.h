// The converter's switches, set once by the option scan.
#pragma once

namespace tolvane {

struct ConverterOptions {
  bool opt_no_inference = false;    // -d: no repair of mistyped long-vowel marks and hyphens
  bool opt_no_ascii_space = false;  // -a: no space between ASCII and double-byte text
  bool opt_no_comma_space = false;  // -c: no space after a comma
  bool opt_to_stdout = false;       // -s and the lone "-": converted text to standard output
  bool opt_from_stdin = false;      // the lone "-": convert standard input
};

}  // namespace tolvane
