// SPDX-License-Identifier: MIT
#include "kvl_utils/ini_reader.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "kvl_utils/file_helpers.h"
#include "kvl_utils/trace_log.h"
#include "platform/platform.h"

// The innermost sharing of this thread (each thread makes its own calls' lookups).
struct KvlIniReadOnceAccess {
  static thread_local KvlIniReadOnce* current;
  // The sharing that covers `file`, or null.
  static KvlIniReadOnce* covering(const char* file) {
    for (KvlIniReadOnce* r = current; r; r = r->outer_)
      if (std::strcmp(r->file_, file) == 0) return r;
    return nullptr;
  }
  static const char* text(const KvlIniReadOnce* r) { return r ? r->text_.get() : nullptr; }
  // Takes the text (leaving `bytes` empty) only when `r` keeps none yet.
  static void keep(KvlIniReadOnce* r, std::unique_ptr<char[]>& bytes) {
    if (r && !r->text_) r->text_ = std::move(bytes);
  }
};
thread_local KvlIniReadOnce* KvlIniReadOnceAccess::current = nullptr;

KvlIniReadOnce::KvlIniReadOnce(const char* file) : outer_(KvlIniReadOnceAccess::current), file_(file ? file : "") {
  KvlIniReadOnceAccess::current = this;
}
KvlIniReadOnce::~KvlIniReadOnce() { KvlIniReadOnceAccess::current = outer_; }

namespace {
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

void trace_invalid(const char* file, const char* section, const char* item, const char* value) {
  TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
               "[%04d] %s rc[%06d]ER:INI_FILE_ERR_INVALID_PARAM pIniFileName[" PLAT_HANDLE_HEX
               "h] pSession[" PLAT_HANDLE_HEX "h] pItem[" PLAT_HANDLE_HEX
               "h] "
               "pRetValue[" PLAT_HANDLE_HEX "h] bSessionFound[%d] bItemFound[%d] bValueMatch[%d]\n",
               __LINE__, "KVL_GetIniFileValue", INI_FILE_ERR_INVALID_PARAM, plat_handle_bits(file),
               plat_handle_bits(section), plat_handle_bits(item), plat_handle_bits(value), 0, 0, 0);
}
}  // namespace

int KVL_GetIniFileValue(const char* pIniFileName, const char* pSession, const char* pItem, char* pRetValue,
                        size_t valueSize, KvlQuiet quiet) {
  if (!pIniFileName || !pSession || !pItem || !pRetValue || valueSize == 0 ||
      std::strlen(pSession) > INI_MAX_SECTION_NAME || std::strlen(pItem) > INI_MAX_ITEM_NAME) {
    trace_invalid(pIniFileName, pSession, pItem, pRetValue);
    return INI_FILE_ERR_INVALID_PARAM;
  }
  // A caller to whom a missing section is normal takes a file without text as one too.
  const bool quiet_section = kvl_quiet(quiet, KVL_QUIET_MISSING_SECTION);
  KvlIniReadOnce* const shared = KvlIniReadOnceAccess::covering(pIniFileName);
  std::unique_ptr<char[]> text;
  const char* txt = KvlIniReadOnceAccess::text(shared);
  if (txt) {
    pRetValue[0] = '\0';
  } else {
    const int size = KVL_FileExist(pIniFileName, quiet);  // the file's size, or negative
    if (size < 0) {
      if (!quiet_section)
        TraceFileLog(
            pKvlUtilsLogFile, LOG_LEVEL_ERR,
            "[%04d] %s rc[%06d]ER:INI_FILE_ERR_NOT_FOUND \n\t pIniFileName[%s] \n\t     pSession[%s] \n\t        "
            "pItem[%s] \n\t    pRetValue[%.*s]\n",
            __LINE__, __func__, INI_FILE_ERR_NOT_FOUND, pIniFileName, pSession, pItem,
            static_cast<int>(strnlen(pRetValue, valueSize)), pRetValue);
      return INI_FILE_ERR_NOT_FOUND;
    }
    pRetValue[0] = '\0';

    if (size <= 0) {
      if (!quiet_section)
        TraceFileLog(
            pKvlUtilsLogFile, LOG_LEVEL_ERR,
            "[%04d] %s rc[%06d]ER:INI_FILE_ERR_NOT_FOUND \n\t pIniFileName[%s] \n\t     pSession[%s] \n\t        "
            "pItem[%s] \n\t    pRetValue[%s]\n\t sztFileSize[%d]=0\n",
            __LINE__, __func__, INI_FILE_ERR_NOT_FOUND, pIniFileName, pSession, pItem, pRetValue, size);
      return INI_FILE_ERR_NOT_FOUND;
    }

    const size_t bufSize = static_cast<size_t>(size) + 1024;
    text.reset(new (std::nothrow) char[bufSize]());
    if (!text) {
      TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
                   "[%04d] %s rc[%06d]ER:INI_FILE_ERR_OPEN calloc() Fail\n\t pIniFileName[%s] \n\t     pSession[%s] "
                   "\n\t        pItem[%s] \n\t    pRetValue[%s] sztFileSize[%05d]\n",
                   __LINE__, __func__, INI_FILE_ERR_OPEN, pIniFileName, pSession, pItem, pRetValue, size);
      return INI_FILE_ERR_OPEN;
    }
    {
      std::unique_ptr<FILE, FileCloser> f(std::fopen(pIniFileName, "r"));
      if (!f) {
        TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
                     "[%04d] %s rc[%06d]ER:INI_FILE_ERR_OPEN fopen() Fail\n\t pIniFileName[%s] \n\t     pSession[%s] "
                     "\n\t        pItem[%s] \n\t    pRetValue[%s]\n",
                     __LINE__, __func__, INI_FILE_ERR_OPEN, pIniFileName, pSession, pItem, pRetValue);
        return INI_FILE_ERR_OPEN;
      }
      // Text mode: CR LF pairs may arrive as LF, so fewer bytes than the size can come; the
      // zero-filled rest (at least 1024 bytes) ends the text. The whole file goes straight into
      // the text, without a buffer of the stream's own (nor the status query that sizes one).
      std::setvbuf(f.get(), nullptr, _IONBF, 0);
      (void)std::fread(text.get(), 1, static_cast<size_t>(size), f.get());
    }
    txt = text.get();
  }
  const size_t len = std::strlen(txt);
  KvlIniReadOnceAccess::keep(shared, text);  // `txt` stays valid: the text only changes owner

  char work[256];
  std::snprintf(work, sizeof work, "[%s]", pSession);
  const char* header = std::strstr(txt, work);
  if (!header) {
    if (!quiet_section)
      TraceFileLog(
          pKvlUtilsLogFile, LOG_LEVEL_ERR,
          "[%04d] %s rc[%06d]ER:INI_FILE_ERR_SESSION_NOT_FOUND Fail\n\t pIniFileName[%s] \n\t     pSession[%s] "
          "\n\t        pItem[%s] \n\t    pRetValue[%s]\n",
          __LINE__, __func__, INI_FILE_ERR_SESSION_NOT_FOUND, pIniFileName, pSession, pItem, pRetValue);
    return INI_FILE_ERR_SESSION_NOT_FOUND;
  }

  size_t pos = static_cast<size_t>(header - txt) + std::strlen(work);
  std::snprintf(work, sizeof work, "%s", pItem);
  const size_t itemLen = std::strlen(work);
  bool found = false;
  while (pos < len && txt[pos] != '[') {
    if (std::strncmp(txt + pos, work, itemLen) == 0) {
      found = true;
      break;
    }
    ++pos;
  }
  if (!found) {
    if (!kvl_quiet(quiet, KVL_QUIET_MISSING_ITEM))
      TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
                   "[%04d] %s rc[%06d]ER:INI_FILE_ERR_ITEM_NOT_FOUND KVL_GetIniFileValue Fail\n\t pIniFileName[%s] "
                   "\n\t pSession[%s] \n\t        pItem[%s]ITEM NOT FOUND!!\n",
                   __LINE__, __func__, INI_FILE_ERR_ITEM_NOT_FOUND, pIniFileName, pSession, pItem);
    return INI_FILE_ERR_ITEM_NOT_FOUND;
  }

  size_t out = 0;
  bool truncated = false;
  for (pos += itemLen; pos < len && txt[pos] != '\n' && txt[pos] != '\r'; ++pos) {
    const char c = txt[pos];
    if (c == '=' || c == ' ') continue;
    if (out + 1 < valueSize)
      pRetValue[out++] = c;
    else
      truncated = true;
  }
  pRetValue[out] = '\0';
  while (out > 0 && (pRetValue[out - 1] == '\n' || pRetValue[out - 1] == '\r')) pRetValue[--out] = '\0';
  if (truncated)
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_WRN,
                 "[%04d] %s rc[%06d]WR:INI_FILE_VALUE_CUT pIniFileName[%s] pSession[%s] pItem[%s] kept[%d] "
                 "of a longer value\n",
                 __LINE__, __func__, 0, pIniFileName, pSession, pItem, static_cast<int>(out));
  return 0;
}
