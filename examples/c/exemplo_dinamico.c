// SPDX-License-Identifier: MIT
/*
 * Exemplo em C: carrega a biblioteca em tempo de execução (dlopen no Linux, LoadLibraryA no
 * Windows), consulta o SAT, envia uma venda e cancela essa venda.
 *
 *   exemplo_dinamico CAMINHO_DA_BIBLIOTECA venda.xml
 *
 * Rode na pasta do SAT.ini (a biblioteca lê e grava SAT.ini e Log/ na pasta atual).
 * No Windows, compile com -DTOLVEX_USE_CDECL para a DLL cdecl.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "exemplo.h"

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE Biblioteca;
static Biblioteca abrir(const char* caminho) { return LoadLibraryA(caminho); }
static void* simbolo(Biblioteca b, const char* nome) { return (void*)GetProcAddress(b, nome); }
#else
#include <dlfcn.h>
typedef void* Biblioteca;
static Biblioteca abrir(const char* caminho) { return dlopen(caminho, RTLD_NOW | RTLD_LOCAL); }
static void* simbolo(Biblioteca b, const char* nome) { return dlsym(b, nome); }
#endif

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "uso: %s CAMINHO_DA_BIBLIOTECA venda.xml\n", argv[0]);
    return 2;
  }
  Biblioteca lib = abrir(argv[1]);
  if (!lib) {
    fprintf(stderr, "não foi possível carregar %s\n", argv[1]);
    return 1;
  }
  FnConsultarSAT ConsultarSAT = (FnConsultarSAT)simbolo(lib, "ConsultarSAT");
  FnEnviarDadosVenda EnviarDadosVenda = (FnEnviarDadosVenda)simbolo(lib, "EnviarDadosVenda");
  FnCancelarUltimaVenda CancelarUltimaVenda = (FnCancelarUltimaVenda)simbolo(lib, "CancelarUltimaVenda");
  if (!ConsultarSAT || !EnviarDadosVenda || !CancelarUltimaVenda) {
    fprintf(stderr, "a biblioteca não exporta as funções esperadas\n");
    return 1;
  }
  char* venda = ler_arquivo(argv[2]);
  if (!venda) {
    fprintf(stderr, "não foi possível ler %s\n", argv[2]);
    return 1;
  }
  int falhas = roteiro(ConsultarSAT, EnviarDadosVenda, CancelarUltimaVenda, venda);
  free(venda);
  return falhas == 0 ? 0 : 1;
}
