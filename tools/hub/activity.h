// SPDX-License-Identifier: MIT
// What the hub has done: each client's last call, the last calls, the last sales and
// cancellations (codes, times, keys; never their XML), and the call log file.
#pragma once

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct CallRecord {
  std::string when;    // local time, "YYYY-MM-DD HH:MM:SS"
  std::string client;  // the client's name, or "-" for a refused call
  std::string command;
  std::string session;  // "%06d", empty when none
  std::string code;     // the answer's code (second field), or the library's "SAT Erro[...]" code
  std::string message;  // the answer's message field, for the status page
  std::string outcome;  // "ok", "ocupado", "token recusado", "nao permitido", ...
  long ms = 0;          // from arrival to answer
  std::string peer;     // the client's address
  std::string device;   // the device that served it (a hub with several), "" for none
};

struct FiscalRecord {
  std::string when, client, command, session, code, message, stamp, key, value;
};

class Activity {
 public:
  // Opens the call log (appending); empty path: standard error only. False when it cannot open.
  bool open_log(const std::string& path, bool log_xml);
  const std::string& log_path() const { return log_path_; }

  // Notes one call. `args_text` and `answer` go into the log only when the sale's XML may be logged;
  // the answer's fields always feed the lists.
  void note(const CallRecord& rec, const std::string& args_text, const std::string& answer);

  std::map<std::string, CallRecord> last_by_client() const;
  std::vector<CallRecord> last_calls() const;     // newest first
  std::vector<FiscalRecord> last_fiscal() const;  // newest first

 private:
  mutable std::mutex mu_;
  std::FILE* log_ = nullptr;
  std::string log_path_;
  bool log_xml_ = false;
  std::map<std::string, CallRecord> by_client_;
  std::deque<CallRecord> calls_;
  std::deque<FiscalRecord> fiscal_;
};

// The '|'-separated fields of an answer.
std::vector<std::string> hub_fields(const std::string& answer);
// The return code of an answer: its second field, or for the library's own error text the number
// in "SAT Erro[...]".
std::string hub_answer_code(const std::string& answer);
// The local time now, "YYYY-MM-DD HH:MM:SS".
std::string hub_now();
