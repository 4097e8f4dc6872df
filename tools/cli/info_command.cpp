// SPDX-License-Identifier: MIT
// tolvex-cli info: what a TOLVEX library file is (version, build, word size, calling convention)
// and which of the exports it carries, read from the file without loading it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/export_table.h"
#include "library_file.h"
#include "subcommands.h"

namespace {

// The calling convention this program calls the exports with.
const char* own_convention() {
#if defined(_WIN64)
  return "x64";
#elif defined(_WIN32) && !defined(TOLVEX_USE_CDECL)
  return "stdcall";
#else
  return "cdecl";
#endif
}

// The caller a DLL is checked against when none is named: this program on Windows; none elsewhere
// (a Linux program loads no DLL).
const char* default_dll_caller() {
#if defined(_WIN32)
  return own_convention();
#else
  return nullptr;
#endif
}

int info_usage() {
  std::fprintf(stderr,
               "uso: tolvex-cli info [--convencao stdcall|cdecl|x64] BIBLIOTECA\n"
               "  mostra a versão, a compilação, os bits, a convenção de chamada e as dezessete\n"
               "  funções exportadas de TOLVEX.dll ou libtolvex.so, lidas do arquivo (sem carregá-lo)\n"
               "  --convencao  a convenção do programa que vai chamar a DLL (por padrão, no Windows,\n"
               "               a desta tolvex-cli: %s, %d bits); avisa quando não combina\n"
               "saída: 0 tudo certo; 1 arquivo ilegível ou exportações faltando; 2 uso incorreto;\n"
               "       3 a convenção ou os bits não combinam com os do chamador\n",
               own_convention(), static_cast<int>(sizeof(void*) * 8));
  return 2;
}

const char* or_unknown(const std::string& s) { return s.empty() ? "(não encontrada)" : s.c_str(); }

// The exported names: one for each command of the catalogue, and VersaoDllTolvex.
std::vector<std::string> expected_exports() {
  std::vector<std::string> names;
  for (const tolvex_tools::Export& e : tolvex_tools::kExports) names.emplace_back(e.name);
  return names;
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
  for (const std::string& s : list)
    if (s == name) return true;
  return false;
}

int run_info(const char* path, const char* caller) {
  LibraryFile lib;
  std::string error;
  if (!read_library_file(path, &lib, &error)) {
    std::fprintf(stderr, "tolvex-cli info: %s: %s\n", path, error.c_str());
    return 1;
  }
  std::string convention = lib.convention;
  if (convention.empty() && lib.bits == 64) convention = lib.format == LibraryFile::Pe ? "x64" : "cdecl";

  std::printf("Biblioteca:  %s\n", path);
  std::printf("Formato:     %s\n", lib.format == LibraryFile::Pe ? "DLL do Windows (PE)" : "biblioteca ELF");
  std::printf("Versão:      %s\n", or_unknown(lib.version));
  std::printf("Compilação:  %s\n", or_unknown(lib.build));
  std::printf("Bits:        %d\n", lib.bits);
  std::printf("Convenção:   %s\n", or_unknown(convention));
  if (lib.format == LibraryFile::Pe) {
    std::printf("Descrição:   %s\n", or_unknown(lib.file_description));
    std::printf("FileVersion: %s\n", or_unknown(lib.file_version));
    std::printf("Nome original: %s\n", or_unknown(lib.original_filename));
  }

  const std::vector<std::string> expected = expected_exports();
  int found = 0;
  for (const std::string& name : expected) found += contains(lib.exports, name) ? 1 : 0;
  std::printf("Exportações: %d de %d\n", found, static_cast<int>(expected.size()));
  for (const std::string& name : expected)
    std::printf("  %s %s\n", contains(lib.exports, name) ? "ok   " : "FALTA", name.c_str());
  for (const std::string& name : lib.exports)
    if (!contains(expected, name)) std::printf("  a mais %s\n", name.c_str());

  int status = found == static_cast<int>(expected.size()) ? 0 : 1;
  if (status != 0) std::fprintf(stderr, "tolvex-cli info: AVISO: faltam exportações em %s\n", path);
  if (!lib.ident_bits.empty() && lib.ident_bits != std::to_string(lib.bits)) {
    std::fprintf(stderr, "tolvex-cli info: AVISO: a identificação diz %s bits, o cabeçalho %d\n",
                 lib.ident_bits.c_str(), lib.bits);
    status = 1;
  }

  if (lib.format != LibraryFile::Pe || caller == nullptr) return status;
  const int caller_bits = std::strcmp(caller, "x64") == 0 ? 64 : 32;
  if (caller_bits != lib.bits) {
    std::fprintf(stderr,
                 "tolvex-cli info: AVISO: um programa de %d bits não carrega esta DLL de %d bits; use a DLL de "
                 "%d bits\n",
                 caller_bits, lib.bits, caller_bits);
    return status == 0 ? 3 : status;
  }
  if (lib.bits == 32 && !convention.empty() && convention != caller) {
    std::fprintf(stderr,
                 "tolvex-cli info: AVISO: a DLL usa a convenção %s, mas o chamador usa %s: cada chamada "
                 "deslocaria a pilha; use a DLL %s\n",
                 convention.c_str(), caller, caller);
    return status == 0 ? 3 : status;
  }
  return status;
}

}  // namespace

bool cli_info_subcommand(const char* name, int argc, char** argv, int* exit_status) {
  if (std::strcmp(name, "info") != 0) return false;
  const char* caller = default_dll_caller();
  int k = 0;
  if (k + 1 < argc && std::strcmp(argv[k], "--convencao") == 0) {
    caller = argv[k + 1];
    if (std::strcmp(caller, "stdcall") != 0 && std::strcmp(caller, "cdecl") != 0 && std::strcmp(caller, "x64") != 0) {
      *exit_status = info_usage();
      return true;
    }
    k += 2;
  }
  *exit_status = argc - k == 1 ? run_info(argv[k], caller) : info_usage();
  return true;
}
