// SPDX-License-Identifier: MIT
// The sweep of the Log folder under load: several processes call at once with a small
// LogFileMaxSize, so that protocol logs are rotated and swept all the time, and no frame is ever
// written into a file the sweep has removed. A watcher in this program opens every protocol log
// the moment it appears and keeps it open (a plain read descriptor: it is no writer, the sweep
// still takes the file), so that the frames of removed files can be read too; it notes how much a
// file held when its removal was seen. TOLVEX_LOAD_CALLS sets the calls per process (20 by
// default; scripts/reliability.sh --long runs more).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <utility>

#include "serial_emulator.h"

namespace tolvex_it {
namespace {

int calls_per_process() { return count_setting("TOLVEX_LOAD_CALLS", 20); }

// Every protocol log that appears in a folder, held open from the moment it is seen.
class LogWatcher {
 public:
  struct File {
    int fd = -1;
    std::string first_name;
    off_t size_when_removed = -1;  // what it held when its removal was seen; -1 while it is linked
  };

  explicit LogWatcher(std::string folder) : folder_(std::move(folder)) {
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0)
      inotify_add_watch(inotify_, folder_.c_str(), IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE);
    scan();
    thread_ = std::thread([this] { run(); });
  }
  ~LogWatcher() {
    stop();
    for (auto& f : files_) close(f.second.fd);
    if (inotify_ >= 0) close(inotify_);
  }
  LogWatcher(const LogWatcher&) = delete;
  LogWatcher& operator=(const LogWatcher&) = delete;

  bool watching() const { return inotify_ >= 0; }
  // Stops watching after one last look.
  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    scan();
  }
  const std::map<std::pair<dev_t, ino_t>, File>& files() const { return files_; }

  // The whole text of a held file.
  static std::string text(const File& f) {
    std::string out;
    char buf[65536];
    off_t at = 0;
    for (ssize_t n; (n = pread(f.fd, buf, sizeof buf, at)) > 0; at += n) out.append(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  void run() {
    char events[4096];
    while (!stop_) {
      struct pollfd p = {inotify_, POLLIN, 0};
      poll(&p, 1, 2);
      while (read(inotify_, events, sizeof events) > 0) {
      }
      scan();
    }
  }
  // Opens each protocol log not seen yet, and notes each held one that is gone from the folder.
  void scan() {
    for (const std::string& name : names()) {
      const std::string path = folder_ + "/" + name;
      struct stat st;
      if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      const auto key = std::make_pair(st.st_dev, st.st_ino);
      if (files_.count(key)) continue;
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) continue;
      struct stat again;
      if (fstat(fd, &again) != 0 || again.st_ino != st.st_ino) {
        close(fd);
        continue;
      }
      files_[key] = File{fd, name, -1};
    }
    for (auto& f : files_) {
      struct stat st;
      if (f.second.size_when_removed < 0 && fstat(f.second.fd, &st) == 0 && st.st_nlink == 0)
        f.second.size_when_removed = st.st_size;
    }
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (DIR* d = opendir(folder_.c_str())) {
      while (struct dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.find("_SAT_ProtocolLog.txt") != std::string::npos) out.push_back(n);
      }
      closedir(d);
    }
    return out;
  }

  std::string folder_;
  int inotify_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::map<std::pair<dev_t, ino_t>, File> files_;
};

class Sweep : public SerialScenario {};

TEST_F(Sweep, NoFrameIsWrittenIntoASweptLog) {
  if (long_scenarios_off()) GTEST_SKIP() << "TOLVEX_IT_RELIABILITY=0";
  constexpr int kProcesses = 8;
  constexpr int kMaxSize = 300;  // the protocol log is moved to a backup past 900 bytes
  const int calls = calls_per_process();
  ASSERT_EQ(run({"mkdir", "-p", "Log"}).exit_code, 0);
  write("SAT.ini", serial_ini({"LogFileMaxSize=" + std::to_string(kMaxSize), "LogMode=3|LogMode=1"}));
  start_emulator({});
  LogWatcher watcher(path("Log"));
  ASSERT_TRUE(watcher.watching());

  const auto t0 = std::chrono::steady_clock::now();
  std::vector<Process> procs;
  for (int p = 1; p <= kProcesses; ++p) {
    std::vector<std::string> argv;
    for (int i = 0; i < calls; ++i) {
      if (i) argv.push_back("--");
      argv.push_back("ConsultarSAT");
      argv.push_back(std::to_string(p * 1000 + i));
    }
    procs.push_back(start_cli(argv));
  }
  for (Process& p : procs) {
    RunResult r = p.finish(900000);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  watcher.stop();
  stop_emulator();

  // Every line of every log, swept or not, is a whole frame line; each command and each answer
  // is in exactly one of them; and no line went into a file after its removal was seen.
  const std::regex line_form(
      R"(\d{14} (PC->SAT >> |SAT->PC << )\[<02>.*<[0-9A-F]{2}><03>\](OK:a|OK:b|WR:CKSUM=00h|WR:CKS=0x00)\r?)");
  const std::string eol = is_wine() ? "\r\n" : "\n";
  std::map<std::string, int> sent, answered;
  size_t swept = 0, lost = 0, frames = 0;
  for (const auto& entry : watcher.files()) {
    const LogWatcher::File& f = entry.second;
    const std::string text = LogWatcher::text(f);
    SCOPED_TRACE(f.first_name);
    EXPECT_TRUE(text.empty() || text.compare(text.size() - eol.size(), eol.size(), eol) == 0) << "a cut last line";
    if (f.size_when_removed >= 0) ++swept;
    size_t at = 0;
    for (const std::string& l : lines(text)) {
      const size_t starts = at;
      at += l.size() + 1;
      ++frames;
      EXPECT_TRUE(std::regex_match(l, line_form)) << l.substr(0, 200);
      if (f.size_when_removed >= 0 && static_cast<off_t>(starts) >= f.size_when_removed) {
        ++lost;
        ADD_FAILURE() << "written after the file was swept: " << l.substr(0, 120);
      }
      const size_t cmd = l.find("ConsultarSAT|");
      if (l.find(" PC->SAT >> ") == 14 && cmd != std::string::npos) ++sent[l.substr(cmd + 13, 6)];
      if (l.find(" SAT->PC << [<02>") == 14) ++answered[l.substr(31, 6)];
    }
  }
  for (int p = 1; p <= kProcesses; ++p)
    for (int i = 0; i < calls; ++i) {
      const std::string s = session_text(p * 1000 + i);
      EXPECT_EQ(sent[s], 1) << "command of session " << s;
      EXPECT_EQ(answered[s], 1) << "answer of session " << s;
    }
  EXPECT_EQ(frames, static_cast<size_t>(2 * kProcesses * calls));
  EXPECT_GT(swept, 0u) << "the sweep never ran: the scenario shows nothing";
  std::printf(
      "[ sweep    ] %d processes x %d calls, LogFileMaxSize=%d: %zu protocol logs (%zu swept), %zu frame lines, "
      "frames lost to the sweep: %zu, %lld ms\n",
      kProcesses, calls, kMaxSize, watcher.files().size(), swept, frames, lost, static_cast<long long>(ms));
}

// One process holds its protocol log open (between two calls) after another process's size
// control moved it to a backup name; a third call's sweep must keep it, and the file must stay
// once its writer has closed it (Windows deletes a file marked for deletion at its last close).
TEST_F(Sweep, ABackupAnotherProcessHoldsOpenIsKept) {
  ASSERT_EQ(run({"mkdir", "-p", "Log"}).exit_code, 0);
  write("SAT.ini", serial_ini({"LogFileMaxSize=40", "LogMode=3|LogMode=1"}));
  // Eight old logs that sort after today's file and its backups.
  for (int i = 0; i < 8; ++i) write("Log/zz_old_" + std::to_string(i) + ".txt", "old\n");
  start_emulator({});
  const std::string today = "Log/" + date_text(std::time(nullptr), false, "%Y%m%d") + "_SAT_ProtocolLog.txt";
  const std::string backup = today + "_bkp_00.txt";

  // The holder's last call closes its log (and sweeps nothing: no exchange).
  Process holder = start_cli({"ConsultarSAT", "1", "--", "pause", "--", "VersaoDllTolvex"});
  ASSERT_TRUE(holder.wait_for_line("paused")) << holder.out();
  // A second process writes into the same file, then moves it to its backup (it is past 3 x 40
  // bytes), then sweeps ten files: today's new one, the backup the holder still writes, and the
  // eight old ones.
  RunResult other = cli({"ConsultarSAT", "2", "--", "VersaoDllTolvex", "--", "ConsultarSAT", "4"});
  ASSERT_EQ(other.exit_code, 0) << other.err;
  ASSERT_TRUE(exists(backup)) << "swept while its writer held it open";
  EXPECT_FALSE(exists("Log/zz_old_0.txt")) << "the sweep took nothing";

  holder.send("\n");
  ASSERT_EQ(holder.finish().exit_code, 0);
  stop_emulator();
  const std::string kept = read(backup);
  EXPECT_TRUE(exists(backup)) << "removed at its writer's close";
  for (int session : {1, 2}) EXPECT_NE(kept.find("ConsultarSAT|" + session_text(session)), std::string::npos) << kept;
}

}  // namespace
}  // namespace tolvex_it
