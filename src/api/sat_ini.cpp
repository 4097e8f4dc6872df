// The default SAT.ini, written when the file is missing.
#include "api/sat_ini.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kvl_utils/file_helpers.h"
#include "kvl_utils/trace_log.h"

namespace {

const char* const kIniFileName = "SAT.ini";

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

#define SAT_INI_BLOCK_TIMEOUT                                           \
  "#\n"                                                                 \
  "# Define o timeout em Segundos de resposta para as funcaes do SAT\n" \
  "#\n"                                                                 \
  "[SAT_TIMEOUT]\n"                                                     \
  "AtivarSAT                     =1800\n"                               \
  "ComunicarCertificadoICPBRASIL = 300\n"                               \
  "EnviarDadosVenda              =  30\n"                               \
  "CancelarUltimaVenda           =  30\n"                               \
  "ConsultarSAT                  =  10\n"                               \
  "TesteFimAFim                  =  20\n"                               \
  "ConsultarStatusOperacional    =  10\n"                               \
  "ConsultarNumeroSessao         =  20\n"                               \
  "ConfigurarInterfaceDeRede     =  20\n"                               \
  "AssociarAssinatura            =1800\n"                               \
  "AtualizarSoftwareSAT          =1800\n"                               \
  "ExtrairLogs                   =  30\n"                               \
  "BloquearSAT                   = 300\n"                               \
  "DesbloquearSAT                =  20\n"                               \
  "TrocarCodigoDeAtivacao        =  30\n"                               \
  "ConsultarUltimaSessaoFiscal   =  20\n"                               \
  "\n"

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
  "LogFilePath=Log\n"                                                   \
  "LogFileName=\n"                                                      \
  "LogFileMaxSize=1300000\n"                                            \
  "LogMode=1\n"                                                         \
  "\n"

// The five blocks, each written to the file in one write.
const char* const kBlocks[] = {SAT_INI_BLOCK_SERIAL, SAT_INI_BLOCK_TIMEOUT, SAT_INI_BLOCK_EMULATOR,
                               SAT_INI_BLOCK_VORBANEXO, SAT_INI_BLOCK_LOG};

constexpr size_t kBufferSize = 8192;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

}  // namespace

const char* TolvexIniDefaultText() {
  return SAT_INI_BLOCK_SERIAL SAT_INI_BLOCK_TIMEOUT SAT_INI_BLOCK_EMULATOR SAT_INI_BLOCK_VORBANEXO SAT_INI_BLOCK_LOG;
}

int CreateFile_TolvexIni() {
  int rc = KVL_FileExist(kIniFileName);
  if (rc > 0) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s] rc[%06d]OK file[%s]Already Exist!\n", TRACE_AT, rc,
                 kIniFileName);
    return rc;
  }
  {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(kIniFileName, "w"));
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
    for (const char* block : kBlocks) {
      std::memset(buffer.get(), 0, kBufferSize);
      std::snprintf(buffer.get(), kBufferSize, "%s", block);
      std::fwrite(buffer.get(), 1, std::strlen(buffer.get()), file.get());
    }
  }
  rc = KVL_FileExist(kIniFileName);
  if (rc < 0) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s] rc[%06d]ER file[%s]Could not be Created!!!\n",
                 TRACE_AT, rc, kIniFileName);
    return rc;
  }
  TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s] rc[%06d]OK file[%s]Successfull Created!!!\n", TRACE_AT,
               rc, kIniFileName);
  return rc;
}
