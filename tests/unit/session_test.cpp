// SPDX-License-Identifier: MIT
// The command session: the road through the named lock, the port choice, sending and receiving,
// each failure's text and result, and the lock's release on every path.
#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "link/serial_port.h"
#include "api/session.h"
#include "state/state.h"
#include "kvl_utils/ini_reader.h"
#include "spine_fixture.h"

using namespace spine_test;
using tolvex_test::write_file;

namespace {

const char* const kCommand =
    "\x02"
    "ConsultarSAT|000001\x03";

class Session : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    tolvex_test::enable_logging('5');
  }
  // Runs one session on `command` in the shared buffer; the buffer's text is left in `text_`.
  int run(const char* command = kCommand, int timeout = 10) {
    std::snprintf(gl_sSatPkt, sizeof gl_sSatPkt, "%s", command);
    int rc = Communicate(gl_sSatPkt, timeout);
    text_ = gl_sSatPkt;
    return rc;
  }
  void emulator(const char* port_line) {
    gl_tSat.bSatEmulatorEnabled = 1;
    write_file("SAT.ini",
               port_line ? ini_with({{"SerialPortWindows=", port_line}}) : ini_with({{"SerialPortWindows=", ""}}));
  }
  // The session left the lock free: another handle takes it (within a wait that covers another
  // test program holding it for a moment).
  static bool lock_is_free() {
    PlatHandle h = plat_lock_create(SAT_SESSION_MUTEX_NAME);
    if (!h) return false;
    uint32_t r = plat_lock_wait(h, 5000);
    plat_lock_release(h);
    plat_lock_close(h);
    return r == PLAT_WAIT_OBJECT_0 || r == PLAT_WAIT_ABANDONED;
  }
  bool text_is(const char* pattern) const { return std::regex_match(text_, std::regex(pattern)); }
  std::string text_;
};

TEST_F(Session, NoDeviceAndNoEmulator) {
  EXPECT_EQ(run(), -1000);
  EXPECT_TRUE(text_is(R"(SAT Erro\[-01000\]Win SAT Nao encontrado!!! L\[\d{4}\] F\[Communicate\] )")) << text_;
  EXPECT_TRUE(g_sat.opened.empty());
  EXPECT_TRUE(lock_is_free());
  std::string t = trace();
  EXPECT_NE(t.find("Win: ER:NO_SAT_DEVICE_FOUND and NO_EMULATOR_DEV_SET\n"), std::string::npos) << t;
  EXPECT_NE(t.find("STEP-01.2[PASS]"), std::string::npos);
  EXPECT_NE(t.find("STEP-06.0[PASS] rc[-01000]ReleaseMutex"), std::string::npos);
  // The invalid handle with all its bits: 8 hex digits in a 32-bit build, 16 in a 64-bit one.
  std::string invalid(sizeof(void*) * 2, 'F');
  EXPECT_NE(t.find("STEP-07.0[FAIL] rc[-01000] hC[" + invalid +
                   "h]\n\t strPortName[]\n\t (sizeof(char) * "
                   "GL_DEF_MAX_SAT_PKT_SIZE)=[10485760]\n\t  LibVersion[23-JUL-2020] BuildDate[" +
                   std::string(TOLVEX_BUILD_STAMP) + "]\n"),
            std::string::npos)
      << t;
}

struct PortCase {
  const char* port_line;  // SAT_EMULATOR line, or null for none
  int result;
  const char* text;
};

TEST_F(Session, EmulatorPortChoices) {
  const PortCase cases[] = {
      {nullptr, INI_FILE_ERR_ITEM_NOT_FOUND,
       R"(SAT Erro\[-00305\]Win SAT Nao encontrado!!! L\[\d{4}\] F\[Communicate\] )"},
      {"SerialPortWindows=", -1000, R"(SAT Erro\[-01000\]Win SAT Nao encontrado!!! .*)"},
      {"SerialPortWindows=CNCA0", -2002,
       R"(SAT Erro\[-02002\]Win Erro de Comunicacao com SAT L\[\d{4}\] F\[Communicate\] )"},
      {"SerialPortWindows=COM0", -2003, R"(SAT Erro\[-02003\]Win Erro de Comunicacao com SAT .*)"},
      {"SerialPortWindows=COMx", -2003, R"(SAT Erro\[-02003\]Win Erro de Comunicacao com SAT .*)"},
  };
  for (const PortCase& c : cases) {
    emulator(c.port_line);
    EXPECT_EQ(run(), c.result) << (c.port_line ? c.port_line : "no key");
    EXPECT_TRUE(text_is(c.text)) << text_;
    EXPECT_TRUE(g_sat.opened.empty());  // no open tried
    EXPECT_TRUE(lock_is_free());
  }
  EXPECT_NE(trace().find("Lnx:WR Port[00009:\\\\?\\CNCA0]IKVL:USING_SAT_EMULATOR!!"), std::string::npos);
}

TEST_F(Session, EmulatorPortExchange) {
  emulator("SerialPortWindows=COM7");
  g_sat.answer = "000001|08000|SAT em operacao||";
  EXPECT_GE(run(), 0);
  EXPECT_EQ(text_, "000001|08000|SAT em operacao||");
  ASSERT_EQ(g_sat.opened.size(), 1u);
  EXPECT_EQ(g_sat.opened[0], "\\\\?\\COM7");
  EXPECT_EQ(last_command(), "ConsultarSAT|000001");
  EXPECT_FALSE(plat_handle_valid(gl_hComm));
  EXPECT_TRUE(lock_is_free());
  std::string t = trace();
  EXPECT_NE(t.find("WRN [0"), std::string::npos);
  EXPECT_NE(t.find("STEP-02.2[PASS]"), std::string::npos);
  EXPECT_NE(t.find("STEP-03.0[PASS]"), std::string::npos);
  EXPECT_NE(t.find("STEP-07.0[PASS]"), std::string::npos);

  // No answer: the receive text; the port is closed all the same and opened afresh next time.
  g_sat.answer.clear();
  EXPECT_LT(run(), 0);
  EXPECT_TRUE(text_is(R"(SAT Erro\[-\d{5}\]Win Falha ao receber resposta do  SAT L\[\d{4}\] F\[Communicate\] )"))
      << text_;
  EXPECT_FALSE(plat_handle_valid(gl_hComm));
  EXPECT_EQ(g_sat.opened.size(), 2u);
  EXPECT_NE(trace().find("STEP-04.0[FAIL]"), std::string::npos);
}

namespace refuse {
bool write(PlatHandle, const void*, uint32_t, uint32_t* done) {
  *done = 0;
  return false;
}
}  // namespace refuse

TEST_F(Session, SendFailureNamesThePortButCom1) {
  hooks_.serial_write = refuse::write;
  emulator("SerialPortWindows=COM7");
  EXPECT_LT(run(), 0);
  EXPECT_TRUE(
      text_is(R"(SAT Erro\[-\d{5}\]Win Falha ao enviar Comando ao SAT\[\\\\\?\\COM7\] L\[\d{4}\] F\[Communicate\] )"))
      << text_;
  emulator("SerialPortWindows=COM1");
  EXPECT_LT(run(), 0);
  EXPECT_TRUE(text_is(R"(SAT Erro\[-\d{5}\]Win SAT Nao Encontrado L\[\d{4}\] F\[Communicate\] )")) << text_;
  EXPECT_NE(trace().find("STEP-03.1[FAIL]"), std::string::npos);
  EXPECT_FALSE(plat_handle_valid(gl_hComm));
}

uint32_t short_wait(uint32_t) { return 50; }

// Takes the session's lock on another thread and keeps it until told; `abandon` ends the holder
// without releasing (a holder that died).
class Holder {
 public:
  explicit Holder(bool abandon) {
    thread_ = std::thread([this, abandon] {
      PlatHandle h = plat_lock_create(SAT_SESSION_MUTEX_NAME);
      held_ = h && plat_lock_wait(h, 5000) != PLAT_WAIT_TIMEOUT;
      ready_ = true;
      if (abandon) {
#if !defined(_WIN32)
        plat_lock_close(h);  // what the kernel does for a process that died
#endif
        return;
      }
      while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      plat_lock_release(h);
      plat_lock_close(h);
    });
    while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Holder() { end(); }
  void end() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool held() const { return held_; }

 private:
  std::thread thread_;
  std::atomic<bool> ready_{false}, stop_{false}, held_{false};
};

TEST_F(Session, BusyLockGivesUpWithoutTouchingThePort) {
  hooks_.lock_wait_ms = short_wait;
  emulator("SerialPortWindows=COM7");
  Holder holder(false);
  ASSERT_TRUE(holder.held());
  EXPECT_EQ(run(), -1002);
  EXPECT_TRUE(text_is(R"(SAT Erro\[-01002\]Win Falha ao Durante Lock do SAT L\[\d{4}\] F\[Communicate\] )")) << text_;
  EXPECT_TRUE(g_sat.opened.empty());
  std::string t = trace();
  EXPECT_NE(t.find("STEP-01.2[FAIL] dwWaitResult[258]WAIT_TIMEOUT <Erro 98*, estou ocupado.>\n"), std::string::npos);
  EXPECT_NE(t.find("STEP-06.0[PASS] rc[-01002]ReleaseMutex"), std::string::npos);
  holder.end();
  EXPECT_TRUE(lock_is_free());
}

const char* unusable_lock_name(const char*) {
#if defined(_WIN32)
  return "no such namespace\\tolvex lock";
#else
  return "no such folder/tolvex lock";
#endif
}

TEST_F(Session, LockThatCannotBeCreatedTracesItsOwnError) {
  hooks_.lock_name = unusable_lock_name;
  ASSERT_EQ(plat_lock_create(SAT_SESSION_MUTEX_NAME), nullptr);
  const uint32_t error = plat_last_error();  // what the failed creation leaves
  ASSERT_NE(error, 0u);
  EXPECT_EQ(run(), -1001);
  EXPECT_TRUE(text_is(R"(SAT Erro\[-01001\]Win Falha ao Durante Lock do SAT L\[\d{4}\] F\[Communicate\] )")) << text_;
  std::string t = trace();
  EXPECT_NE(t.find("STEP-01.1[FAIL] CreateMutex >> sharedMemoryMutex[00000000h]=NULL pcPos[00000000h]\n"),
            std::string::npos)
      << t;
  // The error of the failed creation, not one left by writing the trace record in between.
  EXPECT_NE(t.find("[printGetLastError]Win: [" + std::to_string(error) + "]\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("STEP-06.0"), std::string::npos);
  EXPECT_TRUE(g_sat.opened.empty());
}

TEST_F(Session, LockOfAHolderThatDiedIsTaken) {
  {
    Holder holder(true);
    ASSERT_TRUE(holder.held());
  }
  EXPECT_EQ(run(), -1000);  // past the lock, to the missing device
}

}  // namespace
