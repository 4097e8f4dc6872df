// SPDX-License-Identifier: MIT
/* A program of an integrator's: links the installed library (or a DLL's import library) and calls
 * two of its exports. Prints the version answer and the start of ConsultarSAT's answer. */
#include <stdio.h>
#include <string.h>

#include <tolvex.h>

int main(void) {
  char version[64];
  /* Every export answers in the library's one buffer: keep the text before the next call. */
  snprintf(version, sizeof version, "%s", VersaoDllTolvex());
  const char* answer = ConsultarSAT(42);
  printf("%s\n%.9s\n", version, answer);
  return strcmp(version, "TOLVEX DLL Ver. 02.00") == 0 && strncmp(answer, "SAT Erro[", 9) == 0 ? 0 : 1;
}
