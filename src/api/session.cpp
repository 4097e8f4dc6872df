// SPDX-License-Identifier: MIT
// The command session: one complete exchange with the SAT under the named lock. Every failure
// leaves a one-line error text in the buffer in place of the answer.
#include "api/session.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "state/buffer.h"
#include "api/errors.h"
#include "state/state.h"
#include "config/config.h"
#include "config/sat_ini.h"
#include "discovery/port_discovery.h"
#include "log/protocol_log.h"
#include "link/receive.h"
#include "link/serial_port.h"
#include "link/transmit.h"
#include "log/sweep.h"
#include "results/result_files.h"
#include "kvl_utils/trace_log.h"
#include "platform/platform.h"

namespace {

const char* const kFunction = "Communicate";
// The opening of every record of the session: the reporting line, this file, the session.
#define SESSION_AT __LINE__, __FILE__, kFunction
// Ends a step with a failure in one statement: the result, the error text over the buffer and
// the step's level-1 trace line, given without its opening (the line, file and function).
#define SESSION_FAIL(session, rc, text, trace, ...) (session).fail(__LINE__, rc, text, trace, ##__VA_ARGS__)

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

// Says once per process, at level 1, that the named lock lives in a folder any user can write:
// any user of the machine may then take the lock, or block it, and stop every point of sale.
void trace_lock_open_to_all_once() {
  static bool told = false;
  char folder[512];
  if (told || !plat_lock_open_to_all(folder, sizeof folder)) return;
  told = true;
  TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
               "[%04d] [%s] [%s]Win:ER:Win:STEP-01.1[WARN] LockFolder[%s] writable by every user: any user can "
               "take or block the lock\n",
               SESSION_AT, folder);
}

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

  // The error text `text` over the buffer, reported at `line`: the result, the line and the
  // session's name (the send text names the port first).
  void write_text(const char* text, int line) {
    if (std::strcmp(text, SAT_TXT_SEND) == 0)
      std::snprintf(buffer, kBufferSize, text, result, strPortName, line, kFunction);
    else
      std::snprintf(buffer, kBufferSize, text, result, line, kFunction);
  }

  // A failure at `line` (SESSION_FAIL): result `rc`, its error text, and the trace line whose
  // format follows the opening "[%04d] [%s] [%s]".
  void fail(int line, int rc, const char* text, const char* trace, ...) KVL_PRINTF(5, 6);

  void port_failure(int line, int rc) {
    fail(line, rc, SAT_TXT_PORT,
         "Win:ER:ER:Win:STEP-02.2[FAIL] rc[%06d] cSerialOpenW\n\t          "
         "hComm[" PLAT_HANDLE_HEX "h]INVALID_HANDLE_VALUE\n\t          lPort[%d]\n",
         rc, plat_handle_bits(hComm), static_cast<int>(lPort));
  }

  // Steps 7 to 13, once the lock is held. Leaves the result set.
  void exchange();
  // Step 8: the SAT's port, or the emulator's; false when there is none.
  bool choose_port();
  // Steps 9 to 11: opens and configures the chosen port; false when that failed.
  bool open_port();
};

void Session::fail(int line, int rc, const char* text, const char* trace, ...) {
  result = rc;
  write_text(text, line);
  if (!KVL_TraceLevelOn(LOG_LEVEL_ERR)) return;
  va_list ap;
  va_start(ap, trace);
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, trace, ap);
  va_end(ap);
  std::string tail(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(&tail[0], tail.size() + 1, trace, again);
  va_end(again);
  TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s]%s", line, __FILE__, kFunction, tail.c_str());
}

bool Session::choose_port() {
  // The fixed port and the emulator's port are two keys of one reading of SAT.ini.
  KvlIniReadOnce sat_ini(SAT_INI_FILE_NAME);
  vListComPorts(strPortName);
  if (strPortName[0] != '\0') return true;
  if (!gl_tSat.bSatEmulatorEnabled) {
    SESSION_FAIL(*this, SAT_API_ERR_WIN_DEV_NOT_FOUND, SAT_TXT_NO_DEVICE,
                 "Win: ER:NO_SAT_DEVICE_FOUND and NO_EMULATOR_DEV_SET\n");
    return false;
  }
  char strEmulatorPort[SAT_EMULATOR_PORT_SIZE] = {0};
  const int rc = SAT_ReadEmulatorPort(strEmulatorPort);
  if (rc >= 0 && strEmulatorPort[0] != '\0') {
    std::snprintf(strPortName, sizeof strPortName, "\\\\?\\%s", strEmulatorPort);
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s]Lnx:WR Port[%05d:%s]IKVL:USING_SAT_EMULATOR!!\n",
                 SESSION_AT, static_cast<int>(std::strlen(strPortName)), strPortName);
    return true;
  }
  SESSION_FAIL(*this, rc < 0 ? rc : SAT_API_ERR_WIN_DEV_NOT_FOUND, SAT_TXT_NO_DEVICE,
               "Lnx:ER NO_SAT_DEVICE_FOUND and NO_EMULATOR_DEV_SET\n");
  return false;
}

bool Session::open_port() {
  const char* pcPos = std::strstr(strPortName, "COM");
  if (!pcPos) {
    port_failure(__LINE__, SAT_API_ERR_WIN_PORT_NO_COM);
    return false;
  }
  lPort = port_number(pcPos + 3);
  if (lPort <= 0) {
    port_failure(__LINE__, SAT_API_ERR_WIN_PORT_NUMBER);
    return false;
  }
  result = cSerialOpenW(static_cast<int>(lPort), &hComm);
  if (result < 0 || !plat_handle_valid(hComm)) {
    port_failure(__LINE__, result >= 0 ? SAT_API_ERR_WIN_PORT_NO_HANDLE : result);
    return false;
  }
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
               "[%04d] [%s] [%s]Win:OK:Win:STEP-02.2[PASS] rc[%06d]OK cSerialOpenW\n\t          hComm[" PLAT_HANDLE_HEX
               "h]OK\n\t "
               "         lPort[%d]\n",
               SESSION_AT, result, plat_handle_bits(hComm), static_cast<int>(lPort));
  const int rc = cSerialSettingsW(&hComm);
  if (rc < 0) {
    SESSION_FAIL(*this, rc, SAT_TXT_SETTINGS,
                 "Win:ER:Win:STEP-02.3[FAIL] rc[%06d] cSerialSettingsW\n\t          hComm[" PLAT_HANDLE_HEX
                 "h]\n\t "
                 "   strPortName[%s]\n",
                 rc, plat_handle_bits(hComm), strPortName);
    return false;
  }
  result = rc;
  TraceFileLog(
      pApiLogFileName, LOG_LEVEL_INF,
      "[%04d] [%s] [%s]Win:ER:Win:STEP-02.3[PASS] rc[%06d] cSerialSettingsW\n\t          hComm[" PLAT_HANDLE_HEX
      "h]\n\t  "
      "  strPortName[%s]\n",
      SESSION_AT, result, plat_handle_bits(hComm), strPortName);
  return true;
}

void Session::exchange() {
  if (plat_handle_valid(hComm)) {
    TraceFileLog(
        pApiLogFileName, LOG_LEVEL_WRN,
        "[%04d] [%s] [%s]Win:OK:Win:STEP-02.0[WARN] rc[%06d]Already Openned\n\t          hComm[" PLAT_HANDLE_HEX
        "h]\n\t    "
        "strPortName[%s]\n",
        SESSION_AT, result, plat_handle_bits(hComm), strPortName);
  } else if (!choose_port() || !open_port()) {
    return;
  }

  cSerialSetProcessHandle(hComm);
  const int sent = cSerialWriteBufW(buffer, static_cast<int>(std::strlen(buffer)), &hComm);
  if (sent < 0) {
    SESSION_FAIL(*this, sent, std::strcmp(strPortName, "\\\\?\\COM1") == 0 ? SAT_TXT_SEND_COM1 : SAT_TXT_SEND,
                 "Win:ER:Win:STEP-03.1[FAIL] rc[%06d]cSerialWriteBufW\n\t Dev[%s]\n\t hC[" PLAT_HANDLE_HEX "h]\n", sent,
                 strPortName, plat_handle_bits(hComm));
    return;
  }
  result = sent;
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
               "[%04d] [%s] [%s]Win:OK:Win:STEP-03.0[PASS] rc[%06d]\n\t          hComm[" PLAT_HANDLE_HEX
               "h]\n\t    strPortName[%s]\n",
               SESSION_AT, result, plat_handle_bits(hComm), strPortName);

  result = cSerialReadBufW(buffer, GL_DEF_MAX_SAT_PKT_SIZE, &hComm, timeout);
  if (result < 0) {
    // The trace shows the buffer as it stands after the error text was written.
    write_text(SAT_TXT_RECEIVE, __LINE__);
    TraceFileLog(
        pApiLogFileName, LOG_LEVEL_ERR,
        "[%04d] [%s] [%s]Win:ER:Win:STEP-04.0[FAIL] rc[%06d]cSerialReadBufW  strPortName[%s] hComm[" PLAT_HANDLE_HEX
        "h] "
        "(sizeof(char) * BUFFER_SIZE)=[%04d]\n\t SAT->PC << pTolvexPkt[%05d:%s]\n\n",
        SESSION_AT, result, strPortName, plat_handle_bits(hComm), GL_DEF_MAX_SAT_PKT_SIZE,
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
    SESSION_FAIL(s, SAT_API_ERR_WIN_LOCK_CREATE, SAT_TXT_LOCK,
                 "Win:ER:Win:STEP-01.1[FAIL] CreateMutex >> sharedMemoryMutex[" PLAT_HANDLE_HEX
                 "h]=NULL pcPos[%08Xh]\n",
                 plat_handle_bits(lock.handle()), 0u);
    printGetLastError();
  } else {
    trace_lock_open_to_all_once();
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
                 "[%04d] [%s] [%s]Win:WR:Win:STEP-01.1[PASS] hC[" PLAT_HANDLE_HEX "h] gl_hComm[" PLAT_HANDLE_HEX
                 "h]:CreateMutex >>>>>>>>\n",
                 SESSION_AT, plat_handle_bits(s.hComm), plat_handle_bits(gl_hComm));
    const uint32_t dwWaitResult = lock.wait(SAT_SESSION_LOCK_WAIT_MS);
    if (dwWaitResult == PLAT_WAIT_TIMEOUT) {
      SESSION_FAIL(s, SAT_API_ERR_WIN_LOCK_BUSY, SAT_TXT_LOCK,
                   "Win:ER:Win:STEP-01.2[FAIL] dwWaitResult[%ld]WAIT_TIMEOUT <Erro 98*, estou ocupado.>\n",
                   static_cast<long>(dwWaitResult));
    } else if (dwWaitResult == PLAT_WAIT_FAILED) {
      // A wait that failed holds nothing: the device is not touched without the lock.
      SESSION_FAIL(s, SAT_API_ERR_WIN_LOCK_CREATE, SAT_TXT_LOCK,
                   "Win:ER:Win:STEP-01.2[FAIL] dwWaitResult[%ld]WAIT_FAILED\n", static_cast<long>(dwWaitResult));
      printGetLastError();
    } else {
      s.hComm = gl_hComm;
      TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
                   "[%04d] [%s] [%s]Win:WR:Win:STEP-01.2[PASS] hC[" PLAT_HANDLE_HEX
                   "h] :WaitForSingleObject(sharedMemoryMutex) "
                   ">>>>>>>>\n",
                   SESSION_AT, plat_handle_bits(s.hComm));
      s.result = 0;
      s.exchange();
    }
  }

  // The end, reached by every path. Closing leaves the session's and the process's handles
  // invalid.
  if (plat_handle_valid(s.hComm)) cSerialCloseW(&s.hComm);
  if (lock.exists()) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
                 "[%04d] [%s] [%s]Win:OK:Win:STEP-06.0[PASS] rc[%06d]ReleaseMutex <<<<<<<<<<<<\n", SESSION_AT,
                 s.result);
    lock.end();
  }
  if (s.result < 0)
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                 "[%04d] [%s] [%s]Win:ER:Win:STEP-07.0[FAIL] rc[%06d] hC[" PLAT_HANDLE_HEX
                 "h]\n\t strPortName[%s]\n\t (sizeof(char) * "
                 "GL_DEF_MAX_SAT_PKT_SIZE)=[%04d]\n\t  LibVersion[%s] BuildDate[%s]\n",
                 SESSION_AT, s.result, plat_handle_bits(s.hComm), s.strPortName, GL_DEF_MAX_SAT_PKT_SIZE,
                 TOLVEX_VERSION_DATE, TOLVEX_BUILD_STAMP);
  else
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
                 "[%04d] [%s] [%s]Win:OK:Win:STEP-07.0[PASS] rc[%06d] hC[" PLAT_HANDLE_HEX
                 "h]\n\t strPortName[%s]\n\t (sizeof(char) * "
                 "GL_DEF_MAX_SAT_PKT_SIZE)=[%04d]\n\n",
                 SESSION_AT, s.result, plat_handle_bits(s.hComm), s.strPortName, GL_DEF_MAX_SAT_PKT_SIZE);
  return s.result;
}

void printGetLastError() {
  const uint32_t code = plat_last_error();
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s]Win: [%ld]\n", TRACE_AT, static_cast<long>(code));
  char text[500];
  plat_error_text(code, text, sizeof text);
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s]Win: %s\n", TRACE_AT, text);
}
