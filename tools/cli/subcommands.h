// SPDX-License-Identifier: MIT
// tolvex-cli subcommands beside the generic mode.
#pragma once

#include <string>

// Each returns true when `name` is one of its subcommands, after running it with the arguments
// that follow the name (argv[0] is the first of them) and storing the exit status.

// cnpj, cpf, base64, uf, retorno, resposta (no library needed)
bool cli_fiscal_subcommand(const char* name, int argc, char** argv, int* exit_status);
// ports (no library needed)
bool cli_ports_subcommand(const char* name, int argc, char** argv, int* exit_status);
// one per command of the SAT function set: ativar-sat, enviar-dados-venda, ... (through the library)
bool cli_device_subcommand(const char* name, int argc, char** argv, int* exit_status);
// diagnostico
bool cli_diagnostics_subcommand(const char* name, int argc, char** argv, int* exit_status);
// info (reads a library file, loads nothing)
bool cli_info_subcommand(const char* name, int argc, char** argv, int* exit_status);

// The device a COM name opens on this platform: "/dev/tolvex/com9 -> /dev/ttyACM0", with
// " (ausente)" when a link leads nowhere; "" on Windows, where the name is the device.
std::string cli_port_device(const char* name);
// The emulator port the session falls back to when no SAT is found ("" when it is off or unset);
// `enabled` tells whether [SAT_EMULATOR] Enable is 1.
std::string cli_emulator_port(bool* enabled);
// Lists the per-command subcommands with a line each, for the help text.
void cli_print_device_commands();
// The IBGE code of a UF given by code, abbreviation ("SP") or name ("SAO PAULO"); -1 when none.
int cli_uf_code(const char* text);
