// SPDX-License-Identifier: MIT
// tolvex-cli subcommands over the fiscal-data helpers: cnpj, cpf, base64, uf, retorno, resposta.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "api/tool_interface.h"
#include "answer_view.h"
#include "library_codes.h"
#include "subcommands.h"

namespace {

int usage(const char* text) {
  std::fprintf(stderr, "uso: tolvex-cli %s\n", text);
  return CLI_EXIT_USAGE;
}

// A whole decimal number (optional sign), nothing else.
bool parse_int(const char* text, int* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (*end != '\0' || v < -2147483647L - 1 || v > 2147483647L) return false;
  *value = static_cast<int>(v);
  return true;
}

int run_taxid(const char* kind, int rc, const char* number) {
  if (rc == 0) {
    std::printf("%s %s: válido\n", kind, number);
    return 0;
  }
  std::printf("%s %s: inválido rc[%d] %s\n", kind, number, rc, KVL_TaxIdResultText(rc));
  return 1;
}

void set_binary_stdio() {
#if defined(_WIN32)
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

std::string read_stdin() {
  std::string data;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) data.append(chunk, n);
  return data;
}

int run_base64(int argc, char** argv) {
  if (argc != 1 || (std::strcmp(argv[0], "encode") != 0 && std::strcmp(argv[0], "decode") != 0))
    return usage("base64 encode|decode  (da entrada padrão para a saída)");
  set_binary_stdio();
  const std::string in = read_stdin();
  if (std::strcmp(argv[0], "encode") == 0) {
    if (in.empty()) {
      std::fputs("\n", stdout);
      return 0;
    }
    std::vector<char> out(4 * ((in.size() + 2) / 3) + 1);
    size_t out_len = 0;
    const int rc = KVL_Base64Encoder(in.data(), in.size(), out.data(), &out_len);
    if (rc < 0) {
      std::fprintf(stderr, "base64 encode: rc[%d]\n", rc);
      return 1;
    }
    std::fwrite(out.data(), 1, out_len, stdout);
    std::fputs("\n", stdout);
    return 0;
  }
  // Line breaks and blanks around the text are not part of it.
  std::string text;
  for (char c : in)
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') text += c;
  std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
  size_t out_len = 0;
  const int rc = KVL_Base64Decoder(text.data(), text.size(), out.data(), &out_len);
  if (rc < 0) {
    std::fprintf(stderr, "base64 decode: rc[%d]\n", rc);
    return 1;
  }
  std::fwrite(out.data(), 1, out_len, stdout);
  return text.size() % 4 == 0 ? 0 : 1;
}

int run_uf(int argc, char** argv) {
  if (argc != 1) return usage("uf CÓDIGO|SIGLA|NOME");
  const int code = cli_uf_code(argv[0]);
  const char* abbrev = SAT_Get_IBGE_UF_Name(code);
  if (!abbrev) {
    std::printf("UF %s: não encontrada\n", argv[0]);
    return 1;
  }
  std::printf("código: %d\nsigla: %s\nnome: %s\nregião: %s\n", code, abbrev, SAT_Get_IBGE_EstateName(code),
              SAT_Get_IBGE_RegionName(code));
  return 0;
}

// A return code of the device (from the catalogue), or one of the library's own codes, given as a
// number or as the library's whole error text ("SAT Erro[-01002]Win Falha ao Durante Lock ...").
int run_retorno(int argc, char** argv) {
  int code = 0;
  if (argc != 1 || (!parse_int(argv[0], &code) && !library_error_code(argv[0], &code)))
    return usage("retorno CÓDIGO|\"SAT Erro[...]...\"");
  if (code < 0) {
    const std::vector<const LibraryCode*> meanings = library_code_meanings(code, argv[0]);
    if (meanings.empty()) {
      std::printf("%d: código da biblioteca desconhecido\n", code);
      return 1;
    }
    std::printf("%d: código da própria biblioteca (vem num texto \"SAT Erro[...]\", não do SAT)\n", code);
    for (const LibraryCode* c : meanings) std::printf("  - %s.\n    O que fazer: %s.\n", c->meaning, c->todo);
    return 0;
  }
  std::string text = argv[0];
  const CodRetSAT* row = SAT_FindRetCode(code);
  std::printf("%05d: %s\n", code, SAT_GetRetCodeMsg(code, &text[0]));
  if (row) std::printf("comando: %s\n%s\n", row->pcFuncName, code % 1000 == 0 ? "sucesso" : "erro do SAT");
  return row ? 0 : 1;
}

// The fields of an answer, labelled in the layout of its command (or of the command whose answer
// it carries), and the parser's outcome.
int run_resposta(int argc, char** argv) {
  int session = 0;
  if (argc != 3 || !parse_int(argv[1], &session)) return usage("resposta COMANDO SESSÃO TEXTO");
  const char* answer = argv[2];
  if (SAT_APP_HasField(answer, std::strlen(answer)) && std::strchr(answer, '|')) {
    const AnswerView v = view_answer(argv[0], session, answer);
    const std::vector<std::string> labels = answer_labels(v);
    for (size_t i = 0; i < v.fields.size(); ++i)
      std::printf("R%02zu %s: %s\n", i + 1, labels[i].c_str(), v.fields[i].c_str());
  }
  int last_sale = 0, rsp_session = 0, ret_code = 0;
  const int rc = SAT_APP_RspParcer(argv[0], session, &last_sale, &rsp_session, &ret_code, answer);
  std::string text = answer;
  std::printf("retorno: %d\nmensagem: %s\n", rc, SAT_GetRetCodeMsg(rc, &text[0]));
  return rc > 0 ? 0 : 1;
}

}  // namespace

int cli_uf_code(const char* text) {
  int code = 0;
  if (parse_int(text, &code)) return SAT_Get_IBGE_UF_Name(code) ? code : -1;
  code = SAT_Get_IBGH_UF_Code(text);
  // The abbreviation is accepted as well.
  for (const TabelaUfIbge* row = tTabelaUfIbge; code < 0 && row->pcStateAbrev; ++row)
    if (std::strcmp(row->pcStateAbrev, text) == 0) code = row->iUfCode;
  return code;
}

bool cli_fiscal_subcommand(const char* name, int argc, char** argv, int* exit_status) {
  if (!name) return false;
  if (std::strcmp(name, "cnpj") == 0) {
    *exit_status = argc == 1 ? run_taxid("CNPJ", KVL_Check_CNPJ(argv[0]), argv[0]) : usage("cnpj NÚMERO");
  } else if (std::strcmp(name, "cpf") == 0) {
    *exit_status = argc == 1 ? run_taxid("CPF", KVL_Check_CPF(argv[0]), argv[0]) : usage("cpf NÚMERO");
  } else if (std::strcmp(name, "base64") == 0) {
    *exit_status = run_base64(argc, argv);
  } else if (std::strcmp(name, "uf") == 0) {
    *exit_status = run_uf(argc, argv);
  } else if (std::strcmp(name, "retorno") == 0) {
    *exit_status = run_retorno(argc, argv);
  } else if (std::strcmp(name, "resposta") == 0) {
    *exit_status = run_resposta(argc, argv);
  } else {
    return false;
  }
  return true;
}
