// SPDX-License-Identifier: MIT
// Cost of one SAT.ini key read (the configuration load makes about thirty of them), and of a
// trace record that the level gate drops.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "kvl_utils/ini_reader.h"
#include "kvl_utils/trace_log.h"

namespace {
const char* kIni = "bench_SAT.ini";

void write_ini() {
  FILE* f = std::fopen(kIni, "w");
  std::fputs("[SERIAL_PORT_CONFIG]\nSerialPortConfig=115200,8,N,1\n\n[SAT_TIMEOUT]\n", f);
  for (int i = 0; i < 16; ++i) std::fprintf(f, "Command%02d                     =  30\n", i);
  std::fputs("\n[LOG]\nLogFilePath=Log\nLogFileName=\nLogFileMaxSize=1300000\nLogMode=1\n", f);
  std::fclose(f);
}

void BM_IniReadLastKey(benchmark::State& state) {
  write_ini();
  char value[128];
  for (auto _ : state) {
    int rc = KVL_GetIniFileValue(kIni, "LOG", "LogMode", value);
    benchmark::DoNotOptimize(rc);
  }
  std::remove(kIni);
}
BENCHMARK(BM_IniReadLastKey);

void BM_TraceDroppedByGate(benchmark::State& state) {
  bErrorLogsEnabled = 1;
  const std::string text(1000, 'x');
  for (auto _ : state) TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s] %s\n", TRACE_AT, text.c_str());
}
BENCHMARK(BM_TraceDroppedByGate);
}  // namespace
