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

// The lock folder setting: a folder of the SAT's users only, so the file is 0660 there.
TEST_F(PosixLockFile, FolderSettingKeepsTheFileToItsGroup) {
  const char* before = std::getenv("TOLVEX_LOCK_DIR");
  const std::string saved = before ? before : "";
  ASSERT_EQ(setenv("TOLVEX_LOCK_DIR", dir_.c_str(), 1), 0);
  const std::string name = unique_name();
  mode_t old = umask(0);
  PlatHandle h = plat_lock_create(name.c_str());
  umask(old);
  if (before)
    setenv("TOLVEX_LOCK_DIR", saved.c_str(), 1);
  else
    unsetenv("TOLVEX_LOCK_DIR");
  ASSERT_NE(h, nullptr);
  struct stat st;
  ASSERT_EQ(lstat((dir_ + "/" + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  plat_lock_close(h);
}

TEST_F(PosixLockFile, CreatedOpenToEveryUserWhateverTheUmask) {
  if (std::getenv("TOLVEX_LOCK_DIR")) GTEST_SKIP() << "TOLVEX_LOCK_DIR names a folder of its own";
  if (lock_folder() == "/run/tolvex") GTEST_SKIP() << "/run/tolvex exists: the lock lives there, 0660";
  const std::string name = unique_name();
  const std::string file = lock_folder() + "/" + name;
  mode_t old = umask(077);
  PlatHandle h = plat_lock_create(name.c_str());
  umask(old);
  ASSERT_NE(h, nullptr);
  struct stat st;
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  // An existing file is opened as it is, without being created again.
  PlatHandle again = plat_lock_create(name.c_str());
  EXPECT_NE(again, nullptr);
  plat_lock_close(again);
  plat_lock_close(h);
  unlink(file.c_str());
}
#endif

}  // namespace
