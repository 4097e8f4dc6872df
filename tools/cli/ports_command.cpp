// (Placeholder: the ports subcommand lands with device discovery.)
#include "subcommands.h"

bool cli_ports_subcommand(const char*, int, char**, int*) { return false; }
