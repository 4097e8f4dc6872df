// (Placeholder: the fiscal-data subcommands land with the fiscal helpers.)
#include "subcommands.h"

bool cli_fiscal_subcommand(const char*, int, char**, int*) { return false; }
