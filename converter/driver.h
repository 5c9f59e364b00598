// The converter's entry: the whole run over a command line.
#pragma once

namespace tolvane {

/// Runs the converter and returns its exit status; fatal errors end the
/// program from inside with status 1.
int run_converter(int argc, char** argv);

}  // namespace tolvane
