// SPDX-License-Identifier: MIT
// POSIX serial port list: the comN links of the ports folder and the USB serial devices of
// /sys/class/tty, each with a COM name and a friendly name in the form Windows shows.
//
// Numbering: a link comN in the ports folder (plat_com_dir()) is COMn. A USB serial device
// without a link is numbered by its kernel name: ttyACMk is COM(100+k), ttyUSBk is COM(200+k)
// (k below 100). A USB device that a link points to is listed once, under the link's number.
// The list is in COM number order. sysfs is read under $SYSFS_PATH when set, else under /sys.
#include "platform/hooked.h"
#include "platform/posix/posix_util.h"

#include <dirent.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct PosixPort {
  int number;            // n of COMn
  std::string name;      // "COMn"
  std::string friendly;  // e.g. "ACME TOLVEX SAT (COM100)"
  std::string device;    // the path to open: the link, or /dev/ttyACMk
};

struct PortSet {
  std::vector<PosixPort> ports;
};

// A USB serial tty of sysfs.
struct UsbTty {
  std::string kernel;  // "ttyACM0"
  int number;          // its COM number without a link
  std::string label;   // "Manufacturer Product", or the generic name
};

std::string sysfs_root() {
  const char* root = std::getenv("SYSFS_PATH");
  std::string r = (root && *root) ? root : "/sys";
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

// The digits of `text` as a number; -1 unless `text` is 1 to 6 digits.
int parse_digits(const char* text) {
  size_t n = std::strlen(text);
  if (n == 0 || n > 6) return -1;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

// COM number of a USB serial tty name without a link, or -1 for any other tty.
int usb_tty_number(const std::string& kernel) {
  static const struct {
    const char* prefix;
    int base;
  } kinds[] = {{"ttyACM", 100}, {"ttyUSB", 200}};
  for (const auto& kind : kinds) {
    size_t plen = std::strlen(kind.prefix);
    if (kernel.compare(0, plen, kind.prefix) != 0) continue;
    int k = parse_digits(kernel.c_str() + plen);
    return (k >= 0 && k < 100) ? kind.base + k : -1;
  }
  return -1;
}

// A sysfs attribute's text (at most 256 bytes): line end and trailing blanks dropped, control
// characters made blanks. Empty when the file is missing.
std::string read_attr(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  char buf[256];
  in.read(buf, sizeof buf);
  std::string s(buf, static_cast<size_t>(in.gcount()));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t start = s.find_first_not_of(' ');
  return start == std::string::npos ? "" : s.substr(start);
}

bool is_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// The USB device above a tty's "device" folder: the first ancestor (at most four levels up, never
// above the sysfs root) that holds an idVendor file. Empty when the tty is not on USB.
std::string usb_device_dir(const std::string& root, const std::string& kernel) {
  std::string dir = real_path(root + "/class/tty/" + kernel + "/device");
  const std::string top = real_path(root);
  for (int level = 0; level < 4 && !dir.empty() && dir.size() > top.size(); ++level) {
    if (is_file(dir + "/idVendor")) return dir;
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0) break;
    dir.erase(slash);
  }
  return "";
}

// "Manufacturer Product" from the USB device's strings; the product alone when it already begins
// with the manufacturer; the generic "USB Serial Device" when the device has neither.
std::string usb_label(const std::string& usb_dir) {
  std::string manufacturer = read_attr(usb_dir + "/manufacturer");
  std::string product = read_attr(usb_dir + "/product");
  if (product.empty()) return manufacturer.empty() ? "USB Serial Device" : manufacturer + " USB Serial Device";
  if (manufacturer.empty() || product.compare(0, manufacturer.size(), manufacturer) == 0) return product;
  return manufacturer + " " + product;
}

std::vector<UsbTty> list_usb_ttys() {
  std::vector<UsbTty> ttys;
  const std::string root = sysfs_root();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir((root + "/class/tty").c_str()), ::closedir);
  if (!dir) return ttys;
  while (const dirent* d = ::readdir(dir.get())) {
    std::string kernel = d->d_name;
    int number = usb_tty_number(kernel);
    if (number < 0) continue;
    std::string usb_dir = usb_device_dir(root, kernel);
    if (usb_dir.empty()) continue;
    ttys.push_back({kernel, number, usb_label(usb_dir)});
  }
  return ttys;
}

std::string com_suffix(int number) { return " (COM" + std::to_string(number) + ")"; }

// The links comN of the ports folder that lead to an existing file, then the USB devices that no
// link leads to; ordered by COM number, a number taken once.
std::vector<PosixPort> list_ports() {
  std::vector<UsbTty> ttys = list_usb_ttys();
  std::vector<PosixPort> ports;
  std::vector<std::string> linked;  // kernel names of the USB devices behind links

  const std::string com_dir = plat_com_dir();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(com_dir.c_str()), ::closedir);
  while (dir) {
    const dirent* d = ::readdir(dir.get());
    if (!d) break;
    if (std::strncmp(d->d_name, "com", 3) != 0) continue;
    int number = parse_digits(d->d_name + 3);
    if (number <= 0) continue;
    std::string link = com_dir + "/" + d->d_name;
    std::string target = real_path(link);
    if (target.empty()) continue;  // a dangling link: nothing is present there
    std::string base = target.substr(target.rfind('/') + 1);
    std::string label = target;
    for (const UsbTty& t : ttys)
      if (t.kernel == base) {
        label = t.label;
        linked.push_back(base);
      }
    ports.push_back({number, "COM" + std::to_string(number), label + com_suffix(number), link});
  }
  for (const UsbTty& t : ttys) {
    if (std::find(linked.begin(), linked.end(), t.kernel) != linked.end()) continue;
    ports.push_back({t.number, "COM" + std::to_string(t.number), t.label + com_suffix(t.number), "/dev/" + t.kernel});
  }
  std::stable_sort(ports.begin(), ports.end(),
                   [](const PosixPort& a, const PosixPort& b) { return a.number < b.number; });
  ports.erase(std::unique(ports.begin(), ports.end(),
                          [](const PosixPort& a, const PosixPort& b) { return a.number == b.number; }),
              ports.end());
  return ports;
}

const PosixPort* port_at(PlatHandle set, uint32_t index) {
  if (!plat_handle_valid(set)) return nullptr;
  const PortSet* s = static_cast<const PortSet*>(set);
  return index < s->ports.size() ? &s->ports[index] : nullptr;
}

void copy_bounded(char* dst, size_t size, const std::string& src) {
  size_t n = std::min(src.size(), size - 1);
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

}  // namespace

PlatHandle plat_backend_ports_open() {
  auto set = std::make_unique<PortSet>();
  set->ports = list_ports();
  return set.release();
}
bool plat_backend_ports_device(PlatHandle set, uint32_t index) { return port_at(set, index) != nullptr; }
bool plat_backend_ports_port_name(PlatHandle set, uint32_t index, char* name, size_t size) {
  const PosixPort* p = port_at(set, index);
  if (!p) return false;
  copy_bounded(name, size, p->name);
  return true;
}
uint32_t plat_backend_ports_friendly_size(PlatHandle set, uint32_t index) {
  const PosixPort* p = port_at(set, index);
  return p ? static_cast<uint32_t>(p->friendly.size() + 1) : 0;
}
bool plat_backend_ports_friendly_read(PlatHandle set, uint32_t index, char* buf, uint32_t size) {
  const PosixPort* p = port_at(set, index);
  if (!p) return false;
  copy_bounded(buf, size, p->friendly);
  return true;
}
bool plat_backend_ports_close(PlatHandle set) {
  if (!plat_handle_valid(set)) return false;
  std::unique_ptr<PortSet> owned(static_cast<PortSet*>(set));
  return true;
}

bool plat_posix_com_device(const char* com_name, char* dev_path, size_t size) {
  if (!com_name || !dev_path || size == 0 || strncasecmp(com_name, "COM", 3) != 0) return false;
  const int number = parse_digits(com_name + 3);
  if (number <= 0) return false;
  std::string found;
  std::string link = std::string(plat_com_dir()) + "/com" + std::to_string(number);
  struct stat st;
  if (::lstat(link.c_str(), &st) == 0) {
    found = link;
  } else {
    for (const PosixPort& p : list_ports())
      if (p.number == number) found = p.device;
  }
  if (found.empty() || found.size() >= size) return false;
  copy_bounded(dev_path, size, found);
  return true;
}
