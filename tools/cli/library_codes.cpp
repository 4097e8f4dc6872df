// SPDX-License-Identifier: MIT
// The library's own result codes, explained for people from the error tables of the core.
#include "library_codes.h"

#include <cstdlib>
#include <deque>
#include <string>

#include "api/tool_interface.h"

namespace {

// The piece of an error text that tells one meaning of a code from the others: the text after
// the code and "Win ", up to its first field ("Falha ao Durante Lock do SAT").
const char* mark_of(const char* text) {
  static const char kHead[] = "SAT Erro[%06d]";
  std::string t = text;
  if (t.compare(0, sizeof kHead - 1, kHead) == 0) t.erase(0, sizeof kHead - 1);
  if (t.compare(0, 4, "Win ") == 0) t.erase(0, 4);
  t = t.substr(0, t.find('['));
  if (t.size() >= 2 && t.compare(t.size() - 2, 2, " L") == 0) t.resize(t.size() - 2);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  static std::deque<std::string> kept;  // the marks live as long as the program
  kept.push_back(t);
  return kept.back().c_str();
}

#define LIBRARY_CODE_ROW(name, code, text, meaning, todo) {code, mark_of(text), meaning, todo},
const std::vector<LibraryCode>& codes() {
  static const std::vector<LibraryCode> all = {SAT_API_ERROR_TABLE(LIBRARY_CODE_ROW)
                                                   SAT_UTILS_ERROR_TABLE(LIBRARY_CODE_ROW)};
  return all;
}
#undef LIBRARY_CODE_ROW

// A port that does not open: the error text is the same whether the port is missing or held, but
// the time tells them apart. A missing port fails at once; a held one is tried three times with a
// 10 s pause after each (about 30 s), so a failure within the first pause cannot be a held port.
constexpr long kHeldPortMs = 10000;
const LibraryCode kPortMissing = {
    -1000, "Erro de Comunicacao",
    "a porta do SAT não existe: a abertura falhou na hora (no Linux, o link comN falta ou aponta para um "
    "dispositivo que sumiu)",
    "confira o cabo, FixarPorta e o link comN da porta; rode tolvex-cli diagnostico"};
const LibraryCode kPortHeld = {
    -1000, "Erro de Comunicacao",
    "a porta do SAT não abriu em três tentativas de 10 s: outro programa a está usando (no Linux, também o "
    "usuário fora do grupo dialout, sem permissão no dispositivo)",
    "feche o programa que usa a porta (tolvex-cli diagnostico mostra quem a usa); no Linux, ponha o usuário no "
    "grupo dialout"};

}  // namespace

std::vector<const LibraryCode*> library_code_meanings(int code, const std::string& text, long elapsed_ms) {
  std::vector<const LibraryCode*> all, marked;
  for (const LibraryCode& c : codes()) {
    if (c.code != code) continue;
    all.push_back(&c);
    if (!text.empty() && *c.mark && text.find(c.mark) != std::string::npos) marked.push_back(&c);
  }
  if (elapsed_ms >= 0 && marked.size() == 1 && std::string(marked[0]->mark).rfind(kPortMissing.mark, 0) == 0 &&
      code == kPortMissing.code)
    return {elapsed_ms < kHeldPortMs ? &kPortMissing : &kPortHeld};
  return marked.empty() ? all : marked;
}

bool library_error_code(const std::string& text, int* code) {
  static const char kHead[] = "SAT Erro[";
  if (text.compare(0, sizeof kHead - 1, kHead) != 0) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str() + sizeof kHead - 1, &end, 10);
  if (*end != ']') return false;
  *code = static_cast<int>(v);
  return true;
}
