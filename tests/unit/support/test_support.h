// SPDX-License-Identifier: MIT
// Shared test helpers: a fresh scratch folder per test, whole-file reads and writes, the log
// settings of a test, and installing platform hooks for one scope.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tolvex_test {

// Reads a whole file in binary; empty when it does not exist.
std::string read_file(const std::string& path);
// Writes a whole file in binary (no line-end conversion).
void write_file(const std::string& path, const std::string& data);
bool file_exists(const std::string& path);
// The names of the entries that match `pattern` ("folder/name-pattern", '*' and '?'), in the
// order the platform gives them; empty when none.
std::vector<std::string> list_files(const std::string& pattern);
// A trace text with every line number opening ("[%04d] ") shown as "[0000] ", so that tests
// compare the texts, not where their statements stand.
std::string mask_line_numbers(const std::string& trace);
// Joins path components with the platform's separator.
std::string join(const std::string& a, const std::string& b);
// The text a file written in text mode holds on this platform ("\n" becomes "\r\n" on Windows).
std::string text_mode(const std::string& lf_text);

// Each test runs in a new empty folder of its own, made the current folder; the folder is left
// behind for inspection under the test program's working folder.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;
  std::string previous_;
};

// Installs hooks for the life of the object.
class ScopedHooks {
 public:
  explicit ScopedHooks(const PlatHooks& hooks) : hooks_(hooks) { plat_set_hooks(&hooks_); }
  ~ScopedHooks() { plat_set_hooks(nullptr); }
  ScopedHooks(const ScopedHooks&) = delete;
  ScopedHooks& operator=(const ScopedHooks&) = delete;

 private:
  PlatHooks hooks_;
};

// A fixed UTC and local time for the trace log and the file names (installed through the hooks).
void set_fake_time(const PlatTime& t);
PlatHooks fake_time_hooks();

// Turns on logging at `mode_char` ('0'..'5') in folder `folder`, as SAT.ini's [LOG] would.
void enable_logging(char mode_char, const char* folder = "Log");

}  // namespace tolvex_test
