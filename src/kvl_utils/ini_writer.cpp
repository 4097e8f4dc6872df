#include "kvl_utils/ini_writer.h"

#include <algorithm>
#include <atomic>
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
unsigned bits(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Reads the whole file in text mode into `out`. False when it cannot be opened or read through
// (a folder, no rights, a read error): an edit never starts from a partial text.
bool read_text(const char* path, std::string& out) {
  File f(std::fopen(path, "r"));
  if (!f) return false;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) out.append(chunk, n);
  return !std::ferror(f.get());
}

// A new content for `path`, written whole into a temporary file beside it and then moved onto
// the name in one step. Until commit() has succeeded the file named `path` is not touched; a
// temporary file that was not moved is removed.
class TempFile {
 public:
  explicit TempFile(const char* path) : target_(path) {
    std::string name(target_.size() + 32, '\0');
    if (KVL_TempNameBeside(path, &name[0], name.size())) name_ = name.c_str();
  }
  ~TempFile() {
    file_.reset();
    if (!moved_) plat_remove(name_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool open() {
    file_.reset(std::fopen(name_.c_str(), "w"));
    return file_ != nullptr;
  }
  bool write(std::string_view text) {
    return file_ && std::fwrite(text.data(), 1, text.size(), file_.get()) == text.size();
  }
  // Closes the temporary file and moves it onto the target: over the existing file (`replace`),
  // or onto a free name, failing when a file has appeared there meanwhile.
  bool commit(bool replace) {
    if (!file_) return false;
    const bool flushed = std::fflush(file_.get()) == 0 && !std::ferror(file_.get());
    const bool closed = std::fclose(file_.release()) == 0;
    if (!flushed || !closed) return false;
    moved_ = replace ? plat_rename_replace(name_.c_str(), target_.c_str())
                     : plat_rename_noreplace(name_.c_str(), target_.c_str());
    return moved_;
  }

 private:
  std::string target_;
  std::string name_;
  File file_;
  bool moved_ = false;
};

// Replaces the whole content of an existing file. A file that may not be written to (read-only)
// is refused, as an open for rewriting would be, although its folder would allow the replacement.
bool rewrite(const char* path, std::string_view text) {
  if (!File(std::fopen(path, "r+"))) return false;
  TempFile tmp(path);
  return tmp.open() && tmp.write(text) && tmp.commit(true);
}

void trace_invalid(int line, const char* file, const char* section, const char* item, const char* value) {
  TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
               "[%04d] %s rc[%06d]ER:INI_FILE_ERR_INVALID_PARAM Invalid Params pIniFileName[%08Xh] pSession[%08Xh] "
               "pItem[%08Xh] pRetValue[%08Xh] bSessionFound[%d]\n",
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

  TempFile tmp(file);
  if (!tmp.open()) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
                 "[%04d] %s rc[%06d]ER:INI_FILE_ERR_CREATE fopen Fail pIniFileName[%s] pSession[%s] pItem[%s]\n",
                 __LINE__, kFn, INI_FILE_ERR_CREATE, file, section, shown(item));
    return INI_FILE_ERR_CREATE;
  }
  TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_WRN, "[%04d] %s rc[%06d]OK: pIniFileName[%s]File Successful Openned!!!\n",
               __LINE__, kFn, 0, file);
  if (!tmp.write(text) || !tmp.commit(false)) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
                 "[%04d] %s rc[%06d]ER:INI_FILE_ERR_CREATE fopen Fail pIniFileName[%s] pSession[%s] pItem[%s]\n",
                 __LINE__, kFn, INI_FILE_ERR_CREATE, file, section, shown(item));
    return INI_FILE_ERR_CREATE;
  }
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

  const size_t hpos = text.find(header);
  if (hpos == std::string_view::npos) {
    std::string add = "\n" + header + "\n";
    int rc = INI_FILE_SECTION_ONLY;
    if (hasItem && hasValue) {
      add += std::string(item) + "=" + value + "\n";
      rc = INI_FILE_CREATED_WITH_ITEM;
    } else if (hasItem) {
      add += "-\n";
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
    content.insert(at, (lineStart ? "" : "\n") + line + "\n");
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
  content.insert(tlen, (ended ? "" : "\n") + line + "\n");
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
