/*
 * Passes the command line to run_converter and its result to exit_program.
 */
#include "driver.h"
#include "text_stream.h"

int main(int argc, char** argv) { tolvane::exit_program(tolvane::run_converter(argc, argv)); }
