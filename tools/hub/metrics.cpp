// SPDX-License-Identifier: MIT
// The hub's metrics page.
#include "metrics.h"

#include <cstdio>

namespace {

// Upper bounds of the histograms' buckets, in seconds: a SAT answers most calls in well under a
// second, a sale in a few, and a command's time-out is at most minutes.
const double kBounds[] = {0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 120};
const size_t kBoundCount = sizeof kBounds / sizeof kBounds[0];

// A label value with the exposition format's escapes.
std::string label(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '\\' || c == '"')
      out += '\\', out += c;
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return "\"" + out + "\"";
}

std::string number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// The outcome label of a call: "ok", or its outcome in the refusal's words.
std::string outcome_label(const std::string& outcome) {
  if (outcome == "ok") return "ok";
  if (outcome == "conexão perdida") return "conexao_perdida";
  const std::string reason = hub_refusal_reason(outcome);
  return reason.empty() ? "outro" : reason;
}

void head(std::string* out, const char* name, const char* type, const char* help) {
  *out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

std::string hub_refusal_reason(const std::string& outcome) {
  static const std::map<std::string, std::string> kReasons = {
      {"token recusado", "token"},
      {"comando desconhecido", "comando_desconhecido"},
      {"não permitido", "comando_nao_permitido"},
      {"ocupado", "fila_cheia"},
      {"argumentos inválidos", "argumentos_invalidos"},
      {"roteamento recusado", "roteamento"},
      {"dispositivo indisponível", "dispositivo_indisponivel"},
  };
  const auto it = kReasons.find(outcome);
  return it == kReasons.end() ? std::string() : it->second;
}

void HubMetrics::observe(Histogram* h, double seconds) {
  if (h->buckets.empty()) h->buckets.assign(kBoundCount, 0);
  for (size_t i = 0; i < kBoundCount; ++i)
    if (seconds <= kBounds[i]) {
      ++h->buckets[i];
      break;
    }
  ++h->count;
  h->sum += seconds;
}

void HubMetrics::record(const CallRecord& rec, const std::string& device, long wait_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string outcome = outcome_label(rec.outcome);
  calls_[std::make_tuple(device, rec.command, outcome)]++;
  const std::string reason = hub_refusal_reason(rec.outcome);
  if (!reason.empty()) refused_[reason]++;
  if (!device.empty() && (outcome == "ok" || outcome == "conexao_perdida"))
    observe(&durations_[{device, rec.command}], static_cast<double>(rec.ms) / 1000.0);
  if (!device.empty() && wait_ms >= 0) observe(&waits_[device], static_cast<double>(wait_ms) / 1000.0);
}

std::string HubMetrics::text(const std::vector<DeviceGauges>& devices) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::string out;
  head(&out, "tolvex_hub_chamadas_total", "counter", "Chamadas por dispositivo, comando e resultado.");
  for (const auto& c : calls_)
    out += "tolvex_hub_chamadas_total{dispositivo=" + label(std::get<0>(c.first)) +
           ",comando=" + label(std::get<1>(c.first)) + ",resultado=" + label(std::get<2>(c.first)) + "} " +
           std::to_string(c.second) + "\n";
  const auto histogram = [&out](const std::string& name, const std::string& labels, const Histogram& h) {
    unsigned long long cumulative = 0;
    for (size_t i = 0; i < kBoundCount; ++i) {
      cumulative += h.buckets.empty() ? 0 : h.buckets[i];
      out += name + "_bucket{" + labels + ",le=\"" + number(kBounds[i]) + "\"} " + std::to_string(cumulative) + "\n";
    }
    out += name + "_bucket{" + labels + ",le=\"+Inf\"} " + std::to_string(h.count) + "\n";
    out += name + "_sum{" + labels + "} " + number(h.sum) + "\n";
    out += name + "_count{" + labels + "} " + std::to_string(h.count) + "\n";
  };
  head(&out, "tolvex_hub_chamada_duracao_segundos", "histogram",
       "Duração das chamadas atendidas, da chegada à resposta, por dispositivo e comando.");
  for (const auto& d : durations_)
    histogram("tolvex_hub_chamada_duracao_segundos",
              "dispositivo=" + label(d.first.first) + ",comando=" + label(d.first.second), d.second);
  head(&out, "tolvex_hub_fila_espera_segundos", "histogram", "Espera das chamadas pela sua vez, por dispositivo.");
  for (const auto& w : waits_) histogram("tolvex_hub_fila_espera_segundos", "dispositivo=" + label(w.first), w.second);
  head(&out, "tolvex_hub_recusas_total", "counter", "Chamadas recusadas, por motivo.");
  for (const auto& r : refused_)
    out += "tolvex_hub_recusas_total{motivo=" + label(r.first) + "} " + std::to_string(r.second) + "\n";

  head(&out, "tolvex_hub_fila_tamanho", "gauge", "Chamadas em execução e aguardando, por dispositivo.");
  for (const DeviceGauges& d : devices)
    out += "tolvex_hub_fila_tamanho{dispositivo=" + label(d.name) + "} " + std::to_string(d.queue) + "\n";
  head(&out, "tolvex_hub_dispositivo_ativo", "gauge",
       "1 quando o dispositivo atendeu a última chamada ou verificação.");
  for (const DeviceGauges& d : devices)
    out += "tolvex_hub_dispositivo_ativo{dispositivo=" + label(d.name) + "} " + (d.up ? "1" : "0") + "\n";
  head(&out, "tolvex_hub_dispositivo_bloqueado", "gauge", "1 quando o ESTADO_OPERACAO do dispositivo é de bloqueio.");
  for (const DeviceGauges& d : devices)
    out += "tolvex_hub_dispositivo_bloqueado{dispositivo=" + label(d.name) + "} " + (d.blocked ? "1" : "0") + "\n";
  head(&out, "tolvex_hub_ultima_venda_timestamp_segundos", "gauge",
       "Momento da última venda emitida com sucesso (segundos desde 1970; 0: nenhuma desde o início do hub).");
  for (const DeviceGauges& d : devices)
    out += "tolvex_hub_ultima_venda_timestamp_segundos{dispositivo=" + label(d.name) + "} " +
           std::to_string(d.last_sale_unix) + "\n";
  head(&out, "tolvex_hub_reinicios_processo_total", "counter", "Reinícios do processo do dispositivo.");
  for (const DeviceGauges& d : devices)
    out +=
        "tolvex_hub_reinicios_processo_total{dispositivo=" + label(d.name) + "} " + std::to_string(d.restarts) + "\n";
  return out;
}
