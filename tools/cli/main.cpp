// (Placeholder: tolvex-cli lands with the library spine.)
#include <cstdio>

#include "subcommands.h"

int main(int argc, char** argv) {
  int status = 2;
  if (argc >= 2 && (cli_fiscal_subcommand(argv[1], argc - 2, argv + 2, &status) ||
                    cli_ports_subcommand(argv[1], argc - 2, argv + 2, &status)))
    return status;
  std::fprintf(stderr, "usage: tolvex-cli LIBRARY EXPORT [ARGS...]\n");
  return 2;
}
