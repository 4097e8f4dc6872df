// SPDX-License-Identifier: MIT
// tolvex-cli ports: the serial ports the library sees, the one it would choose for the SAT and
// why, and what to check when it finds none ("SAT Nao encontrado!!!").
#include <cstdio>
#include <cstring>
#include <string>

#include "answer_view.h"
#include "api/tool_interface.h"
#include "platform/platform.h"
#include "port_probe.h"
#include "subcommands.h"

#if !defined(_WIN32)
#include <cstdlib>
#endif

namespace {

void print_usage() {
  std::printf(
      "uso: tolvex-cli ports\n"
      "Lista as portas seriais como a biblioteca as vê e diz qual delas usaria para o SAT.\n"
      "Rode na pasta do programa de caixa (onde fica o SAT.ini dele).\n");
}

void print_where() {
#if !defined(_WIN32)
  const char* sysfs = std::getenv("SYSFS_PATH");
  std::printf("Dispositivos seriais USB de %s/class/tty, links comN de %s (TOLVEX_COM_DIR)\n",
              (sysfs && *sysfs) ? sysfs : "/sys", plat_com_dir());
#else
  std::printf("Portas da classe \"Portas (COM e LPT)\" do gerenciador de dispositivos\n");
#endif
}

// `text` padded with spaces to `width` columns on a terminal, on the left (right-aligned) or on the
// right: a UTF-8 character takes one column however many bytes it has ("Número" is 6 columns).
std::string padded(const std::string& text, size_t width, bool right_aligned) {
  size_t columns = 0;
  for (unsigned char c : text) columns += (c & 0xC0) != 0x80;
  const std::string pad(columns < width ? width - columns : 0, ' ');
  return right_aligned ? pad + text : text + pad;
}

// Lists the ports and runs the library's own walk over them; returns how many were listed.
int list_ports(char* found, size_t size, std::string* mark_of_found) {
  SerialPortEntry* list = nullptr;
  GetSerialPortInfo(&list);
  int count = 0;
  std::printf("\n%s  %s %s\n", padded("Número", 7, true).c_str(), padded("Nome", 8, false).c_str(), "Nome amigável");
  for (const SerialPortEntry* e = list; e; e = e->Next, ++count) {
    const char* mark = InspectSerialPort(e, found, size);
    if (mark) *mark_of_found = mark;
    std::printf("%7d  %-8s %s\n", e->Number, e->Name, e->Friendly);
    const std::string device = cli_port_device(e->Name);
    if (!device.empty()) std::printf("%7s  %-8s dispositivo %s\n", "", "", device.c_str());
    if (mark) std::printf("%7s  %-8s ^ SAT: o nome amigável contém \"%s\"\n", "", "", mark);
  }
  FreeSerialPortInfo(list);
  if (count == 0) std::printf("%7s  (nenhuma porta serial presente)\n", "");
  return count;
}

void print_fixed(int fixed_result, const char* fixed) {
  PlatStat st;
  const bool ini = plat_stat(SAT_INI_FILE_NAME, &st);
  if (!ini) std::printf("SAT.ini: não está nesta pasta (a biblioteca grava os padrões nela na primeira chamada)\n");
  if (fixed_result == 0 && fixed[0] == '\0')
    std::printf("FixarPorta ([SERIAL_PORT_CONFIG]): não definida, ou inutilizável\n");
  else if (fixed_result == 1)
    std::printf("FixarPorta ([SERIAL_PORT_CONFIG]): vazia (não usada)\n");
  else if (fixed_result <= 2)
    std::printf("FixarPorta ([SERIAL_PORT_CONFIG]): \"%s\", curta demais para ser uma porta (não usada)\n", fixed);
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
  if (device.find(" (ausente)") == std::string::npos) return 0;
  std::printf("Mas %s não existe: %s: os comandos vão falhar.\n", port, device.c_str());
  return 1;
}

// A test open of the emulator's port: 0 when it can serve, 1 when it does not exist or open.
int report_open(const std::string& port) {
  const PortProbe p = probe_port(port);
  switch (p.state) {
    case PortState::Opens:
      return 0;
    case PortState::Held:
      std::printf("%s está em uso por %s agora: os comandos esperam por ela (ou falham) até ficar livre.\n",
                  port.c_str(), p.holder.empty() ? "outro processo" : p.holder.c_str());
      return 0;
    case PortState::Missing:
      std::printf("Mas %s não existe%s%s: os comandos vão falhar.\n", port.c_str(), p.device.empty() ? "" : ": ",
                  p.device.c_str());
      return 1;
    case PortState::Fails:
      break;
  }
  std::printf("Mas %s não abre (erro %u): os comandos vão falhar.\n", port.c_str(), static_cast<unsigned>(p.error));
  return 1;
}

int report_choice(SatPortOutcome outcome, const char* chosen, const std::string& mark, const char* fixed) {
  std::printf("\n");
  switch (outcome) {
    case SAT_PORT_FOUND:
      std::printf("Escolhida: %s, porque o nome amigável contém \"%s\".\n", chosen, mark.c_str());
      return report_link(chosen);
    case SAT_PORT_FIXED_MATCH:
      std::printf("Escolhida: %s, achada pelo nome amigável (\"%s\"); FixarPorta indica a mesma porta.\n", chosen,
                  mark.c_str());
      return report_link(chosen);
    case SAT_PORT_FIXED_MOVED:
      std::printf(
          "Escolhida: %s, porque FixarPorta move o SAT para ela. O SAT foi achado em outra porta pelo\n"
          "nome amigável (\"%s\"): se os comandos falharem, tire FixarPorta do SAT.ini.\n",
          chosen, mark.c_str());
      return report_link(chosen);
    case SAT_PORT_NONE:
    case SAT_PORT_FIXED_UNUSED:
      break;
  }
  if (outcome == SAT_PORT_FIXED_UNUSED)
    std::printf("FixarPorta=%s não é usada sozinha: ela só move um SAT que foi achado pelo nome.\n", fixed);
  bool emulator = false;
  const std::string emu = cli_emulator_port(&emulator);
  if (emulator && !emu.empty()) {
    const bool com = emu.find("COM") != std::string::npos;
    std::printf(
        "Nenhum SAT achado pelo nome amigável. O emulador está ligado ([SAT_EMULATOR] Enable=1), então\n"
        "os comandos usam \\\\?\\%s (SerialPortWindows)%s.\n",
        emu.c_str(), com ? "" : ", que não é uma porta COM: eles vão falhar");
    return com ? report_open(emu.substr(emu.find("COM"))) : 1;
  }
  std::printf("Escolhida: nenhuma. Os comandos respondem \"SAT Nao encontrado!!!\".\n");
  std::printf(
      "Confira:\n"
      "  - o SAT está ligado e o cabo USB conectado (tente outro cabo e outra entrada USB);\n"
      "  - uma porta acima mostra \"TOLVEX\" ou \"KRV-D40\" no nome amigável (em maiúsculas);\n");
#if !defined(_WIN32)
  std::printf(
      "  - a regra udev packaging/udev/99-tolvex.rules está instalada em /etc/udev/rules.d (depois\n"
      "    \"udevadm control --reload\" e reconecte), o que dá ao SAT o link %s/com9;\n"
      "  - TOLVEX_COM_DIR, quando definida, indica a pasta dos links comN;\n"
      "  - o usuário pode abrir o dispositivo (grupo dialout);\n",
      plat_com_dir());
#else
  std::printf("  - o gerenciador de dispositivos lista o SAT em \"Portas (COM e LPT)\" com o driver instalado;\n");
#endif
  std::printf("  - para usar um emulador: [SAT_EMULATOR] Enable=1 e SerialPortWindows=COMn no SAT.ini%s.\n",
              emulator ? " (Enable é 1, mas SerialPortWindows falta ou está vazia)" : "");
  return 1;
}

}  // namespace

// The device a COM name opens on this platform ("" on Windows, where the name is the device).
std::string cli_port_device(const char* name) {
#if !defined(_WIN32)
  char path[1024];
  if (!plat_com_device(name, path, sizeof path)) return "(sem dispositivo)";
  std::string device = path;
  char* target = realpath(path, nullptr);
  if (!target) return device + " (ausente)";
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
    *exit_status = help ? 0 : CLI_EXIT_USAGE;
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
