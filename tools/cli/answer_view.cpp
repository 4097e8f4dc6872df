// SPDX-License-Identifier: MIT
// Showing an answer.
#include "answer_view.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../common/sat_layouts.h"
#include "api/tool_interface.h"
#include "library_codes.h"

namespace {

// Fields longer than this are shown cut in the labelled view.
constexpr size_t kShownField = 60;

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string catalogue_message(int code) {
  std::string none;
  const CodRetSAT* row = SAT_FindRetCode(code);
  return row ? row->pcMsg : SAT_GetRetCodeMsg(code, &none[0]);
}

void json_string(const std::string& s) {
  std::fputc('"', stdout);
  for (unsigned char c : s) {
    if (c == '"' || c == '\\')
      std::printf("\\%c", c);
    else if (c == '\n')
      std::fputs("\\n", stdout);
    else if (c == '\r')
      std::fputs("\\r", stdout);
    else if (c == '\t')
      std::fputs("\\t", stdout);
    else if (c < 0x20)
      std::printf("\\u%04x", c);
    else
      std::fputc(c, stdout);
  }
  std::fputc('"', stdout);
}

// The commands whose answer carries another command's answer.
bool carries_other_answer(const std::string& command) {
  return command == "ConsultarNumeroSessao" || command == "ConsultarUltimaSessaoFiscal";
}

void print_library_text(const AnswerView& v) {
  std::printf("erro da biblioteca: %s\n", v.text.c_str());
  if (!v.has_code) return;
  std::printf("código: %d\n", v.code);
  for (const LibraryCode* c : library_code_meanings(v.code, v.text, v.elapsed_ms))
    std::printf("o que houve: %s\no que fazer: %s\n", c->meaning, c->todo);
}

void print_labelled(const AnswerView& v) {
  if (v.library_text) return print_library_text(v);
  const std::vector<std::string> labels = answer_labels(v);
  size_t width = 0;
  for (const std::string& l : labels) width = l.size() > width ? l.size() : width;
  for (size_t i = 0; i < v.fields.size(); ++i) {
    const std::string& f = v.fields[i];
    std::printf("%-*s  ", static_cast<int>(width + 1), (labels[i] + ":").c_str());
    if (labels[i] == "EEEEE" && v.has_code)
      std::printf("%s (%s)\n", f.c_str(), catalogue_message(v.code).c_str());
    else if (f.size() > kShownField)
      std::printf("%.*s... (%zu caracteres; --raw mostra tudo%s)\n", static_cast<int>(kShownField), f.c_str(), f.size(),
                  labels[i] == "arquivoCFeBase64" ? ", --xml mostra o XML" : "");
    else
      std::printf("%s\n", f.c_str());
  }
  const sat_layout::Layout* layout = v.has_code ? sat_layout::of_code(v.code) : nullptr;
  if (layout) {
    size_t expected = 0;
    sat_layout::fields_of(*layout, v.code, &expected);
    if (expected != v.fields.size())
      std::printf("aviso: a resposta tem %zu campos; o leiaute de %s com o código %05d tem %zu\n", v.fields.size(),
                  layout->command, v.code, expected);
  }
  if (!v.fields.empty() && !carries_other_answer(v.command) && std::atoi(v.fields[0].c_str()) != v.session)
    std::printf("aviso: a resposta é da sessão %s, mas o comando foi enviado com a sessão %06d\n", v.fields[0].c_str(),
                v.session);
}

void print_json(const AnswerView& v) {
  std::printf("{\"comando\": ");
  json_string(v.command);
  std::printf(", \"sessao\": %d, \"origem\": \"%s\"", v.session, v.library_text ? "biblioteca" : "sat");
  if (v.has_code) {
    std::printf(", \"codigo\": %d", v.code);
    if (v.library_text) {
      std::printf(", \"explicacao\": [");
      bool first = true;
      for (const LibraryCode* c : library_code_meanings(v.code, v.text, v.elapsed_ms)) {
        std::printf("%s{\"oQueHouve\": ", first ? "" : ", ");
        json_string(c->meaning);
        std::printf(", \"oQueFazer\": ");
        json_string(c->todo);
        std::printf("}");
        first = false;
      }
      std::printf("]");
    } else {
      std::printf(", \"mensagemCatalogo\": ");
      json_string(catalogue_message(v.code));
    }
  }
  if (!v.library_text) {
    std::printf(", \"campos\": {");
    const std::vector<std::string> labels = answer_labels(v);
    for (size_t i = 0; i < v.fields.size(); ++i) {
      std::printf("%s", i ? ", " : "");
      json_string(labels[i]);
      std::printf(": ");
      json_string(v.fields[i]);
    }
    std::printf("}");
  }
  std::printf(", \"resposta\": ");
  json_string(v.text);
  std::printf("}\n");
}

}  // namespace

AnswerView view_answer(const std::string& command, int session, const std::string& text) {
  AnswerView v;
  v.command = command;
  v.session = session;
  v.text = text;
  if (text.find('|') == std::string::npos) {
    v.library_text = true;
    v.has_code = library_error_code(text, &v.code);
    return v;
  }
  // Every '|' separates two fields: "1|08000|SAT em operação||" has five, the last two empty.
  for (size_t from = 0;;) {
    const size_t bar = text.find('|', from);
    v.fields.push_back(text.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  if (v.fields.size() >= 2 && v.fields[1].size() == 5 && all_digits(v.fields[1])) {
    v.code = std::atoi(v.fields[1].c_str());
    v.has_code = true;
  }
  return v;
}

int answer_exit_status(const AnswerView& v) {
  if (v.library_text) return CLI_EXIT_LIBRARY_TEXT;
  return v.has_code && v.code % 1000 == 0 ? CLI_EXIT_SUCCESS : CLI_EXIT_DEVICE_ERROR;
}

std::vector<std::string> answer_labels(const AnswerView& v) {
  const sat_layout::Layout* layout = v.has_code ? sat_layout::of_code(v.code) : sat_layout::find(v.command.c_str());
  size_t count = 0;
  const char* const* names = nullptr;
  if (layout) names = v.has_code ? sat_layout::fields_of(*layout, v.code, &count) : layout->success;
  if (layout && !v.has_code) count = layout->success_count;
  std::vector<std::string> labels;
  for (size_t i = 0; i < v.fields.size(); ++i) labels.push_back(i < count ? names[i] : "campo" + std::to_string(i + 1));
  return labels;
}

bool decode_base64(const std::string& text, std::string* out) {
  if (text.empty() || text.size() % 4 != 0) return false;
  std::string buf(text.size() / 4 * 3 + 1, '\0');
  size_t len = 0;
  if (KVL_Base64Decoder(text.data(), text.size(), &buf[0], &len) < 0) return false;
  out->assign(buf.data(), len);
  return true;
}

bool print_answer(const AnswerView& v, AnswerFormat format) {
  switch (format) {
    case AnswerFormat::Raw:
      std::printf("%s\n", v.text.c_str());
      return true;
    case AnswerFormat::Json:
      print_json(v);
      return true;
    case AnswerFormat::Labelled:
      print_labelled(v);
      return true;
    case AnswerFormat::Xml:
      break;
  }
  const std::vector<std::string> labels = answer_labels(v);
  for (size_t i = 0; i < v.fields.size(); ++i) {
    std::string xml;
    if (labels[i] == "arquivoCFeBase64" && decode_base64(v.fields[i], &xml)) {
      std::fwrite(xml.data(), 1, xml.size(), stdout);
      std::fputc('\n', stdout);
      return true;
    }
  }
  return false;
}
