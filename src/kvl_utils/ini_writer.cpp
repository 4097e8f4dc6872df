// SPDX-License-Identifier: MIT
#include "kvl_utils/ini_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "kvl_utils/file_helpers.h"
#include "kvl_utils/trace_log.h"
#include "platform/platform.h"

namespace {
constexpr const char* kFn = "KVL_SetIniFileValue";

// A text argument counts as given when it is neither null nor empty.
bool given(const char* p) { return p && *p; }
// Texts for the trace lines: item and value may be null.
const char* shown(const char* p) { return p ? p : "(null)"; }
uintptr_t bits(const void* p) { return plat_handle_bits(p); }

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Reads the whole file, as its bytes, into `out`. False when it cannot be opened or read through
// (a folder, no rights, a read error): an edit never starts from a partial text.
bool read_text(const char* path, std::string& out) {
  File f(std::fopen(path, "rb"));
  if (!f) return false;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) out.append(chunk, n);
  return !std::ferror(f.get());
}

// The line end of a file's text: that of its first line, else the platform's text-mode one.
const char* line_end_of(std::string_view text) {
  const size_t lf = text.find('\n');
  if (lf != std::string_view::npos) return (lf > 0 && text[lf - 1] == '\r') ? "\r\n" : "\n";
#if defined(_WIN32)
  return "\r\n";
#else
  return "\n";
#endif
}

// A name beside `path` for a temporary file ("" when none fits).
std::string temp_beside(const std::string& path) {
  std::string name(path.size() + 32, '\0');
  return KVL_TempNameBeside(path.c_str(), &name[0], name.size()) ? std::string(name.c_str()) : std::string();
}

// Writes a new file whole under a temporary name beside `path` and moves it onto that name, which
// must still be free. False, with nothing left behind, when any step fails.
bool create_whole(const char* path, std::string_view text) {
  const std::string tmp = temp_beside(path);
  if (tmp.empty() || plat_file_write_new(tmp.c_str(), text.data(), text.size(), true) != PLAT_WRITE_OK) return false;
  if (plat_rename_noreplace(tmp.c_str(), path)) return true;
  plat_remove(tmp.c_str());
  return false;
}

// Writes the whole new content over the file from its start. Edits never shorten a file, so the
// content covers all of the old one.
bool rewrite_in_place(const std::string& target, std::string_view text, int64_t oldSize) {
  if (static_cast<int64_t>(text.size()) < oldSize) return false;
  File f(std::fopen(target.c_str(), "r+b"));
  if (!f) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
  const bool flushed = std::fflush(f.get()) == 0;
  return std::fclose(f.release()) == 0 && written && flushed;
}

// Replaces the whole content of an existing file, keeping the file: the target of a symbolic
// link is the file replaced, and it keeps its mode and line ends (the content is written as its
// bytes). The content goes whole into a temporary file beside the file and is moved onto it in
// one step, so a failed edit leaves the file as it was. Where no file can be made beside it (a
// folder that may not be written to) or the move is refused (the file held open by another program
// on Windows), the file is rewritten in place with the content composed before. A file that may
// not be written to (read-only) is refused, as an open for rewriting would be.
bool rewrite(const char* path, std::string_view text) {
  char resolved[4096];
  const std::string target = plat_resolve_path(path, resolved, sizeof resolved) ? resolved : path;
  if (!File(std::fopen(target.c_str(), "r+b"))) return false;
  PlatStat st = {};
  if (!plat_stat(target.c_str(), &st)) return false;
  const std::string tmp = temp_beside(target);
  if (tmp.empty()) return false;
  const int step = plat_file_write_new(tmp.c_str(), text.data(), text.size(), false);
  if (step == PLAT_WRITE_OK) {
    if (plat_set_mode(tmp.c_str(), st.mode) && plat_rename_replace(tmp.c_str(), target.c_str())) return true;
    plat_remove(tmp.c_str());
  } else {
    const uint32_t error = plat_last_error();
    const bool folderClosed =
        step == PLAT_WRITE_CREATE && (error == PLAT_ERROR_ACCESS_DENIED || error == PLAT_ERROR_WRITE_PROTECT);
    if (!folderClosed) return false;  // e.g. a full disk: the file stays as it was
  }
  return rewrite_in_place(target, text, st.size);
}

void trace_invalid(int line, const char* file, const char* section, const char* item, const char* value) {
  TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
               "[%04d] %s rc[%06d]ER:INI_FILE_ERR_INVALID_PARAM Invalid Params pIniFileName[" PLAT_HANDLE_HEX
               "h] pSession[" PLAT_HANDLE_HEX
               "h] "
               "pItem[" PLAT_HANDLE_HEX "h] pRetValue[" PLAT_HANDLE_HEX "h] bSessionFound[%d]\n",
               line, kFn, INI_FILE_ERR_INVALID_PARAM, bits(file), bits(section), bits(item), bits(value), 0);
}

void trace_read_failed(int line, const char* what, const char* file, const char* section, const char* item) {
  TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
               "[%04d] %s rc[%06d]ER:INI_FILE_ERR_CREATE    %s Fail pIniFileName[%s] pSession[%s] pItem[%s]\n", line,
               kFn, INI_FILE_ERR_CREATE, what, file, section, shown(item));
}

void trace_rewrite_failed(int line, const char* file, const char* section, const char* item) {
  TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
               "[%04d] %s rc[%06d]ER:INI_FILE_ERR_NOT_FOUND fopen() Fail pIniFileName[%s] pSession[%s] pItem[%s]\n",
               line, kFn, INI_FILE_ERR_NOT_FOUND, file, section, shown(item));
}

// A file that does not exist yet: the section header, and the item line when item and value are
// both given.
int create_file(const char* file, const char* section, const char* item, const char* value, int exist) {
  TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_WRN, "[%04d] %s rc[%06d]WR: pIniFileName[%s] Not Found! Create it now!!!\n",
               __LINE__, kFn, exist, file);
  std::string text = std::string("[") + section + "]\n";
  const bool withItem = given(item) && given(value);
  if (withItem) text += std::string(item) + "=" + value + "\n";

  if (!create_whole(file, text)) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
                 "[%04d] %s rc[%06d]ER:INI_FILE_ERR_CREATE fopen Fail pIniFileName[%s] pSession[%s] pItem[%s]\n",
                 __LINE__, kFn, INI_FILE_ERR_CREATE, file, section, shown(item));
    return INI_FILE_ERR_CREATE;
  }
  TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_WRN, "[%04d] %s rc[%06d]OK: pIniFileName[%s]File Successful Openned!!!\n",
               __LINE__, kFn, 0, file);
  return withItem ? INI_FILE_CREATED_WITH_ITEM : INI_FILE_SECTION_ONLY;
}

int set_value(const char* file, const char* section, const char* item, const char* value) {
  if (!file || !section || std::strlen(section) > INI_MAX_SECTION_NAME ||
      (item && std::strlen(item) > INI_MAX_ITEM_NAME) || (value && std::strlen(value) > INI_MAX_VALUE)) {
    trace_invalid(__LINE__, file, section, item, value);
    return INI_FILE_ERR_INVALID_PARAM;
  }
  const int exist = KVL_FileExist(file);
  if (exist < 0) return create_file(file, section, item, value, exist);

  const bool hasItem = given(item);
  const bool hasValue = given(value);
  std::string content;
  if (!read_text(file, content)) {
    trace_read_failed(__LINE__, "fopen()", file, section, item);
    return INI_FILE_ERR_CREATE;
  }
  // The text that is searched ends at the first zero byte; whatever follows it is kept as it is.
  const std::string_view text(content.data(), std::strlen(content.c_str()));
  const size_t tlen = text.size();
  const std::string header = std::string("[") + section + "]";
  const std::string eol = line_end_of(text);  // new lines take the file's own line end

  const size_t hpos = text.find(header);
  if (hpos == std::string_view::npos) {
    std::string add = eol + header + eol;
    int rc = INI_FILE_SECTION_ONLY;
    if (hasItem && hasValue) {
      add += std::string(item) + "=" + value + eol;
      rc = INI_FILE_CREATED_WITH_ITEM;
    } else if (hasItem) {
      add += "-" + eol;
      rc = INI_FILE_ITEM_NO_VALUE;
    }
    content.insert(tlen, add);
    if (!rewrite(file, content)) {
      trace_read_failed(__LINE__, "fopen()", file, section, item);
      return INI_FILE_ERR_CREATE;
    }
    return rc;
  }
  if (!hasItem) return INI_FILE_SECTION_ONLY;

  // The item: the first place after the header, before the next "[", where the text begins with
  // its name; runs of "=" and spaces are stepped over first.
  const size_t hend = hpos + header.size();
  const size_t ilen = std::strlen(item);
  size_t pos = hend;
  bool found = false;
  for (;;) {
    while (pos < tlen && (text[pos] == '=' || text[pos] == ' ')) ++pos;
    if (pos >= tlen || text[pos] == '[') break;
    if (text.compare(pos, ilen, item) == 0) {
      found = true;
      break;
    }
    ++pos;
  }
  auto line_end = [&](size_t p) { return p >= tlen || text[p] == '\n' || text[p] == '\r'; };

  if (found) {
    // The line is the item name, one separator character and the value up to the line end. A name
    // that ends its line has no value yet; a new value then comes with a "=" of its own.
    const size_t iend = pos + ilen;
    const bool bare = line_end(iend);
    const size_t vstart = bare ? iend : iend + 1;
    size_t vend = vstart;
    while (!line_end(vend)) ++vend;
    const std::string_view current = text.substr(vstart, vend - vstart);
    if (hasValue) {
      if (!bare && current == value) return INI_FILE_VALUE_UNCHANGED;
      std::string replacement = bare ? std::string("=") + value : std::string(value);
      if (replacement.size() < current.size()) replacement.append(current.size() - replacement.size(), ' ');
      content.replace(vstart, current.size(), replacement);
    } else {
      content.replace(pos, vend - pos, vend - pos, ' ');
    }
    if (!rewrite(file, content)) {
      trace_rewrite_failed(__LINE__, file, section, item);
      return INI_FILE_ERR_NOT_FOUND;
    }
    return INI_FILE_ITEM_REWRITTEN;
  }

  const std::string line = hasValue ? std::string(item) + "=" + value : std::string("-");
  if (pos < tlen) {
    // Stopped at the next section's "[": the new line goes on a line of its own at the start of
    // the line that holds that "[" (never before this section's own header), so every line around
    // it stays whole.
    size_t at = pos;
    while (at > 0 && text[at - 1] != '\n') --at;
    at = std::max(at, hend);
    const bool lineStart = text[at - 1] == '\n';
    content.insert(at, (lineStart ? "" : eol) + line + eol);
    if (!rewrite(file, content)) {
      trace_rewrite_failed(__LINE__, file, section, item);
      return INI_FILE_ERR_NOT_FOUND;
    }
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_WRN,
                 "[%04d] %s rc[%06d]WR:INI_FILE_ITEM_ADDED Fail pIniFileName[%s] pSession[%s] pItem[%s]\n", __LINE__,
                 kFn, INI_FILE_ITEM_ADDED, file, section, item);
    return INI_FILE_ITEM_ADDED;
  }

  // The section is the last one: the item line goes at the end, after a line end of its own when
  // the last line has none.
  if (!hasValue) return INI_FILE_ITEM_NO_VALUE;
  const bool ended = tlen == 0 || text[tlen - 1] == '\n';
  content.insert(tlen, (ended ? "" : eol) + line + eol);
  if (!rewrite(file, content)) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
                 "[%04d] %s rc[%06d]ER:INI_FILE_ERR_NOT_FOUND fopen() Fail pIniFileName[%s] pSession[%s] pItem[%s] "
                 "pNewValue[%s]\n",
                 __LINE__, kFn, INI_FILE_ERR_NOT_FOUND, file, section, item, value);
    return INI_FILE_ERR_NOT_FOUND;
  }
  return INI_FILE_ITEM_ADDED;
}
}  // namespace

int KVL_SetIniFileValue(const char* pIniFileName, const char* pSession, const char* pItem, const char* pNewValue) {
  try {
    return set_value(pIniFileName, pSession, pItem, pNewValue);
  } catch (const std::bad_alloc&) {
    // No memory for the file's text: nothing was written.
    trace_read_failed(__LINE__, "calloc()", pIniFileName, pSession, pItem);
    return INI_FILE_ERR_CREATE;
  }
}

int KVL_SetIniFileItemValue(const char* pIniFileName, const char* pSession, const char* pItem, const char* pNewValue) {
  return KVL_SetIniFileValue(pIniFileName, pSession, pItem, pNewValue);
}

int KVL_AddIniFileItem(const char* pIniFileName, const char* pSession, const char* pItem, const char* pNewValue) {
  return KVL_SetIniFileValue(pIniFileName, pSession, pItem, pNewValue);
}

int KVL_AddIniFileSection(const char* pIniFileName, const char* pSession) {
  return KVL_SetIniFileValue(pIniFileName, pSession, nullptr, nullptr);
}

int KVL_DelIniFileSection(const char* pIniFileName, const char* pSession) {
  return KVL_SetIniFileValue(pIniFileName, pSession, nullptr, nullptr);
}

int KVL_DelIniFileItem(const char* pIniFileName, const char* pSession, const char* pItem) {
  return KVL_SetIniFileValue(pIniFileName, pSession, pItem, nullptr);
}
