// SPDX-License-Identifier: MIT
/*
 * O que os dois exemplos em C compartilham: ler a venda, copiar um texto devolvido, separar os
 * campos de uma resposta ("|"), mostrá-la, e o roteiro de chamadas (consulta, venda, cancelamento).
 */
#ifndef EXEMPLO_H
#define EXEMPLO_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tolvex.h" /* TOLVEX_CALL: stdcall ou cdecl */

/* O cancelamento da venda de chave %s. */
#define CANCELAMENTO_XML                                                                                \
  "<CFeCanc><infCFe chCanc=\"%s\"><ide><CNPJ>16716114000172</CNPJ><signAC>SGR-SAT SISTEMA DE GESTAO E " \
  "RETAGUARDA DO SAT</signAC><numeroCaixa>001</numeroCaixa></ide><emit/><dest/><total/></infCFe></CFeCanc>"

/* O conteúdo de um arquivo sem as quebras de linha do fim (uma quebra de linha iria dentro do comando). */
static char* ler_arquivo(const char* caminho) {
  FILE* f = fopen(caminho, "rb");
  if (!f) return NULL;
  size_t cap = 4096, n = 0;
  char* texto = (char*)malloc(cap);
  size_t lidos;
  while (texto && (lidos = fread(texto + n, 1, cap - n - 1, f)) > 0) {
    n += lidos;
    if (cap - n - 1 == 0) {
      char* maior = (char*)realloc(texto, cap *= 2);
      if (!maior) free(texto);
      texto = maior;
    }
  }
  fclose(f);
  if (!texto) return NULL;
  while (n > 0 && (texto[n - 1] == '\n' || texto[n - 1] == '\r')) --n;
  texto[n] = '\0';
  return texto;
}

/* Uma cópia do texto devolvido pela biblioteca, feita logo após a chamada. */
static char* copiar(const char* devolvido) {
  size_t n = strlen(devolvido);
  char* copia = (char*)malloc(n + 1);
  if (!copia) {
    fprintf(stderr, "sem memória\n");
    exit(1);
  }
  memcpy(copia, devolvido, n + 1);
  return copia;
}

/* O campo `indice` (a partir de 0) da resposta, em `saida`; vazio quando não existe. */
static void campo(const char* resposta, int indice, char* saida, size_t tamanho) {
  const char* p = resposta;
  for (int i = 0; i < indice && p; ++i) {
    p = strchr(p, '|');
    if (p) ++p;
  }
  size_t n = 0;
  if (p) {
    const char* fim = strchr(p, '|');
    n = fim ? (size_t)(fim - p) : strlen(p);
  }
  if (n >= tamanho) n = tamanho - 1;
  if (p) memcpy(saida, p, n);
  saida[n] = '\0';
}

/* Mostra a resposta campo a campo. Devolve 0 quando o código de retorno (campo 1) é o esperado. */
static int mostrar(const char* comando, const char* resposta, const char* esperado) {
  if (strncmp(resposta, "SAT Erro[", 9) == 0) {
    printf("%s erro da biblioteca: %s\n", comando, resposta);
    return 1;
  }
  char codigo[16], chave[64];
  campo(resposta, 1, codigo, sizeof codigo);
  campo(resposta, 8, chave, sizeof chave);
  int campos = 1;
  for (const char* p = resposta; (p = strchr(p, '|')) != NULL; ++p) ++campos;
  printf("%s codigo=%s campos=%d", comando, codigo, campos);
  if (strncmp(chave, "CFe", 3) == 0) printf(" chave=%s", chave);
  printf("\n");
  for (int i = 0; i < campos; ++i) {
    char valor[61];
    campo(resposta, i, valor, sizeof valor); /* campos longos (o CF-e em Base64) cortados */
    printf("  [%d] %s\n", i, valor);
  }
  return strcmp(codigo, esperado) == 0 ? 0 : 1;
}

/* Um número de sessão de seis dígitos para começar; o SAT guarda as respostas por número. */
static int sessao_inicial(void) {
  srand((unsigned)time(NULL) ^ (unsigned)clock());
  return 100000 + rand() % 800000;
}

typedef char*(TOLVEX_CALL* FnConsultarSAT)(int numeroSessao);
typedef char*(TOLVEX_CALL* FnEnviarDadosVenda)(int numeroSessao, const char* codigoDeAtivacao, const char* dadosVenda);
typedef char*(TOLVEX_CALL* FnCancelarUltimaVenda)(int numeroSessao, const char* codigoDeAtivacao, const char* chave,
                                                  const char* dadosCancelamento);

/* Consulta o SAT, envia a venda e cancela essa venda. Devolve o número de respostas inesperadas. */
static int roteiro(FnConsultarSAT ConsultarSAT, FnEnviarDadosVenda EnviarDadosVenda,
                   FnCancelarUltimaVenda CancelarUltimaVenda, const char* venda) {
  const char* codigo = "12345678"; /* o código de ativação do SAT */
  int sessao = sessao_inicial();
  int falhas = 0;

  /* Cada texto devolvido é copiado na hora: a próxima chamada reutiliza o mesmo buffer. */
  char* r = copiar(ConsultarSAT(sessao++));
  falhas += mostrar("ConsultarSAT", r, "08000");
  free(r);

  r = copiar(EnviarDadosVenda(sessao++, codigo, venda));
  falhas += mostrar("EnviarDadosVenda", r, "06000");
  char chave[64] = "";
  campo(r, 8, chave, sizeof chave); /* chaveConsulta: a chave do CF-e emitido */
  free(r);

  char cancelamento[512];
  snprintf(cancelamento, sizeof cancelamento, CANCELAMENTO_XML, chave);
  r = copiar(CancelarUltimaVenda(sessao++, codigo, chave, cancelamento));
  falhas += mostrar("CancelarUltimaVenda", r, "07000");
  free(r);
  return falhas;
}

#endif
