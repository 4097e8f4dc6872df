// SPDX-License-Identifier: MIT
// Every trace record names the library function that reports it: a helper that composes a record
// on behalf of a library function must give that function's name, never its own.
#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "spine_fixture.h"
#include "tolvex.h"

using namespace spine_test;
using tolvex_test::write_file;

namespace {

// The reporting function of one record line, or "" when the line opens no record. A record
// opens with "[hh:mm:ss.mmm]TAG [line] " and then "[file] [function]", "file function" or
// "function" (the utility helpers).
std::string reporting_function(const std::string& line) {
  if (line.size() < 22 || line[0] != '[' || line[13] != ']' || line[17] != ' ' || line[18] != '[') return "";
  size_t at = line.find("] ", 18);
  if (at == std::string::npos || at != 23) return "";
  std::string rest = line.substr(at + 2, 400);
  while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  if (!rest.empty() && rest[0] == '[') {  // "[file] [function]"
    size_t f = rest.find("] [");
    size_t e = f == std::string::npos ? f : rest.find(']', f + 3);
    return e == std::string::npos ? "" : rest.substr(f + 3, e - f - 3);
  }
  std::istringstream words(rest);
  std::string first, second;
  words >> first >> second;  // "file function" or "function"
  return first.find(".cpp") != std::string::npos ? second : first;
}

bool is_library_function(const std::string& name) {
  static const std::set<std::string> names = {"VersaoDllTolvex",        "Communicate",
                                              "printGetLastError",      "init_global_sat_struct",
                                              "CreateFile_TolvexIni",   "UpdateTolvexConfiguration",
                                              "write_operation_result", "GetFiles",
                                              "cSerialOpenW",           "cSerialSettingsW",
                                              "cSerialCloseW",          "cSerialWriteBufW",
                                              "cSerialReadAck",         "cSerialReadBufW",
                                              "lSerialWriteAck",        "clock_gettimeMine",
                                              "getFILETIMEoffset",      "vListComPorts",
                                              "GetSerialPortInfo",      "GetFixedSerialPort",
                                              "SetupEnumeratePorts",    "EndEnumeratePorts",
                                              "CreateSAT_ProtLogFile",  "LogSATProtocolMsg",
                                              "LogSATProtocolSzCtl",    "TraleFileLogSzCtl",
                                              "generate_98_return",     "removeNewPipe"};
  const bool command = std::find(std::begin(tSatCmdName), std::end(tSatCmdName), name) != std::end(tSatCmdName);
  return command || names.count(name) || name.rfind("KVL_", 0) == 0 || name.rfind("SAT_", 0) == 0;
}

class TraceNames : public SpineTest {};

TEST_F(TraceNames, EveryRecordNamesALibraryFunction) {
  write_file("SAT.ini", ini_with({{"SerialPortWindows=", "SerialPortWindows=COM7"},
                                  {"Enable=0", "Enable=1"},
                                  {"LogMode=", "LogMode=5"}}));
  g_sat.answer = "000042|08000|SAT em operacao||";
  ConsultarSAT(42);  // first call: start-up, a full exchange
  g_sat.answer = "000043|06000|0000|Emitido com sucesso|||" + std::string(20000, 'A') + "|x|y|z|w|v";
  EnviarDadosVenda(43, "12345678", std::string(40000, 'v').c_str());  // pieces both ways
  g_sat.answer.clear();
  ConsultarSAT(44);  // no answer: the failure paths
  VersaoDllTolvex();

  std::istringstream lines(trace());
  std::string line;
  size_t records = 0;
  while (std::getline(lines, line)) {
    const std::string name = reporting_function(line);
    if (name.empty()) continue;
    ++records;
    EXPECT_TRUE(is_library_function(name)) << line.substr(0, 200);
  }
  EXPECT_GT(records, 100u);
}

}  // namespace
