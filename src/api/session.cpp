// The command session: one complete exchange with the SAT under the named lock. Every failure
// leaves a one-line error text in the buffer in place of the answer.
#include "api/session.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/commands.h"
#include "discovery/port_discovery.h"
#include "link/protocol_log.h"
#include "link/receive.h"
#include "results/result_files.h"
#include "link/serial_port.h"
#include "api/state.h"
#include "link/transmit.h"
#include "kvl_utils/ini_reader.h"
#include "kvl_utils/trace_log.h"
#include "platform/platform.h"

namespace {

const char* const kFunction = "Communicate";

enum : int {
  SAT_API_ERR_WIN_LOCK_CREATE = -1001,
  SAT_API_ERR_WIN_LOCK_BUSY = -1002,
  SAT_API_ERR_WIN_PORT_NO_COM = -2002,
  SAT_API_ERR_WIN_PORT_NUMBER = -2003,
  SAT_API_ERR_WIN_PORT_NO_HANDLE = -2004,
};

// The error texts, each written over the buffer from its start.
#define SAT_TXT_LOCK "SAT Erro[%06d]Win Falha ao Durante Lock do SAT L[%04d] F[%s] "
#define SAT_TXT_NO_DEVICE "SAT Erro[%06d]Win SAT Nao encontrado!!! L[%04d] F[%s] "
#define SAT_TXT_PORT "SAT Erro[%06d]Win Erro de Comunicacao com SAT L[%04d] F[%s] "
#define SAT_TXT_SETTINGS "SAT Erro[%06d]Win Falha ao Configurar Porta de Comunicacao com SAT L[%04d] F[%s] "
#define SAT_TXT_SEND_COM1 "SAT Erro[%06d]Win SAT Nao Encontrado L[%04d] F[%s] "
#define SAT_TXT_SEND "SAT Erro[%06d]Win Falha ao enviar Comando ao SAT[%s] L[%04d] F[%s] "
#define SAT_TXT_RECEIVE "SAT Erro[%06d]Win Falha ao receber resposta do  SAT L[%04d] F[%s] "

constexpr size_t kBufferSize = GL_DEF_MAX_SAT_PKT_SIZE;

// The named lock's handle, released and closed at the latest when the session ends.
class SessionLock {
 public:
  SessionLock() : handle_(plat_lock_create(SAT_SESSION_MUTEX_NAME)) {}
  ~SessionLock() { end(); }
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  bool exists() const { return handle_ != nullptr; }
  PlatHandle handle() const { return handle_; }
  uint32_t wait(uint32_t ms) { return plat_lock_wait(handle_, ms); }
  // Releases the lock (harmless when it is not held) and closes the handle.
  void end() {
    if (!handle_) return;
    plat_lock_release(handle_);
    plat_lock_close(handle_);
    handle_ = nullptr;
  }

 private:
  PlatHandle handle_;
};

// The number after "COM", read as a text-to-integer conversion reads its leading digits.
long port_number(const char* digits) {
  long n = std::strtol(digits, nullptr, 10);
  if (n > INT_MAX) n = INT_MAX;
  if (n < INT_MIN) n = INT_MIN;
  return n;
}

// One session's working data.
struct Session {
  char* buffer;
  int timeout;
  int result = 0;
  PlatHandle hComm = PLAT_INVALID_HANDLE;
  char strPortName[SAT_PORT_NAME_SIZE] = {0};
  long lPort = 0;

  void port_failure_trace() const {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                 "[%04d] [%s] [%s]Win:ER:ER:Win:STEP-02.2[FAIL] rc[%06d] cSerialOpenW\n\t          "
                 "hComm[%08Xh]INVALID_HANDLE_VALUE\n\t          lPort[%d]\n",
                 __LINE__, __FILE__, kFunction, result, plat_handle_bits(hComm), static_cast<int>(lPort));
  }

  // Steps 7 to 13, once the lock is held. Leaves the result set.
  void exchange();
  // Step 8: the SAT's port, or the emulator's; false when there is none.
  bool choose_port();
};

bool Session::choose_port() {
  vListComPorts(strPortName);
  if (strPortName[0] != '\0') return true;
  if (!gl_tSat.bSatEmulatorEnabled) {
    result = SAT_API_ERR_WIN_DEV_NOT_FOUND;
    std::snprintf(buffer, kBufferSize, SAT_TXT_NO_DEVICE, result, __LINE__, kFunction);
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                 "[%04d] [%s] [%s]Win: ER:NO_SAT_DEVICE_FOUND and NO_EMULATOR_DEV_SET\n", __LINE__, __FILE__,
                 kFunction);
    return false;
  }
  char strEmulatorPort[32] = {0};
  const int rc = KVL_GetIniFileValue("SAT.ini", "SAT_EMULATOR", "SerialPortWindows", strEmulatorPort);
  if (rc >= 0 && strEmulatorPort[0] != '\0') {
    std::snprintf(strPortName, sizeof strPortName, "\\\\?\\%s", strEmulatorPort);
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s]Lnx:WR Port[%05d:%s]IKVL:USING_SAT_EMULATOR!!\n",
                 __LINE__, __FILE__, kFunction, static_cast<int>(std::strlen(strPortName)), strPortName);
    return true;
  }
  result = rc < 0 ? rc : SAT_API_ERR_WIN_DEV_NOT_FOUND;
  std::snprintf(buffer, kBufferSize, SAT_TXT_NO_DEVICE, result, __LINE__, kFunction);
  TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s]Lnx:ER NO_SAT_DEVICE_FOUND and NO_EMULATOR_DEV_SET\n",
               __LINE__, __FILE__, kFunction);
  return false;
}

void Session::exchange() {
  if (plat_handle_valid(hComm)) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                 "[%04d] [%s] [%s]Win:OK:Win:STEP-02.0[WARN] rc[%06d]Already Openned\n\t          hComm[%08Xh]\n\t    "
                 "strPortName[%s]\n",
                 __LINE__, __FILE__, kFunction, result, plat_handle_bits(hComm), strPortName);
  } else {
    if (!choose_port()) return;
    const char* pcPos = std::strstr(strPortName, "COM");
    if (!pcPos) {
      result = SAT_API_ERR_WIN_PORT_NO_COM;
      std::snprintf(buffer, kBufferSize, SAT_TXT_PORT, result, __LINE__, kFunction);
      port_failure_trace();
      return;
    }
    lPort = port_number(pcPos + 3);
    if (lPort <= 0) {
      result = SAT_API_ERR_WIN_PORT_NUMBER;
      std::snprintf(buffer, kBufferSize, SAT_TXT_PORT, result, __LINE__, kFunction);
      port_failure_trace();
      return;
    }
    result = cSerialOpenW(static_cast<int>(lPort), &hComm);
    if (result < 0 || !plat_handle_valid(hComm)) {
      if (result >= 0) result = SAT_API_ERR_WIN_PORT_NO_HANDLE;
      std::snprintf(buffer, kBufferSize, SAT_TXT_PORT, result, __LINE__, kFunction);
      port_failure_trace();
      return;
    }
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
                 "[%04d] [%s] [%s]Win:OK:Win:STEP-02.2[PASS] rc[%06d]OK cSerialOpenW\n\t          hComm[%08Xh]OK\n\t "
                 "         lPort[%d]\n",
                 __LINE__, __FILE__, kFunction, result, plat_handle_bits(hComm), static_cast<int>(lPort));
    result = cSerialSettingsW(&hComm);
    if (result < 0) {
      std::snprintf(buffer, kBufferSize, SAT_TXT_SETTINGS, result, __LINE__, kFunction);
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                   "[%04d] [%s] [%s]Win:ER:Win:STEP-02.3[FAIL] rc[%06d] cSerialSettingsW\n\t          hComm[%08Xh]\n\t "
                   "   strPortName[%s]\n",
                   __LINE__, __FILE__, kFunction, result, plat_handle_bits(hComm), strPortName);
      return;
    }
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
                 "[%04d] [%s] [%s]Win:ER:Win:STEP-02.3[PASS] rc[%06d] cSerialSettingsW\n\t          hComm[%08Xh]\n\t  "
                 "  strPortName[%s]\n",
                 __LINE__, __FILE__, kFunction, result, plat_handle_bits(hComm), strPortName);
  }

  gl_hComm = hComm;
  result = cSerialWriteBufW(buffer, static_cast<int>(std::strlen(buffer)), &hComm);
  if (result < 0) {
    if (std::strcmp(strPortName, "\\\\?\\COM1") == 0)
      std::snprintf(buffer, kBufferSize, SAT_TXT_SEND_COM1, result, __LINE__, kFunction);
    else
      std::snprintf(buffer, kBufferSize, SAT_TXT_SEND, result, strPortName, __LINE__, kFunction);
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                 "[%04d] [%s] [%s]Win:ER:Win:STEP-03.1[FAIL] rc[%06d]cSerialWriteBufW\n\t Dev[%s]\n\t hC[%08Xh]\n",
                 __LINE__, __FILE__, kFunction, result, strPortName, plat_handle_bits(hComm));
    return;
  }
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
               "[%04d] [%s] [%s]Win:OK:Win:STEP-03.0[PASS] rc[%06d]\n\t          hComm[%08Xh]\n\t    strPortName[%s]\n",
               __LINE__, __FILE__, kFunction, result, plat_handle_bits(hComm), strPortName);

  result = cSerialReadBufW(buffer, GL_DEF_MAX_SAT_PKT_SIZE, &hComm, timeout);
  if (result < 0) {
    std::snprintf(buffer, kBufferSize, SAT_TXT_RECEIVE, result, __LINE__, kFunction);
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                 "[%04d] [%s] [%s]Win:ER:Win:STEP-04.0[FAIL] rc[%06d]cSerialReadBufW  strPortName[%s] hComm[%08Xh] "
                 "(sizeof(char) * BUFFER_SIZE)=[%04d]\n\t SAT->PC << pTolvexPkt[%05d:%s]\n\n",
                 __LINE__, __FILE__, kFunction, result, strPortName, plat_handle_bits(hComm), GL_DEF_MAX_SAT_PKT_SIZE,
                 static_cast<int>(std::strlen(buffer)), buffer);
  }
}

}  // namespace

int Communicate(char* buffer, int timeout) {
  Session s{buffer, timeout};
  CreateSAT_ProtLogFile();
  GetFiles();

  SessionLock lock;
  if (!lock.exists()) {
    s.result = SAT_API_ERR_WIN_LOCK_CREATE;
    std::snprintf(buffer, kBufferSize, SAT_TXT_LOCK, s.result, __LINE__, kFunction);
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                 "[%04d] [%s] [%s]Win:ER:Win:STEP-01.1[FAIL] CreateMutex >> sharedMemoryMutex[%08Xh]=NULL "
                 "pcPos[%08Xh]\n",
                 __LINE__, __FILE__, kFunction, plat_handle_bits(lock.handle()), 0u);
    printGetLastError();
  } else {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
                 "[%04d] [%s] [%s]Win:WR:Win:STEP-01.1[PASS] hC[%08Xh] gl_hComm[%08Xh]:CreateMutex >>>>>>>>\n",
                 __LINE__, __FILE__, kFunction, plat_handle_bits(s.hComm), plat_handle_bits(gl_hComm));
    const uint32_t dwWaitResult = lock.wait(SAT_SESSION_LOCK_WAIT_MS);
    if (dwWaitResult == PLAT_WAIT_TIMEOUT) {
      s.result = SAT_API_ERR_WIN_LOCK_BUSY;
      std::snprintf(buffer, kBufferSize, SAT_TXT_LOCK, s.result, __LINE__, kFunction);
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                   "[%04d] [%s] [%s]Win:ER:Win:STEP-01.2[FAIL] dwWaitResult[%ld]WAIT_TIMEOUT <Erro 98*, estou "
                   "ocupado.>\n",
                   __LINE__, __FILE__, kFunction, static_cast<long>(dwWaitResult));
    } else if (dwWaitResult == PLAT_WAIT_FAILED) {
      // A wait that failed holds nothing: the device is not touched without the lock.
      s.result = SAT_API_ERR_WIN_LOCK_CREATE;
      std::snprintf(buffer, kBufferSize, SAT_TXT_LOCK, s.result, __LINE__, kFunction);
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                   "[%04d] [%s] [%s]Win:ER:Win:STEP-01.2[FAIL] dwWaitResult[%ld]WAIT_FAILED\n", __LINE__, __FILE__,
                   kFunction, static_cast<long>(dwWaitResult));
      printGetLastError();
    } else {
      s.hComm = gl_hComm;
      TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
                   "[%04d] [%s] [%s]Win:WR:Win:STEP-01.2[PASS] hC[%08Xh] :WaitForSingleObject(sharedMemoryMutex) "
                   ">>>>>>>>\n",
                   __LINE__, __FILE__, kFunction, plat_handle_bits(s.hComm));
      s.result = 0;
      s.exchange();
    }
  }

  // The end, reached by every path.
  if (plat_handle_valid(s.hComm)) {
    cSerialCloseW(&s.hComm);
    s.hComm = PLAT_INVALID_HANDLE;
    gl_hComm = PLAT_INVALID_HANDLE;
  }
  if (lock.exists()) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
                 "[%04d] [%s] [%s]Win:OK:Win:STEP-06.0[PASS] rc[%06d]ReleaseMutex <<<<<<<<<<<<\n", __LINE__, __FILE__,
                 kFunction, s.result);
    lock.end();
  }
  if (s.result < 0)
    TraceFileLog(
        pApiLogFileName, LOG_LEVEL_ERR,
        "[%04d] [%s] [%s]Win:ER:Win:STEP-07.0[FAIL] rc[%06d] hC[%08Xh]\n\t strPortName[%s]\n\t (sizeof(char) * "
        "GL_DEF_MAX_SAT_PKT_SIZE)=[%04d]\n\t  LibVersion[%s] BuildDate[%s]\n",
        __LINE__, __FILE__, kFunction, s.result, plat_handle_bits(s.hComm), s.strPortName, GL_DEF_MAX_SAT_PKT_SIZE,
        TOLVEX_VERSION_DATE, TOLVEX_BUILD_STAMP);
  else
    TraceFileLog(
        pApiLogFileName, LOG_LEVEL_INF,
        "[%04d] [%s] [%s]Win:OK:Win:STEP-07.0[PASS] rc[%06d] hC[%08Xh]\n\t strPortName[%s]\n\t (sizeof(char) * "
        "GL_DEF_MAX_SAT_PKT_SIZE)=[%04d]\n\n",
        __LINE__, __FILE__, kFunction, s.result, plat_handle_bits(s.hComm), s.strPortName, GL_DEF_MAX_SAT_PKT_SIZE);
  return s.result;
}

void printGetLastError() {
  const uint32_t code = plat_last_error();
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s]Win: [%ld]\n", TRACE_AT, static_cast<long>(code));
  char text[500];
  plat_error_text(code, text, sizeof text);
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s]Win: %s\n", TRACE_AT, text);
}
