// SPDX-License-Identifier: MIT
// tolvex-cli ports from outside, in both builds: what support staff see. Natively over a copied
// (here: built) sysfs tree with a SAT on USB; under Wine, whose device set is empty, the
// nothing-found path.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "serial_emulator.h"

namespace tolvex_it {
namespace {

void mkdirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

class Ports : public Scenario {
 protected:
  std::vector<std::string> ports_argv() const {
    if (is_wine()) return {"wine", win32_bin() + "/tolvex-cli.exe", "ports"};
    return {native_bin() + "/tolvex-cli", "ports"};
  }
  // A USB CDC-ACM device with its strings, seen by the kernel as ttyACM0.
  void add_usb_sat(const std::string& sys, const char* product) {
    const std::string usb = sys + "/devices/pci0000:00/0000:00:14.0/usb1/1-1";
    mkdirs(usb + "/1-1:1.0/tty/ttyACM0");
    write("sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/idVendor", "1d6b\n");
    write("sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/manufacturer", "ACME Fiscal\n");
    write("sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/product", std::string(product) + "\n");
    ASSERT_EQ(::symlink((usb + "/1-1:1.0").c_str(), (usb + "/1-1:1.0/tty/ttyACM0/device").c_str()), 0);
    mkdirs(sys + "/class/tty");
    ASSERT_EQ(::symlink("../../devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/tty/ttyACM0",
                        (sys + "/class/tty/ttyACM0").c_str()),
              0);
  }
};

TEST_F(Ports, SatOnUsbIsChosenByItsFriendlyName) {
  if (is_wine()) GTEST_SKIP() << "Wine lists no Plug and Play serial devices";
  add_usb_sat(path("sys"), "TOLVEX SAT-CF-e");
  mkdirs(path("com"));
  set_env("SYSFS_PATH", path("sys"));
  set_env("TOLVEX_COM_DIR", path("com"));
  RunResult r = run(ports_argv());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("COM100"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ACME Fiscal TOLVEX SAT-CF-e (COM100)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Escolhida: COM100, porque o nome amigável contém \"TOLVEX\"."), std::string::npos) << r.out;
  // The header's columns stand over the row's on a terminal, where "Número" takes 6 columns and 7 bytes.
  const auto column_of = [&](const std::string& part) {
    const size_t at = r.out.find(part);
    if (at == std::string::npos) return std::string::npos;
    size_t columns = 0;
    for (size_t i = r.out.rfind('\n', at) + 1; i < at; ++i) columns += (r.out[i] & 0xC0) != 0x80;
    return columns;
  };
  EXPECT_NE(r.out.find("\n Número  Nome     Nome amigável\n"), std::string::npos) << r.out;
  EXPECT_EQ(column_of("Número") + 6, column_of("100  COM100") + 3) << r.out;
  EXPECT_EQ(column_of("Nome amigável"), column_of("ACME Fiscal")) << r.out;
}

TEST_F(Ports, NothingFoundSaysWhatToCheck) {
  if (!is_wine()) {  // natively: an empty tree and an empty ports folder
    mkdirs(path("sys/class/tty"));
    mkdirs(path("com"));
    set_env("SYSFS_PATH", path("sys"));
    set_env("TOLVEX_COM_DIR", path("com"));
  }
  RunResult r = run(ports_argv());
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  r.out.erase(std::remove(r.out.begin(), r.out.end(), '\r'), r.out.end());
  EXPECT_NE(r.out.find("Escolhida: nenhuma. Os comandos respondem \"SAT Nao encontrado!!!\"."), std::string::npos)
      << r.out;
  // The library itself finds nothing either: the no-device answer, not a crash.
  RunResult c = cli({"ConsultarSAT", "1"});
  EXPECT_EQ(c.exit_code, 0) << c.err;
  EXPECT_NE(c.out.find("SAT Erro[-01000]Win SAT Nao encontrado!!!"), std::string::npos) << c.out;
}

// The emulator port is tried: a link that leads nowhere is said, and the exit status tells.
TEST_F(Ports, EmulatorPortWhoseLinkDanglesIsNotUsable) {
  if (!is_wine()) {
    mkdirs(path("sys/class/tty"));
    set_env("SYSFS_PATH", path("sys"));
  }
  write("SAT.ini", serial_ini());
  link_com(7, path("sumiu"));
  RunResult r = run(ports_argv());
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  r.out.erase(std::remove(r.out.begin(), r.out.end(), '\r'), r.out.end());
  EXPECT_NE(r.out.find("usam \\\\?\\COM7 (SerialPortWindows).\nMas COM7 não"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tolvex_it
