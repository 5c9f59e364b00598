// The converter's entry: the whole run over a command line.
#pragma once

namespace tolvane {

/// Runs the converter over a command line: the program's top level, the one
/// place that turns refusals and failures into messages. Returns the exit
/// status; the caller ends the program with it (exit_program).
int run_converter(int argc, char** argv);

}  // namespace tolvane
