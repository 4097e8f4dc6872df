// SPDX-License-Identifier: MIT
// INI writer: every result code, the space-padded edits, where added lines go, bounded names and
// values, and that a failed edit leaves the file exactly as it was.
#include "kvl_utils/ini_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

#include "kvl_utils/ini_reader.h"
#include "kvl_utils/trace_log.h"
#include "support/test_support.h"

using namespace tolvex_test;

namespace {
const char* kIni = "w.ini";

const char* kTimeouts =
    "#\n# timeouts\n#\n[SAT_TIMEOUT]\n"
    "AtivarSAT                     =1800\n"
    "ComunicarCertificadoICPBRASIL = 300\n"
    "EnviarDadosVenda              =  30\n"
    "\n#\n# emulator\n#\n[SAT_EMULATOR]\nSerialPortWindows=CNCA0\nEnable=0\n";

enum class Call { Set, SetItem, AddItem, AddSection, DelSection, DelItem };

struct EditCase {
  const char* name;
  const char* before;  // LF text, written in text mode; null: no file
  Call call;
  const char* section;
  const char* item;
  const char* value;
  int rc;
  const char* after;  // LF text expected in text mode; null: same as before
};

int run(Call call, const char* section, const char* item, const char* value) {
  switch (call) {
    case Call::Set:
      return KVL_SetIniFileValue(kIni, section, item, value);
    case Call::SetItem:
      return KVL_SetIniFileItemValue(kIni, section, item, value);
    case Call::AddItem:
      return KVL_AddIniFileItem(kIni, section, item, value);
    case Call::AddSection:
      return KVL_AddIniFileSection(kIni, section);
    case Call::DelSection:
      return KVL_DelIniFileSection(kIni, section);
    case Call::DelItem:
      return KVL_DelIniFileItem(kIni, section, item);
  }
  return 0;
}

const EditCase kEdits[] = {
    // A missing file is created.
    {"NewFileWithItem", nullptr, Call::Set, "LOG", "LogMode", "3", 4, "[LOG]\nLogMode=3\n"},
    {"NewFileSectionOnly", nullptr, Call::AddSection, "LOG", nullptr, nullptr, 2, "[LOG]\n"},
    {"NewFileItemWithoutValue", nullptr, Call::Set, "LOG", "LogMode", nullptr, 2, "[LOG]\n"},
    {"NewFileEmptyValue", nullptr, Call::Set, "LOG", "LogMode", "", 2, "[LOG]\n"},
    // A missing section is appended after a line feed.
    {"NewSectionWithItem", "[A]\nK=1\n", Call::AddItem, "B", "X", "1", 4, "[A]\nK=1\n\n[B]\nX=1\n"},
    {"NewSectionDashLine", "[A]\nK=1\n", Call::Set, "B", "X", nullptr, 8, "[A]\nK=1\n\n[B]\n-\n"},
    {"NewSectionHeaderOnly", "[A]\nK=1\n", Call::AddSection, "B", nullptr, nullptr, 2, "[A]\nK=1\n\n[B]\n"},
    {"DelSectionAddsMissingOne", "[A]\n", Call::DelSection, "B", nullptr, nullptr, 2, "[A]\n\n[B]\n"},
    {"ExistingSectionUntouched", "[A]\nK=1\n", Call::AddSection, "A", nullptr, nullptr, 2, nullptr},
    {"DelExistingSectionKeepsIt", "[A]\nK=1\n", Call::DelSection, "A", nullptr, nullptr, 2, nullptr},
    // Present items: same, same length, shorter (padded), longer (rest moved), blanked.
    {"SameValueNothingWritten", "[LOG]\nLogMode=3\n", Call::Set, "LOG", "LogMode", "3", 0, nullptr},
    {"SameLength", "[A]\nK=1\nL=2\n", Call::SetItem, "A", "K", "9", 5, "[A]\nK=9\nL=2\n"},
    {"ShorterPadded", "[A]\nK=12345\nL=2\n", Call::Set, "A", "K", "7", 5, "[A]\nK=7    \nL=2\n"},
    {"LongerMovesRest", "[A]\nK=1\nL=2\n", Call::Set, "A", "K", "12345", 5, "[A]\nK=12345\nL=2\n"},
    {"DelItemBlanksLine", "[A]\nK=1\nL=2\n", Call::DelItem, "A", "K", nullptr, 5, "[A]\n   \nL=2\n"},
    {"NameEndingItsLineGetsSeparator", "[A]\nK\nL=2\n", Call::Set, "A", "K", "5", 5, "[A]\nK=5\nL=2\n"},
    {"LastLineWithoutLineEnd", "[A]\nK=1", Call::Set, "A", "K", "22", 5, "[A]\nK=22"},
    // Missing items: before the next section's "[", or at the end of the last section.
    {"AddedBeforeNextHeader", "[A]\nK=1\n\n# about B\n[B]\nX=1\n", Call::Set, "A", "N", "5", 7,
     "[A]\nK=1\n\n# about B\nN=5\n[B]\nX=1\n"},
    {"AddedBeforeLineHoldingBracket", "[A]\nK=1\n# see [B] below\n[B]\n", Call::Set, "A", "N", "5", 7,
     "[A]\nK=1\nN=5\n# see [B] below\n[B]\n"},
    {"BracketOnHeaderLine", "[A] [x]\nK=1\n", Call::Set, "A", "N", "5", 7, "[A]\nN=5\n [x]\nK=1\n"},
    {"NextHeaderWithoutValueAddsDash", "[A]\nK=1\n[B]\n", Call::DelItem, "A", "N", nullptr, 7, "[A]\nK=1\n-\n[B]\n"},
    {"AppendedToLastSection", "[A]\nK=1\n", Call::Set, "A", "N", "5", 7, "[A]\nK=1\nN=5\n"},
    {"AppendedAfterUnterminatedLine", "[A]\nK=1", Call::Set, "A", "N", "5", 7, "[A]\nK=1\nN=5\n"},
    {"LastSectionWithoutValueNothing", "[A]\nK=1\n", Call::DelItem, "A", "N", nullptr, 8, nullptr},
};

class IniWriterEdit : public ScratchDir, public ::testing::WithParamInterface<EditCase> {};

TEST_P(IniWriterEdit, ResultAndFile) {
  const EditCase& c = GetParam();
  if (c.before) write_file(kIni, text_mode(c.before));
  EXPECT_EQ(run(c.call, c.section, c.item, c.value), c.rc);
  const char* after = c.after ? c.after : c.before;
  EXPECT_EQ(read_file(kIni), text_mode(after));
  EXPECT_TRUE(list_files(join(".", "*.tmp")).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, IniWriterEdit, ::testing::ValuesIn(kEdits),
                         [](const ::testing::TestParamInfo<EditCase>& i) { return std::string(i.param.name); });

class IniWriterTest : public ScratchDir {};

TEST_F(IniWriterTest, DefaultTimeoutLineKeepsItsLengthAndReadsBack) {
  write_file(kIni, text_mode(kTimeouts));
  ASSERT_EQ(KVL_SetIniFileValue(kIni, "SAT_TIMEOUT", "AtivarSAT", "900"), 5);
  const std::string line = "AtivarSAT 900" + std::string(22, ' ');
  ASSERT_EQ(line.size(), std::string("AtivarSAT                     =1800").size());
  std::string expected = kTimeouts;
  expected.replace(expected.find("AtivarSAT"), line.size(), line);
  EXPECT_EQ(read_file(kIni), text_mode(expected));
  char value[128] = {};
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "SAT_TIMEOUT", "AtivarSAT", value), 0);
  EXPECT_STREQ(value, "900");
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "SAT_TIMEOUT", "ComunicarCertificadoICPBRASIL", value), 0);
  EXPECT_STREQ(value, "300");
  // Back to a longer value, then removed.
  ASSERT_EQ(KVL_SetIniFileValue(kIni, "SAT_TIMEOUT", "AtivarSAT", "12345"), 5);
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "SAT_TIMEOUT", "AtivarSAT", value), 0);
  EXPECT_STREQ(value, "12345");
  ASSERT_EQ(KVL_DelIniFileItem(kIni, "SAT_TIMEOUT", "AtivarSAT"), 5);
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "SAT_TIMEOUT", "AtivarSAT", value), INI_FILE_ERR_ITEM_NOT_FOUND);
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "SAT_EMULATOR", "Enable", value), 0);
  EXPECT_STREQ(value, "0");
}

TEST_F(IniWriterTest, AddedItemsReadBack) {
  write_file(kIni, text_mode(kTimeouts));
  EXPECT_EQ(KVL_AddIniFileItem(kIni, "SAT_TIMEOUT", "ExtrairLogs", "45"), 7);
  EXPECT_EQ(KVL_AddIniFileItem(kIni, "SAT_EMULATOR", "SerialPortLinux", "/dev/ttyVSP0"), 7);
  char value[128] = {};
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "SAT_TIMEOUT", "ExtrairLogs", value), 0);
  EXPECT_STREQ(value, "45");
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "SAT_EMULATOR", "SerialPortLinux", value), 0);
  EXPECT_STREQ(value, "/dev/ttyVSP0");
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "SAT_TIMEOUT", "EnviarDadosVenda", value), 0);
  EXPECT_STREQ(value, "30");
}

// A file with CR LF line ends keeps them, whether or not the platform's text mode converts them.
TEST_F(IniWriterTest, CrLfFileKeepsItsLineEnds) {
  write_file(kIni, "[A]\r\nK=1\r\nL=2\r\n[B]\r\n");
  EXPECT_EQ(KVL_SetIniFileValue(kIni, "A", "K", "22"), 5);
  EXPECT_EQ(read_file(kIni), "[A]\r\nK=22\r\nL=2\r\n[B]\r\n");
  char value[32] = {};
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "A", "K", value), 0);
  EXPECT_STREQ(value, "22");
}

TEST_F(IniWriterTest, BadArgumentsAreRefusedAndFileUntouched) {
  const std::string before = text_mode("[A]\nK=1\n");
  write_file(kIni, before);
  const std::string section253(253, 's'), section254(254, 's');
  const std::string item255(255, 'i'), item256(256, 'i');
  const std::string value255(255, 'v'), value256(256, 'v');
  EXPECT_EQ(KVL_SetIniFileValue(nullptr, "A", "K", "1"), INI_FILE_ERR_INVALID_PARAM);
  EXPECT_EQ(KVL_SetIniFileValue(kIni, nullptr, "K", "1"), INI_FILE_ERR_INVALID_PARAM);
  EXPECT_EQ(KVL_AddIniFileSection(kIni, nullptr), INI_FILE_ERR_INVALID_PARAM);
  EXPECT_EQ(KVL_SetIniFileValue(kIni, section254.c_str(), "K", "1"), INI_FILE_ERR_INVALID_PARAM);
  EXPECT_EQ(KVL_SetIniFileValue(kIni, "A", item256.c_str(), "1"), INI_FILE_ERR_INVALID_PARAM);
  EXPECT_EQ(KVL_SetIniFileValue(kIni, "A", "K", value256.c_str()), INI_FILE_ERR_INVALID_PARAM);
  EXPECT_EQ(read_file(kIni), before);
  // The longest accepted texts work and read back.
  EXPECT_EQ(KVL_SetIniFileValue(kIni, section253.c_str(), item255.c_str(), value255.c_str()), 4);
  std::string value(600, 'x');
  EXPECT_EQ(KVL_GetIniFileValue(kIni, section253.c_str(), item255.c_str(), &value[0], value.size()), 0);
  EXPECT_EQ(std::string(value.c_str()), value255);
}

// The longest name the folder takes for a file: the writer's temporary file beside it cannot be
// made, so every edit of it fails.
std::string longest_creatable_name() {
  for (size_t n = 255; n > 8; --n) {
    const std::string name = std::string(n - 4, 'n') + ".ini";
    write_file(name, "x");
    if (file_exists(name)) {
      plat_remove(name.c_str());
      return name;
    }
  }
  return std::string();
}

TEST_F(IniWriterTest, FailedEditLeavesFileAsItWas) {
  const std::string name = longest_creatable_name();
  ASSERT_FALSE(name.empty());
  const std::string before = text_mode("[A]\nK=1\n[B]\nX=1\n");
  write_file(name, before);
  EXPECT_EQ(KVL_SetIniFileValue(name.c_str(), "A", "K", "22"), INI_FILE_ERR_NOT_FOUND);  // rewrite
  EXPECT_EQ(KVL_SetIniFileValue(name.c_str(), "A", "N", "5"), INI_FILE_ERR_NOT_FOUND);   // insert
  EXPECT_EQ(KVL_SetIniFileValue(name.c_str(), "B", "N", "5"), INI_FILE_ERR_NOT_FOUND);   // append
  EXPECT_EQ(KVL_SetIniFileValue(name.c_str(), "C", "N", "5"), INI_FILE_ERR_CREATE);      // new section
  EXPECT_EQ(read_file(name), before);
  EXPECT_TRUE(list_files(join(".", "*.tmp")).empty());
  // A new file that cannot be written is not left behind half made.
  plat_remove(name.c_str());
  EXPECT_EQ(KVL_SetIniFileValue(name.c_str(), "A", "K", "1"), INI_FILE_ERR_CREATE);
  EXPECT_FALSE(file_exists(name));
}

TEST_F(IniWriterTest, ReadOnlyFileIsNotReplaced) {
  const std::string before = text_mode("[A]\nK=1\n");
  write_file(kIni, before);
#if defined(_WIN32)
  ASSERT_EQ(_chmod(kIni, _S_IREAD), 0);
#else
  ASSERT_EQ(chmod(kIni, 0444), 0);
#endif
  if (FILE* f = std::fopen(kIni, "r+")) {  // root may write to any file
    std::fclose(f);
    GTEST_SKIP() << "read-only files are writable for this user";
  }
  EXPECT_EQ(KVL_SetIniFileValue(kIni, "A", "K", "2"), INI_FILE_ERR_NOT_FOUND);
  EXPECT_EQ(KVL_SetIniFileValue(kIni, "A", "N", "2"), INI_FILE_ERR_NOT_FOUND);
  EXPECT_EQ(KVL_AddIniFileSection(kIni, "B"), INI_FILE_ERR_CREATE);
  EXPECT_EQ(read_file(kIni), before);
}

// An edit keeps the file it edits: its own line ends (LF only stays LF only, on Windows too; new
// lines take the file's line end), its mode, and the target of a symbolic link.
TEST_F(IniWriterTest, EditKeepsTheFilesLineEnds) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"[A]\nK=1\n[B]\nX=1\n", "[A]\nK=22\nN=5\n[B]\nX=1\nM=6\n\n[C]\nO=7\n"},
      {"[A]\r\nK=1\r\n[B]\r\nX=1\r\n", "[A]\r\nK=22\r\nN=5\r\n[B]\r\nX=1\r\nM=6\r\n\r\n[C]\r\nO=7\r\n"},
  };
  for (const auto& c : cases) {
    write_file(kIni, c.before);
    EXPECT_EQ(KVL_SetIniFileValue(kIni, "A", "K", "22"), 5);
    EXPECT_EQ(KVL_SetIniFileValue(kIni, "A", "N", "5"), 7);
    EXPECT_EQ(KVL_SetIniFileValue(kIni, "B", "M", "6"), 7);
    EXPECT_EQ(KVL_SetIniFileValue(kIni, "C", "O", "7"), 4);
    EXPECT_EQ(read_file(kIni), c.after);
  }
}

#if !defined(_WIN32)
TEST_F(IniWriterTest, EditKeepsTheModeAndTheLinksTarget) {
  write_file("real.ini", "[A]\nK=1\n");
  ASSERT_EQ(chmod("real.ini", 0600), 0);
  ASSERT_EQ(symlink("real.ini", kIni), 0);
  EXPECT_EQ(KVL_SetIniFileValue(kIni, "A", "K", "2"), 5);
  EXPECT_EQ(KVL_SetIniFileValue(kIni, "A", "N", "3"), 7);
  struct stat st;
  ASSERT_EQ(lstat(kIni, &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));  // still the link
  ASSERT_EQ(stat("real.ini", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read_file("real.ini"), "[A]\nK=2\nN=3\n");
  EXPECT_TRUE(list_files(join(".", "*.tmp")).empty());
}

// A folder where only the file may be written (a program folder where only SAT.ini was made
// writable): no file can be made beside it, so the file is rewritten in place. For root, whom no
// folder's mode stops, a read-only file system with the file bound onto it from a writable one.
TEST_F(IniWriterTest, FolderNotWritableRewritesInPlace) {
  ASSERT_TRUE(plat_mkdir("app"));
  write_file("app/w.ini", "[A]\nK=1\n[B]\n");
  bool mounted = false;
  if (geteuid() == 0) {
    write_file("w.src", "[A]\nK=1\n[B]\n");
    mounted = std::system(
                  "mount -t tmpfs -o size=64k tmpfs app && touch app/w.ini && mount -o remount,ro app && "
                  "mount --bind w.src app/w.ini") == 0;
    if (!mounted) {
      std::system("umount app/w.ini 2>/dev/null; umount app 2>/dev/null");
      GTEST_SKIP() << "root cannot mount here: no folder can be made read-only for this user";
    }
  } else {
    ASSERT_EQ(chmod("app", 0555), 0);
  }
  EXPECT_EQ(KVL_SetIniFileValue("app/w.ini", "A", "K", "22"), 5);
  EXPECT_EQ(KVL_SetIniFileValue("app/w.ini", "A", "N", "3"), 7);
  const std::string after = read_file("app/w.ini");
  EXPECT_TRUE(list_files(join("app", "*.tmp")).empty());
  if (mounted)
    std::system("umount app/w.ini; umount app");
  else
    chmod("app", 0755);
  EXPECT_EQ(after, "[A]\nK=22\nN=3\n[B]\n");
}
#endif

// Another program holding the file open (with reading and writing shared, as editors and viewers
// do): on Windows the replacement is refused, and the file is rewritten in place.
TEST_F(IniWriterTest, FileHeldOpenByAnotherProgramIsStillEdited) {
  write_file(kIni, "[A]\r\nK=1\r\n");
#if defined(_WIN32)
  HANDLE held = CreateFileA(kIni, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
  FILE* held = std::fopen(kIni, "r+");
  ASSERT_NE(held, nullptr);
#endif
  EXPECT_EQ(KVL_SetIniFileValue(kIni, "A", "K", "22"), 5);
  EXPECT_EQ(KVL_SetIniFileValue(kIni, "A", "N", "3"), 7);
#if defined(_WIN32)
  CloseHandle(held);
#else
  std::fclose(held);
#endif
  EXPECT_EQ(read_file(kIni), "[A]\r\nK=22\r\nN=3\r\n");
  EXPECT_TRUE(list_files(join(".", "*.tmp")).empty());
}

TEST_F(IniWriterTest, FolderInPlaceOfFileCannotBeRead) {
  ASSERT_TRUE(plat_mkdir(kIni));
  EXPECT_EQ(KVL_SetIniFileValue(kIni, "A", "K", "1"), INI_FILE_ERR_CREATE);
  PlatStat st;
  ASSERT_TRUE(plat_stat(kIni, &st));
  EXPECT_EQ(st.mode & PLAT_S_IFMT, static_cast<uint32_t>(PLAT_S_IFDIR));
}

struct TraceCase {
  const char* name;
  const char* before;
  const char* section;
  const char* item;
  const char* value;
  const char* expected;  // a piece of the trace text
};

const TraceCase kTraces[] = {
    {"Invalid", nullptr, nullptr, "K", "1",
     "ERR [0000] KVL_SetIniFileValue rc[-00300]ER:INI_FILE_ERR_INVALID_PARAM Invalid Params pIniFileName["},
    {"CreateNotice", nullptr, "A", "K", "1",
     "KVL_SetIniFileValue rc[-00001]WR: pIniFileName[w.ini] Not Found! Create it now!!!\n"},
    {"CreateOpened", nullptr, "A", "K", "1",
     "KVL_SetIniFileValue rc[000000]OK: pIniFileName[w.ini]File Successful Openned!!!\n"},
    {"ItemAdded", "[A]\n[B]\n", "A", "K", "1",
     "WRN [0000] KVL_SetIniFileValue rc[000007]WR:INI_FILE_ITEM_ADDED Fail pIniFileName[w.ini] pSession[A] "
     "pItem[K]\n"},
};

class IniWriterTrace : public ScratchDir, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(IniWriterTrace, Text) {
  const TraceCase& c = GetParam();
  ScopedHooks hooks(fake_time_hooks());
  ASSERT_TRUE(plat_mkdir("Log"));
  enable_logging('2');
  if (c.before) write_file(kIni, text_mode(c.before));
  KVL_SetIniFileValue(c.section ? kIni : nullptr, c.section ? c.section : "A", c.item, c.value);
  const std::string log = mask_line_numbers(read_file(join("Log", "20210315_SAT_api.log")));
  EXPECT_NE(log.find(text_mode(c.expected)), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, IniWriterTrace, ::testing::ValuesIn(kTraces),
                         [](const ::testing::TestParamInfo<TraceCase>& i) { return std::string(i.param.name); });

}  // namespace
