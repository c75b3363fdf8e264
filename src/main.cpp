// Process entry: hands the command line to the host and runs the program entry.
#include "host/kernel.h"
#include "platform/program_entry.h"

int main(int argc, char** argv) {
  host::SetProcessArguments(argc, argv);
  vostrakMain();
}
