// SPDX-License-Identifier: MIT
// The Windows tools in a console: what they write reaches the screen as UTF-8 whatever code page
// the console had (they switch it to UTF-8 while they run and put the old one back), and the
// device's bytes of --raw pass unchanged. The console is Wine's own on a terminal made by
// script(1); what the terminal receives is what a person would read.
#include <regex>

#include "tools_fixture.h"

namespace tolvex_it {
namespace {

class Console : public ToolScenario {
 protected:
  void SetUp() override {
    ToolScenario::SetUp();
    if (IsSkipped()) return;
    if (!is_wine()) GTEST_SKIP() << "the console code page is Windows' own";
    write("SAT.ini", serial_ini());
  }
  static std::string windows_path(std::string p) {
    std::replace(p.begin(), p.end(), '/', '\\');
    return "Z:" + p;
  }
  // Runs `command` in cmd.exe in a console whose output code page is 850 (a Brazilian cmd.exe's),
  // followed by chcp; returns what the terminal showed, its control sequences left out.
  std::string in_console(const std::string& command) const {
    const std::string line = "wine cmd /c \"chcp 850 >nul & " + command + " & chcp\"";
    RunResult r = run({"script", "-qec", line, "/dev/null"}, 120000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string shown = std::regex_replace(r.out, std::regex("\x1b\\[[0-9;?]*[A-Za-z]|\r"), "");
    return shown;
  }
};

// Each tool's help, and a labelled answer and a raw one of the device, read as written.
TEST_F(Console, ToolsShowUtf8AndPutBackTheCodePage) {
  start_emulator({});
  const std::string cli = windows_path(win32_bin() + "/tolvex-cli.exe");
  struct {
    std::string command;
    std::vector<std::string> shown;  // words with accents (no spaces: the terminal may move over them)
  } rows[] = {
      {cli + " --help", {"OPÇÕES", "opções", "exportações"}},
      {cli + " consultar-sat", {"operação"}},
      {cli + " consultar-sat --raw", {"|08000|SAT", "operação||"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    const std::string shown = in_console(row.command);
    for (const std::string& word : row.shown) EXPECT_NE(shown.find(word), std::string::npos) << shown;
    // UTF-8 read as another code page: "ç" shown as "Ã§" (Latin-1) or "├º" (850).
    EXPECT_EQ(shown.find("\xC3\x83\xC2"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("├"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Active code page: 850"), std::string::npos) << shown;
  }
  const std::string emulator = win32_bin() + "/tolvex-emulator.exe";
  if (std::ifstream(emulator).good()) {
    const std::string shown = in_console(windows_path(emulator) + " --help");
    EXPECT_NE(shown.find("opções"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Active code page: 850"), std::string::npos) << shown;
  }
  // Away from a console, the device's bytes as they came, and nothing else.
  RunResult raw = run(tool_argv({"consultar-sat", "--raw"}));
  EXPECT_EQ(raw.exit_code, 0) << raw.err;
  EXPECT_TRUE(std::regex_match(raw.out, std::regex("\\d{6}\\|08000\\|SAT em operação\\|\\|\n"))) << raw.out;
}

}  // namespace
}  // namespace tolvex_it
