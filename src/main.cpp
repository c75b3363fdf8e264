// Process entry: hands the command line to the host and runs the program entry.
#include "host/kernel.h"
#include "platform/program_entry.h"
#include "resources/string_tables.h"

int main(int argc, char** argv) {
  host::SetProcessArguments(argc, argv);
  InstallErrorTextHooks();  // the fatal exit shows the error table's texts
  vostrakMain();
}
