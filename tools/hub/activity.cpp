// SPDX-License-Identifier: MIT
// The hub's record of its calls.
#include "activity.h"

#include <cstdio>
#include <cstring>

#include "../common/sat_layouts.h"
#include "platform/platform.h"

namespace {
constexpr size_t kLastCalls = 50;
constexpr size_t kLastFiscal = 20;

std::string field(const std::vector<std::string>& f, size_t i) { return i < f.size() ? f[i] : std::string(); }

// The field `name` of a sale's or a cancellation's answer (their layout).
std::string fiscal_field(const std::vector<std::string>& f, const char* name) {
  for (size_t i = 0; i < sizeof sat_layout::kFiscal / sizeof sat_layout::kFiscal[0]; ++i)
    if (std::strcmp(sat_layout::kFiscal[i], name) == 0) return field(f, i);
  return std::string();
}
}  // namespace

std::vector<std::string> hub_fields(const std::string& answer) {
  std::vector<std::string> f;
  size_t start = 0;
  for (;;) {
    const size_t bar = answer.find('|', start);
    f.push_back(answer.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return f;
}

std::string hub_answer_code(const std::string& answer) {
  if (answer.rfind("SAT Erro[", 0) == 0) {
    const size_t close = answer.find(']');
    return close == std::string::npos ? std::string() : answer.substr(9, close - 9);
  }
  return field(hub_fields(answer), 1);
}

std::string hub_now() {
  PlatTime t{};
  plat_local_now(&t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

bool Activity::open_log(const std::string& path, bool log_xml) {
  log_xml_ = log_xml;
  log_path_ = path;
  if (path.empty()) return true;
  log_ = std::fopen(path.c_str(), "a");
  return log_ != nullptr;
}

void Activity::note(const CallRecord& rec, const std::string& args_text, const std::string& answer) {
  std::lock_guard<std::mutex> lock(mu_);
  std::FILE* out = log_ ? log_ : stderr;
  std::fprintf(out, "%s cliente=%s comando=%s sessao=%s codigo=%s resultado=\"%s\" ms=%ld endereco=%s%s%s\n",
               rec.when.c_str(), rec.client.c_str(), rec.command.c_str(),
               rec.session.empty() ? "-" : rec.session.c_str(), rec.code.empty() ? "-" : rec.code.c_str(),
               rec.outcome.c_str(), rec.ms, rec.peer.empty() ? "-" : rec.peer.c_str(),
               rec.device.empty() ? "" : " dispositivo=", rec.device.c_str());
  if (log_xml_ && !answer.empty())
    std::fprintf(out, "%s   argumentos=%s\n%s   resposta=%s\n", rec.when.c_str(), args_text.c_str(), rec.when.c_str(),
                 answer.c_str());
  std::fflush(out);

  by_client_[rec.client] = rec;
  calls_.push_front(rec);
  if (calls_.size() > kLastCalls) calls_.pop_back();
  if ((rec.command == "EnviarDadosVenda" || rec.command == "CancelarUltimaVenda") && !answer.empty()) {
    const std::vector<std::string> f = hub_fields(answer);
    FiscalRecord fr{rec.when,
                    rec.client,
                    rec.command,
                    rec.session,
                    rec.code,
                    fiscal_field(f, "mensagem"),
                    fiscal_field(f, "timeStamp"),
                    fiscal_field(f, "chaveConsulta"),
                    fiscal_field(f, "valorTotalCFe")};
    if (answer.rfind("SAT Erro[", 0) == 0) {
      fr.message = answer;
      fr.stamp = fr.key = fr.value = "";
    }
    fiscal_.push_front(fr);
    if (fiscal_.size() > kLastFiscal) fiscal_.pop_back();
  }
}

std::map<std::string, CallRecord> Activity::last_by_client() const {
  std::lock_guard<std::mutex> lock(mu_);
  return by_client_;
}
std::vector<CallRecord> Activity::last_calls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::vector<CallRecord>(calls_.begin(), calls_.end());
}
std::vector<FiscalRecord> Activity::last_fiscal() const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::vector<FiscalRecord>(fiscal_.begin(), fiscal_.end());
}
