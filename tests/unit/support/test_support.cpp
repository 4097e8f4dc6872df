// SPDX-License-Identifier: MIT
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "kvl_utils/log_config.h"
#include "kvl_utils/trace_log.h"

#if defined(_WIN32)
#include <direct.h>
#define getcwd _getcwd
#define chdir _chdir
#else
#include <unistd.h>
#endif

namespace tolvex_test {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

bool file_exists(const std::string& path) {
  PlatStat st;
  return plat_stat(path.c_str(), &st);
}

std::vector<std::string> list_files(const std::string& pattern) {
  std::vector<std::string> names;
  char name[1024];
  PlatFind* find = plat_find_first(pattern.c_str(), name, sizeof name);
  if (!find) return names;
  do names.emplace_back(name);
  while (plat_find_next(find, name, sizeof name));
  plat_find_close(find);
  return names;
}

// Only a group of exactly four digits in brackets followed by a space is replaced: "[0042] "
// becomes "[0000] ", while a five-digit number stays as it is.
std::string mask_line_numbers(const std::string& trace) {
  return std::regex_replace(trace, std::regex("\\[[0-9]{4}\\] "), "[0000] ");
}

std::string join(const std::string& a, const std::string& b) { return a + PLAT_PATH_SEP + b; }

std::string text_mode(const std::string& lf_text) {
#if defined(_WIN32)
  std::string out;
  for (char c : lf_text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
#else
  return lf_text;
#endif
}

void ScratchDir::SetUp() {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  previous_ = cwd;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised tests carry slashes in their names, so
  // "Levels/TraceGate.LevelPassesItsFlagMask/0" becomes one folder name with underscores instead
  // of a nested path.
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  dir_ = join(previous_, "scratch." + name);
  // Start from an empty folder: remove what an earlier run left, and be sure it is gone (a case
  // that expects no file must not meet one of an earlier run).
  // A read-only file of an earlier case is made writable first (Windows refuses to delete it).
  std::error_code ec;
  namespace fs = std::filesystem;
  if (fs::is_directory(dir_, ec))
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_, ec))
      fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove_all(dir_, ec);
  ASSERT_FALSE(fs::exists(dir_)) << dir_ << ": " << ec.message();
  ASSERT_TRUE(plat_mkdir(dir_.c_str())) << dir_;
  ASSERT_EQ(chdir(dir_.c_str()), 0);
}

void ScratchDir::TearDown() {
  // The installed hooks may belong to the test object itself, as in SpineTest, which is destroyed
  // after this call.
  plat_set_hooks(nullptr);
  (void)chdir(previous_.c_str());
}

namespace {
PlatTime g_fake_time = {2021, 3, 15, 1, 30, 5, 120};
void fake_now(PlatTime* t) { *t = g_fake_time; }
}  // namespace

void set_fake_time(const PlatTime& t) { g_fake_time = t; }

PlatHooks fake_time_hooks() {
  PlatHooks h = {};
  h.utc_now = fake_now;
  h.local_now = fake_now;
  return h;
}

void enable_logging(char mode_char, const char* folder) {
  // Starting from a default record keeps flags and paths of an earlier test out of this one.
  tLog = LogSettings{};
  std::snprintf(tLog.strLogFilePath, sizeof tLog.strLogFilePath, "%s", folder);
  std::snprintf(tLog.strLogFileName, sizeof tLog.strLogFileName, "%s", "SAT_api.log");
  tLog.iLogFileMaxSize = KVL_DEFAULT_LOG_MAX_SIZE;
  pKvlUtilsLogFile = "SAT_api.log";
  KVL_ApplyLogMode(mode_char);
}

}  // namespace tolvex_test
