// SPDX-License-Identifier: MIT
/*
 * Exemplo em C ligado à biblioteca na compilação (-ltolvex; no Windows, a biblioteca de
 * importação da DLL): consulta o SAT, envia uma venda e cancela essa venda.
 *
 *   cc -I include exemplo_ligado.c -L PASTA_DA_BIBLIOTECA -ltolvex -o exemplo_ligado
 *   exemplo_ligado venda.xml
 *
 * Rode na pasta do SAT.ini (a biblioteca lê e grava SAT.ini e Log/ na pasta atual).
 */
#include <stdio.h>
#include <stdlib.h>

#include "tolvex.h"
#include "exemplo.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "uso: %s venda.xml\n", argv[0]);
    return 2;
  }
  char* venda = ler_arquivo(argv[1]);
  if (!venda) {
    fprintf(stderr, "não foi possível ler %s\n", argv[1]);
    return 1;
  }
  /* As funções da biblioteca, chamadas diretamente (ConsultarSAT(sessao), ...) pelo roteiro. */
  int falhas = roteiro(ConsultarSAT, EnviarDadosVenda, CancelarUltimaVenda, venda);
  free(venda);
  return falhas == 0 ? 0 : 1;
}
