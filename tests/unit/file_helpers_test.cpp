// SPDX-License-Identifier: MIT
// File helpers: kinds of paths, sizes, existence, folder creation, and their trace lines.
#include "kvl_utils/file_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "kvl_utils/trace_log.h"
#include "support/test_support.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace tolvex_test;

namespace {
// Gives each test a folder and two files whose sizes are known, so that an empty file (size 0) can
// be told from a missing one (-1).
class FileHelpersTest : public ScratchDir {
 protected:
  // The base SetUp runs first, since the entries below are made with relative names. A fatal
  // failure here keeps the test body from running.
  void SetUp() override {
    ScratchDir::SetUp();
    ASSERT_TRUE(plat_mkdir("dir"));
    write_file("five.txt", "12345");
    write_file("empty.txt", "");
  }
};

// One size serves two functions because they must agree. KVL_Exist tells a missing path (0) from a
// null one (-1), while both size queries answer -1 for either.
struct PathCase {
  const char* path;  // null: a null argument
  int exist;         // KVL_Exist
  int size;          // KVL_GetFileSize and KVL_FileExist
};

TEST_F(FileHelpersTest, KindsAndSizes) {
  const PathCase cases[] = {
      {"dir", 1, 0}, {"five.txt", 2, 5}, {"empty.txt", 2, 0}, {"missing", 0, -1}, {nullptr, -1, -1},
  };
  for (const PathCase& c : cases) {
    const char* shown = c.path ? c.path : "null";
    EXPECT_EQ(KVL_Exist(c.path), c.exist) << shown;
    EXPECT_EQ(KVL_GetFileSize(c.path), c.size) << shown;
    EXPECT_EQ(KVL_FileExist(c.path), c.size) << shown;
  }
}

#if !defined(_WIN32)
TEST_F(FileHelpersTest, DevicesAndPipesAnswerTheirTypeBits) {
  // A path that is neither a folder nor a regular file answers its st_mode type bits instead of 1
  // or 2: 8192 is 0x2000, a character device, and 4096 is 0x1000, a FIFO.
  EXPECT_EQ(KVL_Exist("/dev/null"), 8192);
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  EXPECT_EQ(KVL_Exist("pipe"), 4096);
  EXPECT_EQ(KVL_CreateDir("pipe"), -4);
}
#endif

TEST_F(FileHelpersTest, CreateDir) {
  // The order matters: the first "new" creates the folder and gives 2, the second finds it there
  // and gives 1. A name held by a regular file gives -4.
  const struct {
    const char* path;
    int rc;
  } cases[] = {
      {"dir", 1}, {"new", 2}, {"new", 1}, {"five.txt", -4}, {nullptr, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(KVL_CreateDir(c.path), c.rc) << (c.path ? c.path : "null");
  // Only the last level of a path is created, so a missing parent gives -5 and is still missing
  // afterwards.
  const std::string missingParent = join("no_parent", "child");
  EXPECT_EQ(KVL_CreateDir(missingParent.c_str()), -5);
  EXPECT_EQ(KVL_Exist("new"), 1);
  EXPECT_EQ(KVL_Exist("no_parent"), 0);
}

TEST_F(FileHelpersTest, TraceLines) {
  // The fake clock fixes both the date in the log's name and the time that starts each expected
  // line.
  ScopedHooks hooks(fake_time_hooks());
  ASSERT_TRUE(plat_mkdir("Logs"));
  enable_logging('3', "Logs");
  const std::string logName = join("Logs", "20210315_SAT_api.log");

  // Silent: the default log folder and a file its caller expects may be missing, a failed size
  // query is no event, and an existing folder needs no creation.
  EXPECT_EQ(KVL_Exist("Log"), 0);
  EXPECT_EQ(KVL_FileExist("SAT.ini", KVL_QUIET_MISSING_FILE), -1);
  EXPECT_EQ(KVL_GetFileSize("missing"), -1);
  EXPECT_EQ(KVL_CreateDir("dir"), 1);
  EXPECT_EQ(KVL_CreateDir("made"), 2);
  // No log file yet means that none of the five calls above wrote a line, the successful creation
  // of "made" included. This has to be checked before the calls below, which do write.
  EXPECT_FALSE(file_exists(logName));

  // Ten calls from here to the missing parent, each giving one line of the expected text in the
  // same order. A call added or moved needs its line added or moved too.
  KVL_Exist(nullptr);
  KVL_Exist("missing");
  KVL_Exist("dir");
  KVL_Exist("five.txt");
  KVL_FileExist(nullptr);
  KVL_FileExist("missing");
  KVL_GetFileSize(nullptr);
  KVL_CreateDir(nullptr);
  KVL_CreateDir("five.txt");
  const std::string noParent = join("no_parent", "child");
  KVL_CreateDir(noParent.c_str());

  // The permission bits depend on the system and its umask, so the modes are read rather than
  // written out: a folder with 0755 would show as 000041ED.
  PlatStat dirStat, fileStat;
  ASSERT_TRUE(plat_stat("dir", &dirStat));
  ASSERT_TRUE(plat_stat("five.txt", &fileStat));
  char dirMode[16], fileMode[16];
  std::snprintf(dirMode, sizeof dirMode, "%08X", static_cast<unsigned>(dirStat.mode));
  std::snprintf(fileMode, sizeof fileMode, "%08X", static_cast<unsigned>(fileStat.mode));
  const std::string p = "[22:30:05.120]";
  const std::string expected =
      p + "ERR [0000] KVL_Exist  rc[-00001]ER: pDirFileName=NULL Invalid Parameter!!!\n" + p +
      "WRN [0000] KVL_Exist  rc[-00001]WR:  pDirFileName[missing] Not Found!!! force return 0\n" + p +
      "INF [0000] KVL_Exist  rc[016384]OK:S_IFDIR is directory         st_mode[" + dirMode +
      "h] & S_IFMT[0000F000h] return 1\n" + p +
      "ERR [0000] KVL_Exist  rc[032768]ER:S_IFREG is regular file     st_mode[" + fileMode +
      "h] & S_IFMT[0000F000h] return 2\n" + p + "ERR [0000] KVL_FileExist rc[-00001]ER pFileName[null]\n" + p +
      "WRN [0000] KVL_FileExist rc[-00001]WR pFileName[missing] NOT FOUND!!\n" + p +
      "WRN [0000] [src/kvl_utils/file_helpers.cpp] [KVL_GetFileSize] rc[-00001]WR: pFileName=NULL\n" + p +
      "ERR [0000] KVL_CreateDir  rc[-00001] Fail: pDirName=NULL\n" + p +
      "ERR [0000] KVL_CreateDir rc[-00004] pDirName[five.txt] Not Created s.st_mode[" + fileMode +
      "h] And S_IFDIR[00004000h] == 1\n" + p + "ERR [0000] KVL_CreateDir rc[-00005] pDirName[" + noParent +
      "] Not Created!\n";
  // The log's source line numbers are masked to [0000], so edits to the helpers don't break the
  // comparison. The KVL_GetFileSize line also holds the source path, which is compared as it is.
  EXPECT_EQ(mask_line_numbers(read_file(logName)), text_mode(expected));
}

// Writing through KVL_OpenWriteFile: how each kind of open treats an existing file, and (POSIX)
// every path that is not a regular file refused, nothing written anywhere, with a level-1 line.
TEST_F(FileHelpersTest, FilesToWriteAreRegularFilesOnly) {
  ScopedHooks hooks(fake_time_hooks());
  ASSERT_TRUE(plat_mkdir("Logs"));
  enable_logging('1', "Logs");
  const std::string logName = join("Logs", "20210315_SAT_api.log");

  // False means that the open was refused. Closing the file before returning flushes the text, so
  // the read that follows sees it.
  auto write_with = [](const char* path, PlatWrite how, const char* text) {
    FILE* f = KVL_OpenWriteFile(path, how);
    if (!f) return false;
    std::fputs(text, f);
    std::fclose(f);
    return true;
  };
  // Appending turns "12345" into "123456". The text then written with Truncate is shorter on
  // purpose: without truncation "ab3456" would be left.
  EXPECT_TRUE(write_with("five.txt", PlatWrite::Append, "6"));
  EXPECT_EQ(read_file("five.txt"), "123456");
  EXPECT_TRUE(write_with("five.txt", PlatWrite::Truncate, "ab"));
  EXPECT_EQ(read_file("five.txt"), "ab");
  EXPECT_TRUE(write_with("new.txt", PlatWrite::Truncate, "n"));
  EXPECT_EQ(read_file("new.txt"), "n");
  EXPECT_FALSE(write_with("dir", PlatWrite::Append, "x"));
  EXPECT_FALSE(write_with(join("missing", "f").c_str(), PlatWrite::Truncate, "x"));
#if !defined(_WIN32)
  write_file("target", "keep");
  ASSERT_EQ(symlink("target", "link"), 0);
  ASSERT_EQ(symlink("absent", "dangling"), 0);
  // A plain blocking open of a FIFO for writing waits for a reader, and there is none here, so a
  // helper that opened it that way would hang the test.
  ASSERT_EQ(mkfifo("fifo", 0666), 0);
  struct Case {
    const char* path;
    PlatWrite how;
  };
  const Case refused[] = {{"link", PlatWrite::Append},     {"link", PlatWrite::Truncate},
                          {"dangling", PlatWrite::Append}, {"dangling", PlatWrite::Truncate},
                          {"fifo", PlatWrite::Append},     {"fifo", PlatWrite::Truncate},
                          {"dir", PlatWrite::Truncate}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(write_with(c.path, c.how, "x"));
    // Read straight after the refused open, before another platform call can change it. Links,
    // FIFOs and folders share one error code.
    EXPECT_EQ(plat_last_error(), static_cast<uint32_t>(PLAT_ERROR_CANT_ACCESS_FILE));
  }
  // Had a link been followed, "target" would have lost or gained text, or "absent" would now
  // exist.
  EXPECT_EQ(read_file("target"), "keep");
  EXPECT_FALSE(file_exists("absent"));
  // A new file written whole does not take a name that a link holds.
  EXPECT_NE(plat_file_write_new("dangling", "x", 1, true), PLAT_WRITE_OK);
  // The protocol log's descriptor refuses the same paths.
  EXPECT_EQ(plat_fd_open_append("link"), -1);
  EXPECT_EQ(plat_fd_open_append("fifo"), -1);
  // And so do the trace log's short records.
  EXPECT_FALSE(plat_append_text("link", "x", 1));
  EXPECT_FALSE(plat_append_text("fifo", "x", 1));
  const std::string t = mask_line_numbers(read_file(logName));
  EXPECT_NE(t.find("ERR [0000] KVL_OpenWriteFile  rc[-00001]ER:  pFileName[link] Not a Regular File, Nothing "
                   "Written!!!\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("pFileName[fifo] Not a Regular File"), std::string::npos);
#endif
}

}  // namespace
