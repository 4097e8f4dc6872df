// SPDX-License-Identifier: MIT
// The default SAT.ini, written when the file is missing.
#include "config/sat_ini.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kvl_utils/log_config.h"

#include "kvl_sat_utils/catalogue.h"

#include "kvl_utils/file_helpers.h"
#include "kvl_utils/trace_log.h"

namespace {

const char* const kIniFileName = SAT_INI_FILE_NAME;

#define SAT_INI_BLOCK_SERIAL                                                \
  "#\n"                                                                     \
  "# IMPORTANTE: Para fixar a porta adicione >> FixarPorta=<NomeDaPorta>\n" \
  "#\n"                                                                     \
  "[SERIAL_PORT_CONFIG]\n"                                                  \
  "SerialPortConfig=115200,8,N,1\n"                                         \
  "ReadIntervalTimeout=10\n"                                                \
  "ReadTotalTimeoutMultiplier=1\n"                                          \
  "ReadTotalTimeoutConstant=1\n"                                            \
  "WriteTotalTimeoutMultiplier=1\n"                                         \
  "WriteTotalTimeoutConstant=1000\n"                                        \
  "\n"

// The [SAT_TIMEOUT] block: one line per catalogue row, the name padded to 30 characters and the
// built-in time-out right-aligned in 4.
std::string timeout_block() {
  std::string block =
      "#\n"
      "# Define o timeout em Segundos de resposta para as funcaes do SAT\n"
      "#\n"
      "[SAT_TIMEOUT]\n";
  for (int row = 0; row < SAT_CMD_COUNT; ++row) {
    char line[64];
    std::snprintf(line, sizeof line, "%-30s=%4d\n", tSatCmdName[row], static_cast<int>(tSatCmdDefaultTimeout[row]));
    block += line;
  }
  return block + "\n";
}

#define SAT_INI_BLOCK_EMULATOR          \
  "#\n"                                 \
  "# SAT_EMULATOR <default>0=Disable\n" \
  "#\n"                                 \
  "[SAT_EMULATOR]\n"                    \
  "SerialPortWindows=CNCA0\n"           \
  "SerialPortLinux=/dev/ttyVSP0\n"      \
  "Enable=0\n"                          \
  "\n"

#define SAT_INI_BLOCK_VORBANEXO                           \
  "#\n"                                                   \
  "# Vorbanexo <default>0=Disable\n"                      \
  "#\n"                                                   \
  "[VORBANEXO]\n"                                         \
  "PathWindows=C:\\ProgramData\\Vorbanexo\\Cupons\\New\n" \
  "PathLinux=/etc/Vorbanexo/Cupons/New\n"                 \
  "Enable=0\n"                                            \
  "\n"

#define SAT_INI_BLOCK_LOG                                               \
  "#\n"                                                                 \
  "# LogMode 0=Disable, 1=Error, 2=Warning, 3=Info, 4=Trace, 5=Debug\n" \
  "#\n"                                                                 \
  "[LOG]\n"                                                             \
  "LogFilePath=" KVL_LOG_FOLDER                                         \
  "\n"                                                                  \
  "LogFileName=\n"                                                      \
  "LogFileMaxSize=1300000\n"                                            \
  "LogMode=1\n"                                                         \
  "\n"

// The five blocks, each written to the file in one write.
const std::string (&blocks())[5] {
  static const std::string kBlocks[5] = {SAT_INI_BLOCK_SERIAL, timeout_block(), SAT_INI_BLOCK_EMULATOR,
                                         SAT_INI_BLOCK_VORBANEXO, SAT_INI_BLOCK_LOG};
  return kBlocks;
}

constexpr size_t kBufferSize = 8192;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

}  // namespace

const char* TolvexIniDefaultText() {
  static const std::string text = [] {
    std::string all;
    for (const std::string& block : blocks()) all += block;
    return all;
  }();
  return text.c_str();
}

int CreateFile_TolvexIni() {
  int rc = KVL_FileExist(kIniFileName, KVL_QUIET_MISSING_FILE);
  if (rc > 0) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s] rc[%06d]OK file[%s]Already Exist!\n", TRACE_AT, rc,
                 kIniFileName);
    return rc;
  }
  {
    std::unique_ptr<FILE, FileCloser> file(KVL_OpenWriteFile(kIniFileName, PlatWrite::Truncate));
    if (!file) {
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s] rc[%06d]ER file[%s]Could not be Created!!!\n",
                   TRACE_AT, rc, kIniFileName);
      return rc;
    }
    std::unique_ptr<char, FreeDeleter> buffer(static_cast<char*>(std::calloc(kBufferSize, 1)));
    if (!buffer) {
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s] rc[%06d]ER file[%s] calloc fail!!!\n", TRACE_AT,
                   rc, kIniFileName);
      return rc;
    }
    for (const std::string& block : blocks()) {
      std::memset(buffer.get(), 0, kBufferSize);
      std::snprintf(buffer.get(), kBufferSize, "%s", block.c_str());
      std::fwrite(buffer.get(), 1, std::strlen(buffer.get()), file.get());
    }
  }
  rc = KVL_FileExist(kIniFileName, KVL_QUIET_MISSING_FILE);
  if (rc < 0) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s] rc[%06d]ER file[%s]Could not be Created!!!\n",
                 TRACE_AT, rc, kIniFileName);
    return rc;
  }
  TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s] rc[%06d]OK file[%s]Successfull Created!!!\n", TRACE_AT,
               rc, kIniFileName);
  return rc;
}
