// tolvex-cli ports: the serial ports the library sees, the one it would choose for the SAT and
// why, and what to check when it finds none ("SAT Nao encontrado!!!").
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "config/sat_ini.h"
#include "discovery/port_discovery.h"
#include "platform/platform.h"
#include "port_probe.h"
#include "subcommands.h"

#if !defined(_WIN32)
#include <cstdlib>
#endif

namespace {

void print_usage() {
  std::printf(
      "usage: tolvex-cli ports\n"
      "Lists the serial ports as the library sees them and tells which one it would use for the SAT.\n"
      "Run it in the folder of the point-of-sale program (where its SAT.ini is).\n");
}

void print_where() {
#if !defined(_WIN32)
  const char* sysfs = std::getenv("SYSFS_PATH");
  std::printf("USB serial devices from %s/class/tty, links comN from %s (TOLVEX_COM_DIR)\n",
              (sysfs && *sysfs) ? sysfs : "/sys", plat_com_dir());
#else
  std::printf("Ports from the device manager's class \"Ports (COM & LPT)\"\n");
#endif
}

// Lists the ports and runs the library's own walk over them; returns how many were listed.
int list_ports(char* found, size_t size, std::string* mark_of_found) {
  SerialPortEntry* list = nullptr;
  GetSerialPortInfo(&list);
  int count = 0;
  std::printf("\n%7s  %-8s %s\n", "Number", "Name", "Friendly name");
  for (const SerialPortEntry* e = list; e; e = e->Next, ++count) {
    const char* mark = InspectSerialPort(e, found, size);
    if (mark) *mark_of_found = mark;
    std::printf("%7d  %-8s %s\n", e->Number, e->Name, e->Friendly);
    const std::string device = cli_port_device(e->Name);
    if (!device.empty()) std::printf("%7s  %-8s device %s\n", "", "", device.c_str());
    if (mark) std::printf("%7s  %-8s ^ SAT: the friendly name contains \"%s\"\n", "", "", mark);
  }
  FreeSerialPortInfo(list);
  if (count == 0) std::printf("%7s  (no serial port present)\n", "");
  return count;
}

void print_fixed(int fixed_result, const char* fixed) {
  PlatStat st;
  const bool ini = plat_stat(SAT_INI_FILE_NAME, &st);
  if (!ini) std::printf("SAT.ini: not in this folder (the library writes its defaults there at the first call)\n");
  if (fixed_result == 0 && fixed[0] == '\0')
    std::printf("FixarPorta ([SERIAL_PORT_CONFIG]): not set, or not usable\n");
  else if (fixed_result == 1)
    std::printf("FixarPorta ([SERIAL_PORT_CONFIG]): empty (not used)\n");
  else if (fixed_result <= 2)
    std::printf("FixarPorta ([SERIAL_PORT_CONFIG]): \"%s\", too short to be a port (not used)\n", fixed);
  else
    std::printf("FixarPorta ([SERIAL_PORT_CONFIG]): %s\n", fixed);
}

}  // namespace

// The emulator port the session falls back to when no SAT is found: "" when it is off or unset.

std::string cli_emulator_port(bool* enabled) {
  char enable[32] = "";
  char port[SAT_EMULATOR_PORT_SIZE];
  *enabled = SAT_IniValue("SAT_EMULATOR", "Enable", enable) == 0 && enable[0] == '1';
  if (!*enabled || SAT_ReadEmulatorPort(port) != 0) return "";
  return port;
}

namespace {

// A dangling link of a port found by its friendly name: 1 when its link leads nowhere.
int report_link(const char* port) {
  const std::string device = cli_port_device(port);
#if !defined(_WIN32)
  if (device.compare(0, std::strlen(plat_com_dir()), plat_com_dir()) != 0) return 0;  // no link of ours
#endif
  if (device.find("(missing)") == std::string::npos) return 0;
  std::printf("But %s does not exist: %s: commands will fail.\n", port, device.c_str());
  return 1;
}

// A test open of the emulator's port: 0 when it can serve, 1 when it does not exist or open.
int report_open(const std::string& port) {
  const PortProbe p = probe_port(port);
  switch (p.state) {
    case PortState::Opens:
      return 0;
    case PortState::Held:
      std::printf("%s is in use by %s right now: commands wait for it (or fail) until it is free.\n", port.c_str(),
                  p.holder.empty() ? "another process" : p.holder.c_str());
      return 0;
    case PortState::Missing:
      std::printf("But %s does not exist%s%s: commands will fail.\n", port.c_str(), p.device.empty() ? "" : ": ",
                  p.device.c_str());
      return 1;
    case PortState::Fails:
      break;
  }
  std::printf("But %s does not open (error %u): commands will fail.\n", port.c_str(), static_cast<unsigned>(p.error));
  return 1;
}

int report_choice(SatPortOutcome outcome, const char* chosen, const std::string& mark, const char* fixed) {
  std::printf("\n");
  switch (outcome) {
    case SAT_PORT_FOUND:
      std::printf("Chosen: %s, because its friendly name contains \"%s\".\n", chosen, mark.c_str());
      return report_link(chosen);
    case SAT_PORT_FIXED_MATCH:
      std::printf("Chosen: %s, found by its friendly name (\"%s\"); FixarPorta names the same port.\n", chosen,
                  mark.c_str());
      return report_link(chosen);
    case SAT_PORT_FIXED_MOVED:
      std::printf(
          "Chosen: %s, because FixarPorta moves the SAT there. The SAT was found on another port by its\n"
          "friendly name (\"%s\"): if commands fail, remove FixarPorta from SAT.ini.\n",
          chosen, mark.c_str());
      return report_link(chosen);
    case SAT_PORT_NONE:
    case SAT_PORT_FIXED_UNUSED:
      break;
  }
  if (outcome == SAT_PORT_FIXED_UNUSED)
    std::printf("FixarPorta=%s is not used on its own: it only moves a SAT that was found by its name.\n", fixed);
  bool emulator = false;
  const std::string emu = cli_emulator_port(&emulator);
  if (emulator && !emu.empty()) {
    const bool com = emu.find("COM") != std::string::npos;
    std::printf(
        "No SAT found by its friendly name. The emulator is on ([SAT_EMULATOR] Enable=1), so commands\n"
        "use \\\\?\\%s (SerialPortWindows)%s.\n",
        emu.c_str(), com ? "" : ", which names no COM port: they will fail");
    return com ? report_open(emu.substr(emu.find("COM"))) : 1;
  }
  std::printf("Chosen: none. Commands answer \"SAT Nao encontrado!!!\".\n");
  std::printf(
      "Check:\n"
      "  - the SAT is powered on and its USB cable is plugged in (try another cable and USB socket);\n"
      "  - a port above shows \"TOLVEX\" or \"KRV-D40\" in its friendly name (upper case);\n");
#if !defined(_WIN32)
  std::printf(
      "  - the udev rule packaging/udev/99-tolvex.rules is installed in /etc/udev/rules.d (then\n"
      "    \"udevadm control --reload\" and replug), which links the SAT as %s/com9;\n"
      "  - TOLVEX_COM_DIR, when set, names the folder of the comN links;\n"
      "  - the user may open the device (group dialout);\n",
      plat_com_dir());
#else
  std::printf("  - the device manager lists the SAT under \"Ports (COM & LPT)\" with its driver installed;\n");
#endif
  std::printf("  - to use an emulator instead: [SAT_EMULATOR] Enable=1 and SerialPortWindows=COMn in SAT.ini%s.\n",
              emulator ? " (Enable is 1 but SerialPortWindows is missing or empty)" : "");
  return 1;
}

}  // namespace

// The device a COM name opens on this platform ("" on Windows, where the name is the device).
std::string cli_port_device(const char* name) {
#if !defined(_WIN32)
  char path[1024];
  if (!plat_com_device(name, path, sizeof path)) return "(no device)";
  std::string device = path;
  char* target = realpath(path, nullptr);
  if (!target) return device + " (missing)";
  if (device != target) device += std::string(" -> ") + target;
  std::free(target);
  return device;
#else
  (void)name;
  return "";
#endif
}

bool cli_ports_subcommand(const char* name, int argc, char** argv, int* exit_status) {
  if (!name || std::strcmp(name, "ports") != 0) return false;
  if (argc > 0) {
    const bool help = std::strcmp(argv[0], "-h") == 0 || std::strcmp(argv[0], "--help") == 0;
    print_usage();
    *exit_status = help ? 0 : 2;
    return true;
  }
  print_where();
  char chosen[SAT_PORT_NAME_SIZE] = "";
  std::string mark;
  list_ports(chosen, sizeof chosen, &mark);
  char fixed[SAT_FIXED_PORT_AREA_SIZE];
  int fixed_result = 0;
  const SatPortOutcome outcome = ApplyFixedSerialPort(chosen, sizeof chosen, fixed, sizeof fixed, &fixed_result);
  std::printf("\n");
  print_fixed(fixed_result, fixed);
  *exit_status = report_choice(outcome, chosen, mark, fixed);
  std::fflush(stdout);
  return true;
}
