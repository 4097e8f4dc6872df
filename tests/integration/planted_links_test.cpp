// SPDX-License-Identifier: MIT
// Links planted by another user in folders that everyone may write to (0777, where the kernel's
// own protection of sticky folders does not apply): the library, run as root, writes through none
// of them. A log it would have appended to through one is refused (with a level-1 line where the
// trace log itself is still writable); a result file replaces the link.
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "serial_emulator.h"

namespace tolvex_it {
namespace {

class PlantedLinks : public SerialScenario {
 protected:
  void SetUp() override {
    SerialScenario::SetUp();
    if (IsSkipped()) return;
    if (is_wine()) GTEST_SKIP() << "symbolic links planted in the folders are a POSIX matter";
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "needs root (the library) and setpriv (the other user who plants the links)";
    ASSERT_EQ(chmod(dir().c_str(), 0777), 0);
    for (const char* d : {"Log", "out"}) {
      ASSERT_EQ(mkdir(path(d).c_str(), 0777), 0);
      ASSERT_EQ(chmod(path(d).c_str(), 0777), 0);
    }
    // The targets: root's own files, in a folder only root may enter.
    ASSERT_EQ(mkdir(path("root").c_str(), 0700), 0);
    for (const char* t : {"trace", "prot", "sale"}) write(std::string("root/") + t, "keep");
    if (as_nobody({"test", "-w", dir() + "/Log"}).exit_code != 0)
      GTEST_SKIP() << "the scenario folder is out of reach of user nobody here";
  }
  RunResult as_nobody(const std::vector<std::string>& argv) const {
    std::vector<std::string> all = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    all.insert(all.end(), argv.begin(), argv.end());
    return run(all);
  }
  // Links `names` (scenario paths) to `target`, as user nobody.
  void plant(const std::vector<std::string>& names, const std::string& target) const {
    std::vector<std::string> argv = {"sh", "-c", "t=$1; shift; for l; do ln -s \"$t\" \"$l\" || exit 1; done", "sh",
                                     target};
    for (const std::string& n : names) argv.push_back(path(n));
    RunResult r = as_nobody(argv);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // Result file names of a sale with `session` for the next minute and a half.
  static std::vector<std::string> sale_names(int session) {
    std::vector<std::string> names;
    const std::time_t now = std::time(nullptr);
    char s[16];
    std::snprintf(s, sizeof s, "%02d", session);
    for (int i = -2; i < 90; ++i)
      names.push_back("out/venda-cprx-" + date_text(now + i, false, "%d%H%M%S") + "-" + s + "-1.sat");
    return names;
  }
  bool is_link(const std::string& name) const {
    struct stat st;
    return lstat(path(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  void expect_targets_untouched() const {
    for (const char* t : {"trace", "prot", "sale"}) EXPECT_EQ(read(std::string("root/") + t), "keep") << t;
  }
};

TEST_F(PlantedLinks, DefaultIniIsNotWrittenThroughALink) {
  // A dangling link: SAT.ini looks missing, and its creation would make root's file.
  plant({"SAT.ini"}, path("root/ini"));
  RunResult r = cli({"ConsultarSAT", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(exists("root/ini"));
  EXPECT_TRUE(is_link("SAT.ini"));
  EXPECT_FALSE(answers(r.out).empty()) << r.out;  // the caller still gets a text
}

TEST_F(PlantedLinks, LogsAndResultFilesAreNotWrittenThroughLinks) {
  write("SAT.ini", result_ini());
  const std::time_t now = std::time(nullptr);
  const std::string trace = "Log/" + date_text(now, true, "%Y%m%d") + "_SAT_api.log";
  const std::string prot = "Log/" + date_text(now, false, "%Y%m%d") + "_SAT_ProtocolLog.txt";
  plant({trace}, path("root/trace"));
  plant({prot}, path("root/prot"));
  plant(sale_names(7), path("root/sale"));
  plant(sale_names(8), path("root/sale"));
  start_emulator({});

  // Every file of the first sale is a link: nothing is written anywhere, the sale still answers.
  RunResult r = cli({"EnviarDadosVenda", "7", "12345678", "<CFe/>"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(answer(r).compare(0, 10, "000007|060"), 0) << r.out;
  expect_targets_untouched();
  EXPECT_TRUE(is_link(trace) && is_link(prot));

  // With the trace log a file again, it shows each refusal at level 1.
  ASSERT_EQ(unlink(path(trace).c_str()), 0);
  r = cli({"EnviarDadosVenda", "8", "12345678", "<CFe/>"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(answer(r).compare(0, 10, "000008|060"), 0) << r.out;
  expect_targets_untouched();
  const std::string t = read(trace);
  EXPECT_NE(t.find("ERR "), std::string::npos) << t;
  EXPECT_NE(t.find("File Not Created"), std::string::npos) << t;  // the protocol log, at level 1
  // A result file goes whole into a new temporary file and is moved onto its name: a link
  // planted there is replaced by the file itself.
  for (int session : {7, 8}) {
    int files = 0;
    const std::string suffix = "-0" + std::to_string(session) + "-1.sat";
    for (const std::string& n : list("out")) {
      if (n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0 || is_link("out/" + n)) continue;
      ++files;
      EXPECT_EQ(read("out/" + n).compare(0, 10, "00000" + std::to_string(session) + "|060"), 0) << n;
    }
    EXPECT_EQ(files, 1) << session;
  }
}

}  // namespace
}  // namespace tolvex_it
