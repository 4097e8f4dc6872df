// SPDX-License-Identifier: MIT
// The result files of sales and cancellations, and the sweep of the Log folder.
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "log/sweep.h"
#include "results/result_files.h"
#include "spine_fixture.h"

using namespace spine_test;
using tolvex_test::file_exists;
using tolvex_test::join;
using tolvex_test::read_file;
using tolvex_test::text_mode;
using tolvex_test::write_file;

namespace {

// Writes result files into "out" and sweeps "Log", both inside the test's own folder. The fixed
// time, 7 March 2021 14:05:09, appears in file names as 07140509: day, hour, minute, second.
class ResultFiles : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    tolvex_test::enable_logging('5');
    ASSERT_TRUE(plat_mkdir("out"));
    gl_tSat.bVorbanexoEnabled = 1;
    set_target("out");
    // Set after the base set-up so that this date holds for the whole test; the trace file name
    // read by trace() depends on it.
    tolvex_test::set_fake_time({2021, 3, 7, 14, 5, 9, 0});
  }
  void TearDown() override {
    tolvex_test::set_fake_time({2021, 3, 15, 1, 30, 5, 120});
    SpineTest::TearDown();
  }
  // The folder configured for this platform's build.
  static void set_target(const char* folder) {
#if defined(_WIN32)
    // Only the field of the running platform is filled, since each build has its own folder
    // setting.
    std::snprintf(gl_tSat.strPathWindows, sizeof gl_tSat.strPathWindows, "%s", folder);
#else
    std::snprintf(gl_tSat.strPathLinux, sizeof gl_tSat.strPathLinux, "%s", folder);
#endif
  }
  // Read from the working folder, because no Log folder exists yet when these tests look at the
  // trace. Line ends are brought to \n so that one expected text serves every platform.
  std::string trace() const { return lf_only(read_file("20210307_SAT_api.log")); }
};

TEST_F(ResultFiles, NamedByTimeAndSessionHoldingTheText) {
  const std::string text = "000123|06000|0000|Emitido com sucesso|\nsecond line";
  // The name is the prefix, the time, the session and "-1.sat": 11 + 8 + 4 + 6 = 29 characters,
  // the 00029 in the trace.
  write_operation_result(text.c_str(), 123, static_cast<int>(text.size()), "venda-cprx-");
  EXPECT_EQ(read_file(join("out", "venda-cprx-07140509-123-1.sat")), text_mode(text));
  std::string t = trace();
  EXPECT_NE(t.find("strTmpTimeStamp[07/03/2021 14:05:09]"), std::string::npos) << t;
  EXPECT_NE(t.find("strFinalFile[00029:venda-cprx-07140509-123-1.sat]"), std::string::npos);

  // The session takes at least two digits, so 5 becomes 05, and a longer number such as 123456 is
  // kept whole.
  write_operation_result("x", 5, 1, "canc-cprx-");
  write_operation_result("y", 123456, 1, "canc-cprx-");
  EXPECT_EQ(read_file(join("out", "canc-cprx-07140509-05-1.sat")), "x");
  EXPECT_EQ(read_file(join("out", "canc-cprx-07140509-123456-1.sat")), "y");

  // The same second and session: the later one replaces the earlier.
  write_operation_result("later", 123, 5, "venda-cprx-");
  // The new text is far shorter than the old one, so a leftover tail of the earlier file would
  // show here.
  EXPECT_EQ(read_file(join("out", "venda-cprx-07140509-123-1.sat")), "later");
}

TEST_F(ResultFiles, NothingWithoutTheSwitchOrTheFolder) {
  gl_tSat.bVorbanexoEnabled = 0;
  write_operation_result("x", 1, 1, "venda-cprx-");
  EXPECT_FALSE(file_exists(join("out", "venda-cprx-07140509-01-1.sat")));
  // The fixture logs at level 5, so an empty trace shows that the switch is tested before anything
  // is logged.
  EXPECT_EQ(trace(), "");  // nothing traced either

  // A missing folder is not made; the lost file is named at the error level.
  gl_tSat.bVorbanexoEnabled = 1;
  set_target("missing");
  // Lowered to level 1 to show that the loss of a result is still reported when only errors are
  // logged.
  tolvex_test::enable_logging('1');
  write_operation_result("x", 1, 1, "venda-cprx-");
  EXPECT_FALSE(file_exists("missing"));
  EXPECT_EQ(trace().find("Saved File"), std::string::npos);
  EXPECT_NE(trace().find("ER:Result File Folder Not Found[" + join("missing", "venda-cprx-07140509-01-1.sat") +
                         "]\n\t LastError[3] "),
            std::string::npos)
      << trace();
}

TEST_F(ResultFiles, WrittenBesideUnderAnotherNameThenMoved) {
  // The final name appears only with the whole text; nothing else is left in the folder.
  const std::string text(100000, 'v');
  // A text of 100000 bytes, written twice, covers both a new file and the replacement of an
  // existing one.
  write_operation_result(text.c_str(), 7, static_cast<int>(text.size()), "venda-cprx-");
  write_operation_result(text.c_str(), 7, static_cast<int>(text.size()), "venda-cprx-");  // over an existing one
  char name[256];
  PlatFind* find = plat_find_first(join("out", "*").c_str(), name, sizeof name);
  ASSERT_NE(find, nullptr);
  std::vector<std::string> names;
  // plat_find_first already fills in the first name, so the body runs before plat_find_next is
  // asked for another. Names that begin with a dot, such as the folder's own "." and "..", are
  // passed over.
  do {
    if (name[0] != '.') names.push_back(name);
  } while (plat_find_next(find, name, sizeof name));
  plat_find_close(find);
  // Exactly one entry means that two writes left neither a second result nor a file under the
  // temporary name.
  EXPECT_EQ(names, std::vector<std::string>{"venda-cprx-07140509-07-1.sat"});
  EXPECT_EQ(read_file(join("out", "venda-cprx-07140509-07-1.sat")), text);
  EXPECT_EQ(trace().find("ER:"), std::string::npos) << trace();
}

TEST_F(ResultFiles, BuiltInTargetIsTheCommonApplicationDataFolder) {
  set_target("");
  write_operation_result("x", 1, 1, "venda-cprx-");
  char appdata[512];
  ASSERT_EQ(plat_common_appdata(appdata, sizeof appdata), 0);
  const std::string sep(1, PLAT_PATH_SEP);
  const std::string target = std::string(appdata) + sep + "Vorbanexo" + sep + "Cupons" + sep + "New";
  // Only the traced target is compared, so the outcome does not depend on whether that folder
  // exists on the machine.
  EXPECT_NE(trace().find("strTarget[" + target + "]"), std::string::npos) << trace();
}

TEST_F(ResultFiles, SweepRemovesOneFileAboveNine) {
  EXPECT_EQ(GetFiles(), -1102);  // no Log folder
  EXPECT_NE(trace().find("rc[-01102]WR:SAT_API_ERR_WIN_FILE_NOT_FOUND"), std::string::npos);

  ASSERT_TRUE(plat_mkdir("Log"));
  // Ten files, dated 10 to 19 March; their names sort by date, so the 10th is the oldest.
  for (int day = 10; day < 20; ++day) write_file(join("Log", "202103" + std::to_string(day) + "_SAT_prot.txt"), "p");
  write_file(join("Log", "other.log"), "kept");
  // The result is the count before the removal: ten here, nine at the next call, which then
  // removes nothing. other.log is not part of the count.
  EXPECT_EQ(GetFiles(), 10);
  EXPECT_FALSE(file_exists(join("Log", "20210310_SAT_prot.txt")));
  EXPECT_TRUE(file_exists(join("Log", "20210311_SAT_prot.txt")));
  EXPECT_EQ(GetFiles(), 9);
  EXPECT_TRUE(file_exists(join("Log", "20210311_SAT_prot.txt")));
  EXPECT_TRUE(file_exists(join("Log", "other.log")));
}

TEST_F(ResultFiles, SweepNeverTakesTheProtocolLogBeingWritten) {
  ASSERT_TRUE(plat_mkdir("Log"));
  // The fake local date is 7 March 2021: today's protocol log sorts first of all.
  write_file(join("Log", "20210307_SAT_ProtocolLog.txt"), "today");
  // Nine old files and today's log make ten, one above the limit, so the sweep has to remove one.
  for (int day = 10; day < 19; ++day) write_file(join("Log", "202102" + std::to_string(day) + "_old.txt"), "p");
  EXPECT_EQ(GetFiles(), 10);
  EXPECT_EQ(read_file(join("Log", "20210307_SAT_ProtocolLog.txt")), "today");
  EXPECT_FALSE(file_exists(join("Log", "20210210_old.txt")));

  // The file opened last (a command that began before midnight) is kept as well.
  write_file(join("Log", "20210101_SAT_ProtocolLog.txt"), "open");
  // The open log is recognised by this stored path, which includes the folder.
  std::snprintf(gl_tSat.strSatProtLogFileName, sizeof gl_tSat.strSatProtLogFileName, "Log%c%s", PLAT_PATH_SEP,
                "20210101_SAT_ProtocolLog.txt");
  // The first sweep left nine files, and the January log makes ten again. It sorts first but is in
  // use, so the oldest of the others, 20210211_old.txt, goes instead.
  EXPECT_EQ(GetFiles(), 10);
  EXPECT_EQ(read_file(join("Log", "20210101_SAT_ProtocolLog.txt")), "open");
  EXPECT_FALSE(file_exists(join("Log", "20210211_old.txt")));
}

// A log some descriptor still writes, under its day's name or under the backup name a size
// control moved it to, is skipped; the first file nobody writes goes. On POSIX the descriptors
// of one process exclude each other's locks as another process's would; on Windows the sharing
// of one process's handles is checked as another process's is.
TEST_F(ResultFiles, SweepSkipsLogsThatAreOpenForWriting) {
  ASSERT_TRUE(plat_mkdir("Log"));
  const std::string held = join("Log", "20210210_SAT_ProtocolLog.txt");
  const std::string moved = join("Log", "20210211_SAT_ProtocolLog.txt");
  const std::string backup = moved + "_bkp_00.txt";
  const int a = plat_fd_open_append(held.c_str());
  const int b = plat_fd_open_append(moved.c_str());
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_TRUE(plat_rename_noreplace(moved.c_str(), backup.c_str()));
  for (int day = 12; day < 20; ++day) write_file(join("Log", "202102" + std::to_string(day) + "_old.txt"), "p");
  EXPECT_EQ(GetFiles(), 10);
  EXPECT_TRUE(file_exists(held));
  EXPECT_TRUE(file_exists(backup));
  EXPECT_FALSE(file_exists(join("Log", "20210212_old.txt")));
  // Traced into the Log folder, where the trace log goes once that exists.
  const std::string traced = lf_only(read_file(join("Log", "20210307_SAT_api.log")));
  EXPECT_NE(traced.find("WR:File In Use[Log/20210210_SAT_ProtocolLog.txt]Kept"), std::string::npos) << traced;
  EXPECT_NE(traced.find("WR:File In Use[Log/20210211_SAT_ProtocolLog.txt_bkp_00.txt]Kept"), std::string::npos);

  // The lines written after the sweep are in the files.
  EXPECT_EQ(plat_fd_write(a, "a\n", 2), 2);
  EXPECT_EQ(plat_fd_write(b, "b\n", 2), 2);
  EXPECT_EQ(read_file(held), text_mode("a\n"));
  EXPECT_EQ(read_file(backup), text_mode("b\n"));

  // Once closed, they go like any other.
  plat_fd_close(a);
  plat_fd_close(b);
  write_file(join("Log", "20210220_old.txt"), "p");
  EXPECT_EQ(GetFiles(), 10);
  EXPECT_FALSE(file_exists(held));
  EXPECT_EQ(plat_remove_unused(backup.c_str()), PLAT_REMOVE_DONE);
  EXPECT_FALSE(file_exists(backup));
  EXPECT_EQ(plat_remove_unused(backup.c_str()), PLAT_REMOVE_FAILED);
}

#if !defined(_WIN32)
// What is no regular file is never opened: a link goes (not its target), a FIFO goes without a
// wait for a writer, a folder stays.
TEST_F(ResultFiles, SweepRemovesNonFilesWithoutOpeningThem) {
  write_file("target.txt", "keep");
  ASSERT_EQ(symlink("target.txt", "link.txt"), 0);
  ASSERT_EQ(mkfifo("fifo.txt", 0666), 0);
  ASSERT_TRUE(plat_mkdir("dir.txt"));
  EXPECT_EQ(plat_remove_unused("link.txt"), PLAT_REMOVE_DONE);
  EXPECT_EQ(plat_remove_unused("fifo.txt"), PLAT_REMOVE_DONE);
  EXPECT_EQ(plat_remove_unused("dir.txt"), PLAT_REMOVE_FAILED);
  EXPECT_EQ(read_file("target.txt"), "keep");
  EXPECT_FALSE(file_exists("fifo.txt"));
}
#endif

}  // namespace
