// SPDX-License-Identifier: MIT
// INI reader: the plain text matching rules, values cut to the caller's buffer, bounded names,
// missing and empty files, CR LF line ends, and the trace lines.
#include "kvl_utils/ini_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvl_utils/trace_log.h"
#include "support/test_support.h"

using namespace tolvex_test;

namespace {
const char* kIni = "r.ini";

struct ReadCase {
  const char* name;
  const char* text;  // written in binary, exactly as given
  const char* section;
  const char* item;
  int rc;
  const char* value;
  size_t len = 0;  // bytes of `text` when it holds a zero byte
};

const ReadCase kReads[] = {
    {"PaddedKey", "[SAT_TIMEOUT]\nAtivarSAT                     =1800\n", "SAT_TIMEOUT", "AtivarSAT", 0, "1800"},
    {"SpacesAroundEquals", "[T]\nComunicarCertificadoICPBRASIL = 300\n", "T", "ComunicarCertificadoICPBRASIL", 0,
     "300"},
    {"SecondKeyOfSection", "[SAT_EMULATOR]\nSerialPortWindows=CNCA0\nEnable=0\n", "SAT_EMULATOR", "Enable", 0, "0"},
    {"PrefixOfLongerKey", "[S]\nReadIntervalTimeout=10\nReadTotalTimeoutMultiplier=1\nReadTotalTimeoutConstant=1\n",
     "S", "ReadTotalTimeout", 0, "Multiplier1"},
    {"HeaderInCommentFoundFirst", "# the [LOG] keys\nLogMode=4\n[LOG]\nLogMode=1\n", "LOG", "LogMode", 0, "4"},
    {"ItemOnlyInNextSection", "[A]\nK=1\n[B]\nN=2\n", "A", "N", INI_FILE_ERR_ITEM_NOT_FOUND, ""},
    {"EmptyValue", "[LOG]\nLogFileName=\nLogMode=1\n", "LOG", "LogFileName", 0, ""},
    {"CrLfStopsAtCr", "[LOG]\r\nLogMode=3\r\nLogFilePath=Log\r\n", "LOG", "LogMode", 0, "3"},
    {"CrLfLastLine", "[LOG]\r\nLogMode=3\r\nLogFilePath=Log\r\n", "LOG", "LogFilePath", 0, "Log"},
    {"TabKeptSpacesDropped", "[V]\nPathWindows=C:\\Program Files\\X\tY\n", "V", "PathWindows", 0,
     "C:\\ProgramFiles\\X\tY"},
    {"EqualsInValueDropped", "[A]\nK=a=b\n", "A", "K", 0, "ab"},
    {"LastLineWithoutLineEnd", "[A]\nK=1\nL=abc", "A", "L", 0, "abc"},
    {"NoSection", "[A]\nK=1\n", "LOG", "K", INI_FILE_ERR_SESSION_NOT_FOUND, ""},
    {"SectionNamesAreCaseSensitive", "[log]\nLogMode=1\n", "LOG", "LogMode", INI_FILE_ERR_SESSION_NOT_FOUND, ""},
    {"TextEndsAtZeroByte", "[A]\nK=1\0L=2\n", "A", "L", INI_FILE_ERR_ITEM_NOT_FOUND, "", 12},
};

class IniReaderRead : public ScratchDir, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IniReaderRead, Value) {
  const ReadCase& c = GetParam();
  write_file(kIni, c.len ? std::string(c.text, c.len) : std::string(c.text));
  char value[128];
  std::memset(value, 'z', sizeof value);
  EXPECT_EQ(KVL_GetIniFileValue(kIni, c.section, c.item, value), c.rc);
  EXPECT_STREQ(value, c.value);  // emptied on every failure after the file was found
}

INSTANTIATE_TEST_SUITE_P(Cases, IniReaderRead, ::testing::ValuesIn(kReads),
                         [](const ::testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.name); });

class IniReaderTest : public ScratchDir {};

// A buffer with guard bytes after the part the reader is told about.
struct Guarded {
  explicit Guarded(size_t n) : size(n), bytes(n + 64, '#') {}
  char* data() { return bytes.data(); }
  bool guard_intact() const {
    for (size_t i = size; i < bytes.size(); ++i)
      if (bytes[i] != '#') return false;
    return true;
  }
  size_t size;
  std::vector<char> bytes;
};

TEST_F(IniReaderTest, LongValuesAreCutToTheBuffer) {
  const std::string longValue(100000, 'v');
  write_file(kIni, "[A]\nK=" + longValue + "\nL=2\n");
  for (size_t size : {size_t{1}, size_t{32}, size_t{128}, size_t{512}}) {
    Guarded out(size);
    EXPECT_EQ(KVL_GetIniFileValue(kIni, "A", "K", out.data(), out.size), 0) << size;
    EXPECT_EQ(std::string(out.data()), longValue.substr(0, size - 1)) << size;
    EXPECT_TRUE(out.guard_intact()) << size;
  }
  // A value that just fits is whole.
  char fits[4];
  write_file(kIni, "[A]\nK=123\n");
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "A", "K", fits), 0);
  EXPECT_STREQ(fits, "123");
}

TEST_F(IniReaderTest, CutValueIsReportedAsWarning) {
  ScopedHooks hooks(fake_time_hooks());
  ASSERT_TRUE(plat_mkdir("Log"));
  enable_logging('2');
  write_file(kIni, "[A]\nK=0123456789\n");
  char value[8];
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "A", "K", value), 0);
  EXPECT_STREQ(value, "0123456");
  const std::string log = read_file(join("Log", "20210315_SAT_api.log"));
  EXPECT_NE(log.find("]WRN ["), std::string::npos) << log;
  EXPECT_NE(
      log.find("KVL_GetIniFileValue rc[000000]WR:INI_FILE_VALUE_CUT pIniFileName[r.ini] pSession[A] pItem[K] kept[7]"),
      std::string::npos)
      << log;
}

TEST_F(IniReaderTest, NamesBeyondTheWorkAreaAreRefused) {
  const std::string section253(253, 's'), section254(254, 's');
  const std::string item255(255, 'i'), item256(256, 'i');
  write_file(kIni, "[" + section253 + "]\n" + item255 + "=ok\n");
  char value[16] = "keep";
  EXPECT_EQ(KVL_GetIniFileValue(kIni, section254.c_str(), item255.c_str(), value), INI_FILE_ERR_INVALID_PARAM);
  EXPECT_EQ(KVL_GetIniFileValue(kIni, section253.c_str(), item256.c_str(), value), INI_FILE_ERR_INVALID_PARAM);
  EXPECT_STREQ(value, "keep");
  EXPECT_EQ(KVL_GetIniFileValue(kIni, section253.c_str(), item255.c_str(), value), 0);
  EXPECT_STREQ(value, "ok");
}

TEST_F(IniReaderTest, NullArgumentsAndMissingOrEmptyFile) {
  write_file(kIni, "[A]\nK=1\n");
  char value[16] = "keep";
  EXPECT_EQ(KVL_GetIniFileValue(nullptr, "A", "K", value), INI_FILE_ERR_INVALID_PARAM);
  EXPECT_EQ(KVL_GetIniFileValue(kIni, nullptr, "K", value), INI_FILE_ERR_INVALID_PARAM);
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "A", nullptr, value), INI_FILE_ERR_INVALID_PARAM);
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "A", "K", nullptr, 16), INI_FILE_ERR_INVALID_PARAM);
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "A", "K", value, 0), INI_FILE_ERR_INVALID_PARAM);
  EXPECT_STREQ(value, "keep");
  EXPECT_EQ(KVL_GetIniFileValue("missing.ini", "A", "K", value), INI_FILE_ERR_NOT_FOUND);
  EXPECT_STREQ(value, "keep");  // untouched when the file is missing
  write_file("empty.ini", "");
  EXPECT_EQ(KVL_GetIniFileValue("empty.ini", "A", "K", value), INI_FILE_ERR_NOT_FOUND);
  EXPECT_STREQ(value, "");  // emptied when the file is empty
}

// One reading shared by the lookups of one step: the later lookups answer from the text the first
// one read, and nothing of it outlives the step. A reading that failed is not shared.
TEST_F(IniReaderTest, LookupsOfOneStepShareOneReading) {
  char value[16];
  {
    KvlIniReadOnce once(kIni);
    EXPECT_EQ(KVL_GetIniFileValue(kIni, "A", "K", value), INI_FILE_ERR_NOT_FOUND);  // no file yet
    write_file(kIni, "[A]\nK=1\nL=2\n");
    EXPECT_EQ(KVL_GetIniFileValue(kIni, "A", "K", value), 0);
    EXPECT_STREQ(value, "1");
    write_file(kIni, "[A]\nK=3\nL=4\n");
    EXPECT_EQ(KVL_GetIniFileValue(kIni, "A", "L", value), 0);
    EXPECT_STREQ(value, "2");  // the reading of this step
    EXPECT_EQ(KVL_GetIniFileValue(kIni, "B", "L", value), INI_FILE_ERR_SESSION_NOT_FOUND);
    write_file("other.ini", "[A]\nK=9\n");
    EXPECT_EQ(KVL_GetIniFileValue("other.ini", "A", "K", value), 0);  // another file reads on its own
    EXPECT_STREQ(value, "9");
  }
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "A", "L", value), 0);
  EXPECT_STREQ(value, "4");  // the next step reads the file as it is now
}

// Reads through the platform's text mode: a file written in text mode reads back the same.
TEST_F(IniReaderTest, TextModeFileOfThisPlatform) {
  write_file(kIni, text_mode("[LOG]\nLogFilePath=Log\nLogMode=5\n"));
  char value[16];
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "LOG", "LogFilePath", value), 0);
  EXPECT_STREQ(value, "Log");
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "LOG", "LogMode", value), 0);
  EXPECT_STREQ(value, "5");
}

TEST_F(IniReaderTest, TraceLines) {
  ScopedHooks hooks(fake_time_hooks());
  ASSERT_TRUE(plat_mkdir("Log"));
  enable_logging('1');
  write_file(kIni, "[A]\nK=1\n");
  char value[16] = {};
  // A key whose absence is normal for its caller, read quietly: no record.
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "A", "FixarPorta", value, KVL_QUIET_MISSING_ITEM), INI_FILE_ERR_ITEM_NOT_FOUND);
  const std::string logName = join("Log", "20210315_SAT_api.log");
  EXPECT_FALSE(file_exists(logName));

  EXPECT_EQ(KVL_GetIniFileValue(kIni, "A", "Other", value), INI_FILE_ERR_ITEM_NOT_FOUND);
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "B", "K", value), INI_FILE_ERR_SESSION_NOT_FOUND);
  EXPECT_EQ(KVL_GetIniFileValue("gone.ini", "A", "K", value), INI_FILE_ERR_NOT_FOUND);
  EXPECT_EQ(KVL_GetIniFileValue(kIni, "A", "K", value), 0);  // a good read writes nothing
  const std::string log = mask_line_numbers(read_file(logName));
  const char* expected[] = {
      "[22:30:05.120]ERR [0000] KVL_GetIniFileValue rc[-00305]ER:INI_FILE_ERR_ITEM_NOT_FOUND KVL_GetIniFileValue "
      "Fail\n\t pIniFileName[r.ini] \n\t pSession[A] \n\t        pItem[Other]ITEM NOT FOUND!!\n",
      "[22:30:05.120]ERR [0000] KVL_GetIniFileValue rc[-00304]ER:INI_FILE_ERR_SESSION_NOT_FOUND Fail\n\t "
      "pIniFileName[r.ini] \n\t     pSession[B] \n\t        pItem[K] \n\t    pRetValue[]\n",
      "[22:30:05.120]ERR [0000] KVL_GetIniFileValue rc[-00301]ER:INI_FILE_ERR_NOT_FOUND \n\t pIniFileName[gone.ini] "
      "\n\t     pSession[A] \n\t        pItem[K] \n\t    pRetValue[]\n",
  };
  std::string all;
  for (const char* e : expected) all += e;
  // The missing file is also reported by the existence check, at warning level: not in error mode.
  EXPECT_EQ(log, text_mode(all));
}

}  // namespace
