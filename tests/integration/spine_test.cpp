// SPDX-License-Identifier: MIT
// The library spine from outside: start-up and SAT.ini, the no-device answer, result files,
// reloads within one process, the named lock across processes, and the exported symbols.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <set>

#include "state/buffer.h"
#include "config/sat_ini.h"
#include "harness.h"

namespace tolvex_it {
namespace {

const char* const kNoDevice = R"(SAT Erro\[-01000\]Win SAT Nao encontrado!!! L\[\d{4}\] F\[Communicate\] )";
const char* const kLockBusy = R"(SAT Erro\[-01002\]Win Falha ao Durante Lock do SAT L\[\d{4}\] F\[Communicate\] )";

// The default SAT.ini with some lines replaced ("key=value" for "key=default").
std::string ini_with(std::vector<std::pair<std::string, std::string>> changes) {
  std::string text = TolvexIniDefaultText();
  for (auto& c : changes) {
    size_t at = text.find(c.first);
    EXPECT_NE(at, std::string::npos) << c.first;
    if (at == std::string::npos) continue;
    size_t end = text.find('\n', at);
    text.replace(at, end - at, c.second);
  }
  return text;
}

// All trace records written in the scenario folder's Log.
std::string trace_text(const Scenario& s, const std::vector<std::string>& names, const std::string& dir) {
  (void)s;
  std::string all;
  for (const std::string& n : names)
    if (n.size() > 11 && n.compare(n.size() - 11, 11, "SAT_api.log") == 0) {
      std::ifstream in(dir + "/Log/" + n, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
  return all;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Spine : public Scenario {
 protected:
  std::string trace() const { return trace_text(*this, list("Log"), dir()); }
};

TEST_F(Spine, FirstCallWritesTheDefaultIniAndAnswersTheVersion) {
  RunResult r = cli({"VersaoDllTolvex"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "TOLVEX DLL Ver. 02.00\n");
  EXPECT_EQ(read("SAT.ini"), text_mode(TolvexIniDefaultText()));

  // An existing SAT.ini, whatever it holds, is left as it is.
  write("SAT.ini", "[LOG]\nLogMode=0\n");
  r = cli({"ConsultarSAT", "1"});
  EXPECT_EQ(read("SAT.ini"), "[LOG]\nLogMode=0\n");
}

TEST_F(Spine, NoDeviceAnswerAndTheSameBufferEveryCall) {
  RunResult r = cli({"ConsultarSAT", "42", "--", "VersaoDllTolvex", "--", "EnviarDadosVenda", "1", "@null", "@null"},
                    {{"--address"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto ls = answers(r.out);
  ASSERT_EQ(ls.size(), 6u) << r.out;
  EXPECT_TRUE(std::regex_match(ls[1], std::regex(kNoDevice))) << ls[1];
  EXPECT_EQ(ls[3], "TOLVEX DLL Ver. 02.00");
  EXPECT_TRUE(std::regex_match(ls[5], std::regex(kNoDevice))) << ls[5];
  EXPECT_EQ(ls[0], ls[2]);
  EXPECT_EQ(ls[0], ls[4]);
  // The failure is traced at the default level (errors).
  std::string t = trace();
  EXPECT_NE(t.find("NO_SAT_DEVICE_FOUND and NO_EMULATOR_DEV_SET"), std::string::npos) << t;
  EXPECT_NE(t.find("STEP-07.0[FAIL] rc[-01000]"), std::string::npos);
}

TEST_F(Spine, FailedSaleLeavesItsResultFile) {
  write("SAT.ini", ini_with({{"PathWindows=", "PathWindows=out"},
                             {"PathLinux=", "PathLinux=out"},
                             {"Enable=0\n\n#\n# LogMode", "Enable=1\n\n#\n# LogMode"}}));
  ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
  RunResult r = cli({"EnviarDadosVenda", "123", "12345678", "<CFe/>"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto files = list("out");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(venda-cprx-\d{8}-123-1\.sat)"))) << files[0];
  std::string content = read("out/" + files[0]);
  EXPECT_TRUE(std::regex_match(content, std::regex(kNoDevice))) << content;
  EXPECT_EQ(content, answers(r.out).at(0));

  // A cancellation writes its own; a query none.
  r = cli({"CancelarUltimaVenda", "5", "x", "CFe1", "<CFeCanc/>", "--", "ConsultarSAT", "6"});
  files = list("out");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(canc-cprx-\d{8}-05-1\.sat)"))) << files[0];
}

// A small tmpfs mounted on a folder of the scenario (root only), unmounted at the end.
class ScopedTmpfs {
 public:
  ScopedTmpfs(const std::string& folder, const std::string& options) : folder_(folder) {
    mounted_ = spawn({"mount", "-t", "tmpfs", "-o", options, "tmpfs", folder_}, "/", {}).finish().exit_code == 0;
  }
  ~ScopedTmpfs() {
    if (mounted_) spawn({"umount", folder_}, "/", {}).finish();
  }
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

class ResultFileLost : public Spine {
 protected:
  void SetUp() override {
    Spine::SetUp();
    // Result files on, at the default log level (errors only).
    write("SAT.ini", ini_with({{"PathWindows=", "PathWindows=out"},
                               {"PathLinux=", "PathLinux=out"},
                               {"Enable=0\n\n#\n# LogMode", "Enable=1\n\n#\n# LogMode"}}));
  }
  // Makes a sale that fails (no device) and checks that its result file is missing, that no
  // part of it is left in the folder, and that the trace names the file, the step and an error.
  void expect_traced_loss(const std::string& step, const std::vector<std::string>& kept) {
    RunResult r = cli({"EnviarDadosVenda", "123", "12345678", "<CFe/>"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(answers(r.out).size(), 1u) << r.out;
    EXPECT_EQ(list("out"), kept);
    const std::regex line(
        R"(\[\d{4}\] \[[^\]]*\] \[write_operation_result\]Win: rc\[-01102\]ER:Result File )" + step +
        R"(\[out[/\\]venda-cprx-\d{8}-123-1\.sat\]\r?\n\t LastError\[([1-9]\d*)\] [^\r\n]+\r?\n(?!\r?\n))");
    std::smatch m;
    const std::string t = trace();
    EXPECT_TRUE(std::regex_search(t, m, line)) << t;
  }
};

TEST_F(ResultFileLost, MissingFolder) { expect_traced_loss("Folder Not Found", {}); }

TEST_F(ResultFileLost, ReadOnlyFolder) {
  ASSERT_EQ(mkdir(path("out").c_str(), 0555), 0);
  std::unique_ptr<ScopedTmpfs> ro;
  if (geteuid() == 0) {  // root writes into any folder: a read-only file system stands in
    ro = std::make_unique<ScopedTmpfs>(path("out"), "ro,size=64k");
    ASSERT_TRUE(ro->mounted());
  }
  expect_traced_loss("Not Created", {});
}

TEST_F(ResultFileLost, FullDisk) {
  if (geteuid() != 0) GTEST_SKIP() << "a full disk needs a small tmpfs, which only root can mount";
  ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
  ScopedTmpfs full(path("out"), "size=64k");
  ASSERT_TRUE(full.mounted());
  run({"sh", "-c", "dd if=/dev/zero of=out/filler bs=4096 2>/dev/null; true"});
  expect_traced_loss("Write Failed", {"filler"});
  EXPECT_NE(trace().find("LastError[112] "), std::string::npos) << trace();  // the disk is full
}

TEST_F(Spine, IniChangedBetweenTwoCallsIsLoadedBeforeTheSecond) {
  write("SAT.ini", ini_with({{"LogMode=", "LogMode=3"}}));
  Process p = start_cli({"ConsultarSAT", "1", "--", "pause", "--", "ConsultarSAT", "2"});
  ASSERT_TRUE(p.wait_for_line("paused")) << p.out();
  EXPECT_EQ(count_of(trace(), "item[ConsultarSAT=10]"), 2u);  // the first call loads twice
  EXPECT_EQ(count_of(trace(), "STEP00a"), 0u);

  write("SAT.ini", ini_with({{"LogMode=", "LogMode=3"}, {"ConsultarSAT      ", "ConsultarSAT=45"}}));
  struct stat st;
  ASSERT_EQ(stat(path("SAT.ini").c_str(), &st), 0);
  struct utimbuf times = {st.st_atime, st.st_mtime - 100};  // older counts as changed too
  ASSERT_EQ(utime(path("SAT.ini").c_str(), &times), 0);
  p.send("\n");
  RunResult r = p.finish();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string t = trace();
  EXPECT_EQ(count_of(t, "STEP00a"), 1u);
  EXPECT_EQ(count_of(t,
                     "rc[0045]OK:PASS  STEP15a  TolvexIniFileName[SAT.ini]  strSessionName[SAT_TIMEOUT]  "
                     "item[ConsultarSAT=45]"),
            1u)
      << t;
  // The reload comes before the second command's exchange.
  EXPECT_LT(t.find("item[ConsultarSAT=45]"), t.rfind("STEP-07.0[FAIL]"));
}

TEST_F(Spine, BusyLockAnswersTheLockText) {
  Process holder = start_cli({"hold-lock", "60000"});
  ASSERT_TRUE(holder.wait_for_line("locked")) << holder.out();
  CliRun shortened;
  shortened.core = true;
  shortened.options = {"--lock-wait-ms", "300"};
  RunResult r = cli({"ConsultarSAT", "1"}, shortened);
  holder.kill_now();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::regex_match(answers(r.out).at(0), std::regex(kLockBusy))) << r.out;
  EXPECT_NE(trace().find("dwWaitResult[258]WAIT_TIMEOUT <Erro 98*, estou ocupado.>"), std::string::npos);
}

TEST_F(Spine, HolderKilledLeavesTheLockUsable) {
  Process holder = start_cli({"hold-lock", "60000"});
  ASSERT_TRUE(holder.wait_for_line("locked")) << holder.out();
  holder.kill_now();
  // The real library, with its full wait: a lock that stayed taken would answer -01002.
  RunResult r = cli({"ConsultarSAT", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::regex_match(answers(r.out).at(0), std::regex(kNoDevice))) << r.out;
}

TEST_F(Spine, LockFileIsNeverReachedThroughALink) {
  if (is_wine()) GTEST_SKIP() << "the Windows lock is a named mutex, not a file";
  const std::string name = "tolvex-it-" + std::to_string(getpid()) + " lock";
  const std::string lock_file = lock_dir() + "/" + name;
  write("target", "keep");
  unlink(lock_file.c_str());
  ASSERT_EQ(symlink(path("target").c_str(), lock_file.c_str()), 0);
  RunResult r = cli({"hold-lock", "0", name});
  struct stat st;
  EXPECT_EQ(lstat(lock_file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  unlink(lock_file.c_str());
  EXPECT_NE(r.exit_code, 0) << r.out;
  EXPECT_EQ(read("target"), "keep");

  // A lock file made under a strict umask keeps its mode: 0660 in a folder of its own.
  r = run({"sh", "-c", "umask 077; exec \"$@\"", "sh", native_bin() + "/tolvex-cli", library_arg(), "hold-lock", "0",
           name});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(lstat(lock_file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  unlink(lock_file.c_str());
}

TEST_F(Spine, LockIsSharedByProcessesOfDifferentUsers) {
  if (is_wine()) GTEST_SKIP() << "the Windows lock is a named mutex, not a file";
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  // A lock folder that every user may write, as /dev/shm or /tmp: the file is open to all there.
  ASSERT_EQ(mkdir(path("shared").c_str(), 0777), 0);
  ASSERT_EQ(chmod(path("shared").c_str(), 01777), 0);
  set_env("TOLVEX_LOCK_DIR", path("shared"));
  // This process's user has made the lock file (any earlier call did); another user holds it.
  ASSERT_EQ(cli({"VersaoDllTolvex", "--", "ConsultarSAT", "1"}).exit_code, 0);
  std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  std::vector<std::string> holder_argv = cli_argv({"hold-lock", "60000"});
  as_nobody.insert(as_nobody.end(), holder_argv.begin(), holder_argv.end());
  Process holder = spawn(as_nobody, dir(), {{"TOLVEX_COM_DIR", path("com")}, {"TOLVEX_LOCK_DIR", path("shared")}});
  if (!holder.wait_for_line("locked", 10000)) {
    RunResult r = holder.kill_now();
    GTEST_SKIP() << "tolvex-cli does not run as nobody here: " << r.err;
  }
  CliRun shortened;
  shortened.core = true;
  shortened.options = {"--lock-wait-ms", "300"};
  RunResult r = cli({"ConsultarSAT", "1"}, shortened);
  holder.kill_now();
  EXPECT_TRUE(std::regex_match(answers(r.out).at(0), std::regex(kLockBusy))) << r.out;
}

// The lock's folder is one path whether it exists or not. A process that started before the
// folder existed (and could not make it: it locked nowhere else, and its call failed) and a
// process started after it was made exclude each other; so do the process that makes the folder
// and any that comes after.
TEST_F(Spine, LockIsOneFolderWhetherItExistedOrNot) {
  if (is_wine()) GTEST_SKIP() << "the Windows lock is a named mutex, not a file";
  const std::string folder = path("run/tolvex");  // its parent is missing: it cannot be made
  set_env("TOLVEX_LOCK_DIR", folder);
  CliRun shortened;
  shortened.core = true;
  shortened.options = {"--lock-wait-ms", "300"};
  const std::regex not_created(R"(SAT Erro\[-01001\]Win Falha ao Durante Lock do SAT)");
  Process before = start_cli({"ConsultarSAT", "1", "--", "pause", "--", "ConsultarSAT", "2"}, shortened);
  ASSERT_TRUE(before.wait_for_line("paused")) << before.out();
  EXPECT_TRUE(std::regex_search(before.out(), not_created)) << before.out();

  // The package makes the folder; a process started now takes the lock, and the first one's
  // next call finds it taken.
  ASSERT_EQ(run({"mkdir", "-p", "-m", "2770", folder}).exit_code, 0);
  Process after = start_cli({"hold-lock", "60000"});
  ASSERT_TRUE(after.wait_for_line("locked")) << after.out();
  before.send("\n");
  RunResult r = before.finish();
  after.kill_now();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.out, std::regex(kLockBusy))) << r.out;

  // Gone again (a purge), with its parent left: the first process to lock makes it, 2770.
  ASSERT_EQ(run({"rm", "-rf", folder}).exit_code, 0);
  Process maker = start_cli({"hold-lock", "60000"});
  ASSERT_TRUE(maker.wait_for_line("locked")) << maker.out();
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 02770u);
  r = cli({"ConsultarSAT", "3"}, shortened);
  maker.kill_now();
  EXPECT_TRUE(std::regex_match(answers(r.out).at(0), std::regex(kLockBusy))) << r.out;
}

// A lock folder that any user can write is said once per process, at level 1.
TEST_F(Spine, LockFolderOpenToAllIsTraced) {
  if (is_wine()) GTEST_SKIP() << "the Windows lock is a named mutex, not a file";
  RunResult r = cli({"ConsultarSAT", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count_of(trace(), "writable by every user"), 0u) << "the test run's own folder is its user's";
  ASSERT_EQ(mkdir(path("shared").c_str(), 0777), 0);
  ASSERT_EQ(chmod(path("shared").c_str(), 01777), 0);
  set_env("TOLVEX_LOCK_DIR", path("shared"));
  r = cli({"ConsultarSAT", "2", "--", "ConsultarSAT", "3"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string t = trace();
  EXPECT_EQ(count_of(t, "STEP-01.1[WARN] LockFolder[" + path("shared") +
                            "] writable by every user: any user can take or block the lock"),
            1u)
      << t;
  EXPECT_TRUE(std::regex_search(
      t,
      std::regex(R"(\]ERR \[\d{4}\] \[src/api/session.cpp\] \[Communicate\]Win:ER:Win:STEP-01.1\[WARN\] LockFolder)")));
}

TEST_F(Spine, ExactlyTheSeventeenExports) {
  std::set<std::string> expected(std::begin(tSatCmdName), std::end(tSatCmdName));
  expected.insert("VersaoDllTolvex");
  std::set<std::string> found;
  if (!is_wine()) {
    RunResult r = run({"nm", "-D", "--defined-only", library_path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const std::string& l : lines(r.out)) {
      std::istringstream in(l);
      std::string addr, type, name;
      if (in >> addr >> type >> name) found.insert(name);
    }
    EXPECT_EQ(found, expected);
    return;
  }
  RunResult r = run({"objdump", "-p", library_path()});  // reads 32- and 64-bit DLLs alike
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::set<std::string> dlls;
  bool in_names = false;
  for (const std::string& l : lines(r.out)) {
    if (l.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
      in_names = true;
      continue;
    }
    const size_t close = l.find("] ");
    if (in_names && l.find('[') != std::string::npos && close != std::string::npos) {
      found.insert(l.substr(close + 2));
      continue;
    }
    if (in_names && l.empty()) in_names = false;
    const size_t dll = l.find("DLL Name: ");
    if (dll != std::string::npos) {
      std::string d = l.substr(dll + 10);
      for (char& c : d) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      dlls.insert(d);
    }
  }
  EXPECT_EQ(found, expected);
  const std::set<std::string> system = {"KERNEL32.DLL", "USER32.DLL", "ADVAPI32.DLL", "SETUPAPI.DLL",
                                        "SHELL32.DLL",  "MSVCRT.DLL", "WINHTTP.DLL",  "WS2_32.DLL"};
  EXPECT_FALSE(dlls.empty());
  for (const std::string& d : dlls) EXPECT_TRUE(system.count(d) || d.rfind("API-MS-WIN-", 0) == 0) << "imports " << d;
}

}  // namespace
}  // namespace tolvex_it
