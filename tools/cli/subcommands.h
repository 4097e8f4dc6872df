// tolvex-cli subcommands that work without loading the library (they use the core directly).
#pragma once

// Each returns true when `name` is one of its subcommands, after running it with the arguments
// that follow the name (argv[0] is the first of them) and storing the exit status.

// cnpj, cpf, base64, uf, retorno, resposta
bool cli_fiscal_subcommand(const char* name, int argc, char** argv, int* exit_status);
// ports
bool cli_ports_subcommand(const char* name, int argc, char** argv, int* exit_status);
