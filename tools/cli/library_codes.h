// SPDX-License-Identifier: MIT
// The library's own result codes, which reach a caller inside its error texts
// ("SAT Erro[-01000]Win SAT Nao encontrado!!! L[....] F[Communicate] "), explained for people.
#pragma once

#include <string>
#include <vector>

struct LibraryCode {
  int code;
  const char* mark;     // a piece of the error text that tells this meaning from the others of the code
  const char* meaning;  // what happened
  const char* todo;     // what to do
};

// The meanings of `code`. With a `text`, only those whose mark the text carries (all of them when
// the text carries none). `elapsed_ms`, the time the call took (-1: not known), picks the one
// meaning that time allows where the text alone cannot tell ("Erro de Comunicacao": a missing port
// fails at once, a held one after the library's pauses).
std::vector<const LibraryCode*> library_code_meanings(int code, const std::string& text = std::string(),
                                                      long elapsed_ms = -1);

// The code of a library error text "SAT Erro[-01000]..."; false when the text is not one.
bool library_error_code(const std::string& text, int* code);
