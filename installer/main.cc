// tolvinst: installs the converter into the directory given on the command line.
#include "console.h"
#include "installer.h"

int main(int argc, char** argv) { tolvinst::exit_program(tolvinst::run_installer(argc, argv)); }
