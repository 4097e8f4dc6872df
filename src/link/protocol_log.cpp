// The daily protocol log: every frame sent to or received from the SAT as one line, with its
// control bytes shown as <XX>, in "<folder>/<yyyymmdd>_SAT_ProtocolLog.txt".
#include "link/protocol_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "api/errors.h"
#include "api/state.h"
#include "kvl_sat_utils/frame.h"
#include "kvl_utils/file_helpers.h"
#include "kvl_utils/log_config.h"
#include "kvl_utils/trace_log.h"

int gl_iFd = 0;
char gl_TmpBuf[GL_DEF_MAX_SAT_PKT_SIZE];
bool gl_bTmpBufComposed = false;

namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using CBuffer = std::unique_ptr<char, FreeDeleter>;

// The folder of the protocol log: the log folder setting, or "Log" when it is empty or "Log".
const char* chosen_folder() {
  const char* path = tLog.strLogFilePath;
  return (path[0] == '\0' || std::strcmp(path, "Log") == 0) ? "Log" : path;
}

void write_line(const char* line, size_t n) {
  if (gl_iFd != 0) plat_fd_write(gl_iFd, line, n);
}
}  // namespace

void CreateSAT_ProtLogFile() {
  const char* folder = chosen_folder();
  if (std::strlen(folder) >= sizeof gl_tSat.strSatProtLogFilePath) {
    // A folder that does not fit the state record is refused: no protocol log is opened.
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s]---   rc[%06d]ER: dir[%s]Name Too Long!!!!!!!!!\n",
                 TRACE_AT, SAT_API_ERR_WIN_FILE_NOT_FOUND, folder);
    return;
  }
  if (std::strcmp(folder, gl_tSat.strSatProtLogFilePath) != 0) {
    std::snprintf(gl_tSat.strSatProtLogFilePath, sizeof gl_tSat.strSatProtLogFilePath, "%s", folder);
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s]---  gl_tSat.strSatProtLogFilePath[%s]UPDATED\n",
                 TRACE_AT, gl_tSat.strSatProtLogFilePath);
  }
  if (tLog.ucLogMode == 0) return;

  int rc = KVL_Exist(gl_tSat.strSatProtLogFilePath);
  if (rc != 1) {
    rc = KVL_CreateDir(gl_tSat.strSatProtLogFilePath);
    if (rc != 1 && rc != 2) {
      std::fprintf(stdout, "[%04d] [%s] [%s]--- rc[%05d]ER gl_tSat.strSatProtLogFilePath[%s]\n", TRACE_AT, rc,
                   gl_tSat.strSatProtLogFilePath);
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s]---   rc[%06d]ER: dir[%s]Not Created!!!!!!!!!\n",
                   TRACE_AT, rc, gl_tSat.strSatProtLogFilePath);
      return;
    }
  }
  if (gl_iFd != 0) {
    std::fprintf(stdout, "[%04d] [%s] [%s]--- rc[%05d] gl_tSat.strSatProtLogFilePath[%s] gl_iFd[%08Xh]\n", TRACE_AT, rc,
                 gl_tSat.strSatProtLogFilePath, static_cast<unsigned>(gl_iFd));
    return;
  }

  PlatTime t;
  plat_local_now(&t);
  char name[sizeof gl_tSat.strSatProtLogFileName];
  int n = std::snprintf(name, sizeof name, "%s%c%04d%02d%02d_SAT_ProtocolLog.txt", gl_tSat.strSatProtLogFilePath,
                        PLAT_PATH_SEP, t.year, t.month, t.day);
  int fd = -1;
  if (n > 0 && static_cast<size_t>(n) < sizeof name) {
    std::memcpy(gl_tSat.strSatProtLogFileName, name, static_cast<size_t>(n) + 1);
    fd = plat_fd_open_append(gl_tSat.strSatProtLogFileName);
  }
  if (fd > 0) {
    gl_iFd = fd;
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
                 "[%04d] [%s] [%s]---  rc[%06d]OK:logFd[%08Xh] pcLogName[%s]Created!!!\n", TRACE_AT, rc,
                 static_cast<unsigned>(fd), gl_tSat.strSatProtLogFileName);
    return;
  }
  gl_iFd = 0;
  TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
               "[%04d] [%s] [%s]---   rc[%06d]ER:logFd[%08Xh]=NULL or -1 pcLogName[%s]File Not Created\n", TRACE_AT,
               SAT_API_ERR_WIN_FILE_NOT_FOUND, static_cast<unsigned>(-1), name);
}

void LogSATProtocolMsg(const char* frame, unsigned char direction) {
  if (!frame) {
    LogSATProtocolFrame(nullptr, 0, direction);
    return;
  }
  // The text; when it does not end with an ETX, a NUL followed by one (a checksum of 0x00) and
  // that ETX belong to the frame too.
  const size_t n = std::strlen(frame);
  const bool endsWithEtx = n > 0 && frame[n - 1] == static_cast<char>(SAT_ETX);
  LogSATProtocolFrame(frame, !endsWithEtx && frame[n + 1] == static_cast<char>(SAT_ETX) ? n + 2 : n, direction);
}

void LogSATProtocolFrame(const char* frame, size_t length, unsigned char direction) {
  PlatTime t;
  plat_local_now(&t);
  if (!frame) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s]All WR:pText=NUL\nL", TRACE_IN("LogSATProtocolMsg"));
    return;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(frame);
  // The frame's text ends at its first NUL, or with the frame.
  const void* nul = length > 0 ? std::memchr(frame, 0, length) : nullptr;
  const size_t textLen = nul ? static_cast<size_t>(static_cast<const char*>(nul) - frame) : length;
  size_t iSatPkgLen = textLen;
  CBuffer render(static_cast<char*>(std::calloc(iSatPkgLen + 48, 1)));
  if (!render) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s]All WR:calloc error iSatPkgLen[%08d]\n",
                 TRACE_IN("LogSATProtocolMsg"), static_cast<int>(iSatPkgLen));
    return;
  }

  enum { INVALID, GOOD, ZERO_CKS } kind = INVALID;
  if (length == 0 || p[0] != SAT_STX) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                 "[%04d] [%s] [%s]All WR:bInvalidPacket\n\t iSatPkgLen[%08d]\n\t pSatPkt[0]=[%02Xh]Expected STX\n",
                 TRACE_IN("LogSATProtocolMsg"), static_cast<int>(iSatPkgLen), length ? p[0] : 0);
  } else if (p[iSatPkgLen - 1] == SAT_ETX) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                 "[%04d] [%s] [%s]All WR\n\t iSatPkgLen[%08d]\n\t pSatPkt[iSatPkgLen-1]=[%02Xh]Rcvd ETX\n",
                 TRACE_IN("LogSATProtocolMsg"), static_cast<int>(iSatPkgLen), p[iSatPkgLen - 1]);
    // STX and ETX with no checksum between them cannot be shown as a frame.
    kind = iSatPkgLen >= 3 ? GOOD : INVALID;
  } else if (textLen + 1 < length && p[textLen + 1] == SAT_ETX) {
    ++iSatPkgLen;
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                 "[%04d] [%s] [%s]All WR:\n\t iSatPkgLen[%08d]\n\t pSatPkt[iSatPkgLen-1]=[%02Xh]rcvd ETX CKSUM=0x00\n",
                 TRACE_IN("LogSATProtocolMsg"), static_cast<int>(iSatPkgLen), p[iSatPkgLen - 1]);
    kind = ZERO_CKS;
  } else {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                 "[%04d] [%s] [%s]All WR:bInvalidPacket\n\t iSatPkgLen[%08d]\n\t pSatPkt[iSatPkgLen-1]=[%02Xh]Expected "
                 "ETX\n",
                 TRACE_IN("LogSATProtocolMsg"), static_cast<int>(iSatPkgLen), iSatPkgLen ? p[iSatPkgLen - 1] : 0);
  }

  // The frame's text between the brackets: rendered, or raw up to its first NUL.
  const char* text = frame;
  size_t shownLen = textLen;
  if (kind != INVALID) {
    // GOOD: STX payload CKS ETX within iSatPkgLen bytes; ZERO_CKS: STX payload CKS(0), ETX after.
    const size_t cksAt = kind == GOOD ? iSatPkgLen - 2 : iSatPkgLen - 1;
    char* r = render.get();
    size_t n = static_cast<size_t>(std::snprintf(r, 5, "<%02X>", p[0]));
    std::memcpy(r + n, p + 1, cksAt - 1);
    n += cksAt - 1;
    n += static_cast<size_t>(std::snprintf(r + n, 9, "<%02X><%02X>", p[cksAt], p[cksAt + 1]));
    text = r;
    shownLen = n;
  }

  const bool rcvd = direction == 1;
  const char* dir = rcvd ? "SAT->PC << " : "PC->SAT >> ";
  const char* suffix = kind == INVALID    ? "InvalidSatPkg"
                       : kind == ZERO_CKS ? (rcvd ? "WR:CKS=0x00" : "WR:CKSUM=00h")
                                          : (rcvd ? "OK:b" : "OK:a");
  // The line: time stamp, direction, [frame], outcome. A line too long for the scratch buffer
  // (a frame near its size) is composed in a buffer of its own.
  gl_bTmpBufComposed = true;
  const size_t need = 15 + std::strlen(dir) + 1 + shownLen + 1 + std::strlen(suffix) + 2;
  CBuffer big;
  char* line = gl_TmpBuf;
  size_t cap = sizeof gl_TmpBuf;
  if (need > cap) {
    big.reset(static_cast<char*>(std::malloc(need)));
    if (!big) {
      TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s]All WR:calloc error iSatPkgLen[%08d]\n",
                   TRACE_IN("LogSATProtocolMsg"), static_cast<int>(iSatPkgLen));
      return;
    }
    line = big.get();
    cap = need;
  }
  int head =
      std::snprintf(line, cap, "%04d%02d%02d%02d%02d%02d %s[", t.year, t.month, t.day, t.hour, t.minute, t.second, dir);
  if (head < 0) return;
  size_t n = static_cast<size_t>(head);
  std::memcpy(line + n, text, shownLen);
  n += shownLen;
  n += static_cast<size_t>(std::snprintf(line + n, cap - n, "]%s\n", suffix));
  render.reset();

  if (gl_iFd != 0) {
    write_line(line, n);
    return;
  }
  TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
               "[%04d] [%s] [%s]All ER:gl_iFd[%08Xh]=NULL\n\t Msg[%06d:%s] Trying to Open NOw\n",
               TRACE_IN("LogSATProtocolMsg"), static_cast<unsigned>(gl_iFd), static_cast<int>(n), line);
  CreateSAT_ProtLogFile();
  if (gl_iFd != 0) {
    write_line(line, n);
    return;
  }
  CreateSAT_ProtLogFile();
  TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s]All ER:gl_iFd[%08Xh]=NULL\n\t Msg[%06d:%s]\n",
               TRACE_IN("LogSATProtocolMsg"), static_cast<unsigned>(gl_iFd), static_cast<int>(n), line);
}
