// SPDX-License-Identifier: MIT
// The named lock of the platform layer: timed waits between handles, and on POSIX the lock
// file's rules (never through a link, open to every user).
#include <chrono>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/test_support.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/posix_util.h"
#endif

namespace {

std::string unique_name() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("tolvex unit ") + info->name() + " " +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

#if !defined(_WIN32)
std::string lock_folder() { return plat_lock_folder(); }
#endif

// Removes the lock file of a test's own lock (POSIX; a Win32 mutex goes with its last handle).
void forget(const std::string& name) {
#if !defined(_WIN32)
  unlink((lock_folder() + "/" + name).c_str());
#else
  (void)name;
#endif
}

TEST(NamedLock, SecondHandleWaitsUntilReleased) {
  const std::string name = unique_name();
  PlatHandle a = plat_lock_create(name.c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(plat_lock_wait(a, 0), PLAT_WAIT_OBJECT_0);
  uint32_t busy = 0, free_again = 0;
  std::thread other([&] {  // another thread: a Win32 mutex is its owner thread's
    PlatHandle b = plat_lock_create(name.c_str());
    busy = plat_lock_wait(b, 30);
    free_again = plat_lock_wait(b, 5000);
    plat_lock_release(b);
    plat_lock_close(b);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(plat_lock_release(a));
  other.join();
  plat_lock_close(a);
  forget(name);
  EXPECT_EQ(busy, PLAT_WAIT_TIMEOUT);
  EXPECT_EQ(free_again, PLAT_WAIT_OBJECT_0);
}

#if !defined(_WIN32)
class PosixLockFile : public tolvex_test::ScratchDir {};

TEST_F(PosixLockFile, NeverFollowsALinkOrOpensANonFile) {
  const std::string name = unique_name();
  const std::string file = lock_folder() + "/" + name;
  tolvex_test::write_file("target", "keep");
  const std::string target = dir_ + "/target";
  ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
  EXPECT_EQ(plat_lock_create(name.c_str()), nullptr);
  EXPECT_EQ(tolvex_test::read_file("target"), "keep");
  unlink(file.c_str());

  ASSERT_EQ(mkfifo(file.c_str(), 0666), 0);
  EXPECT_EQ(plat_lock_create(name.c_str()), nullptr);
  unlink(file.c_str());
}

// Creates the lock `name` under the umask `mask`.
PlatHandle create_under_umask(const std::string& name, mode_t mask) {
  const mode_t old = umask(mask);
  PlatHandle h = plat_lock_create(name.c_str());
  umask(old);
  return h;
}

// TOLVEX_LOCK_DIR set to `folder` for one test.
class LockFolderSetting {
 public:
  explicit LockFolderSetting(const std::string& folder) {
    const char* before = std::getenv("TOLVEX_LOCK_DIR");
    had_ = before != nullptr;
    if (had_) saved_ = before;
    setenv("TOLVEX_LOCK_DIR", folder.c_str(), 1);
  }
  ~LockFolderSetting() {
    if (had_)
      setenv("TOLVEX_LOCK_DIR", saved_.c_str(), 1);
    else
      unsetenv("TOLVEX_LOCK_DIR");
  }
  LockFolderSetting(const LockFolderSetting&) = delete;
  LockFolderSetting& operator=(const LockFolderSetting&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

// The file's mode follows its folder's: 0660 in a folder of the SAT's users, 0666 in one that any
// user can write (then said so), whatever the umask.
TEST_F(PosixLockFile, FileModeFollowsTheFolder) {
  ASSERT_EQ(mkdir("own", 0750), 0);
  ASSERT_EQ(mkdir("shared", 0777), 0);
  ASSERT_EQ(chmod("shared", 01777), 0);
  struct Case {
    const char* folder;
    mode_t file_mode;
    bool open_to_all;
  };
  for (const Case& c : {Case{"own", 0660, false}, Case{"shared", 0666, true}}) {
    SCOPED_TRACE(c.folder);
    const std::string folder = dir_ + "/" + c.folder;
    LockFolderSetting setting(folder);
    const std::string name = unique_name();
    PlatHandle h = create_under_umask(name, 077);
    ASSERT_NE(h, nullptr);
    struct stat st;
    ASSERT_EQ(lstat((folder + "/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, c.file_mode);
    // An existing file is opened as it is, without being created again.
    PlatHandle again = plat_lock_create(name.c_str());
    EXPECT_NE(again, nullptr);
    plat_lock_close(again);
    plat_lock_close(h);
    char told[512] = "";
    EXPECT_EQ(plat_lock_open_to_all(told, sizeof told), c.open_to_all);
    if (c.open_to_all) {
      EXPECT_EQ(std::string(told), folder);
    }
  }
}

// The folder is the setting's whether it exists or not: a missing one is made, 2770, by the first
// process that locks (the tmpfiles entry makes /run/tolvex the same way); one that cannot be made
// leaves the lock uncreated, and nothing is locked anywhere else.
TEST_F(PosixLockFile, MissingFolderIsMadeOrTheLockFails) {
  const std::string folder = dir_ + "/run-tolvex";
  LockFolderSetting setting(folder);
  EXPECT_EQ(std::string(plat_lock_folder()), folder);
  const std::string name = unique_name();
  PlatHandle h = create_under_umask(name, 022);
  ASSERT_NE(h, nullptr);
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 02770u);
  EXPECT_EQ(plat_lock_wait(h, 0), PLAT_WAIT_OBJECT_0);
  plat_lock_close(h);

  LockFolderSetting unmakeable(dir_ + "/missing/run-tolvex");
  EXPECT_EQ(plat_lock_create(name.c_str()), nullptr);
  EXPECT_FALSE(tolvex_test::file_exists(dir_ + "/missing"));
}
#endif

}  // namespace
