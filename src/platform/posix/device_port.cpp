// SPDX-License-Identifier: MIT
// POSIX device end: a pseudo-terminal of our own (its master side), or an existing tty.
#include "platform/device_port.h"

#include <pty.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>

struct PlatDevicePort {
  int fd = -1;       // what this end reads and writes
  int slave = -1;    // a pseudo-terminal's port side, kept open; -1 for an existing tty
  std::string name;  // the port side's path
  std::string link;  // the link made to it ("" for none)
};

namespace {
void say(char* why, size_t size, const char* what, const char* path) {
  if (!why || !size) return;
  if (path)
    std::snprintf(why, size, "%s %s: %s", what, path, std::strerror(errno));
  else
    std::snprintf(why, size, "%s: %s", what, std::strerror(errno));
}

void make_raw(int fd) {
  struct termios tio;
  if (tcgetattr(fd, &tio) != 0) return;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetspeed(&tio, B115200);
  tcsetattr(fd, TCSANOW, &tio);
}

// 1 ready, 0 timed out, -1 failed.
int wait_for(int fd, short events, int ms) {
  struct pollfd p = {fd, events, 0};
  for (;;) {
    const int rc = poll(&p, 1, ms);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return -1;
    if (rc == 0) return 0;
    if ((p.revents & (POLLERR | POLLNVAL)) || ((p.revents & POLLHUP) && !(p.revents & events))) return -1;
    return 1;
  }
}
}  // namespace

PlatDevicePort* plat_device_port_create(const char* link, char* name, size_t name_size, char* why, size_t why_size) {
  auto* p = new (std::nothrow) PlatDevicePort;
  if (!p) return nullptr;
  char pts[256] = {};
  if (openpty(&p->fd, &p->slave, pts, nullptr, nullptr) != 0) {
    say(why, why_size, "não foi possível criar o pseudoterminal", nullptr);
    delete p;
    return nullptr;
  }
  make_raw(p->slave);
  fcntl(p->fd, F_SETFL, fcntl(p->fd, F_GETFL) | O_NONBLOCK);
  fcntl(p->fd, F_SETFD, FD_CLOEXEC);
  fcntl(p->slave, F_SETFD, FD_CLOEXEC);
  p->name = pts;
  unlink(link);
  if (symlink(pts, link) != 0) {
    say(why, why_size, "não foi possível criar o link", link);
    plat_device_port_close(p);
    return nullptr;
  }
  p->link = link;
  std::snprintf(name, name_size, "%s", pts);
  return p;
}

PlatDevicePort* plat_device_port_open(const char* port, char* why, size_t why_size) {
  const int fd = open(port, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    say(why, why_size, "não foi possível abrir a porta", port);
    return nullptr;
  }
  if (!isatty(fd)) {
    if (why && why_size) std::snprintf(why, why_size, "%s não é uma porta serial", port);
    close(fd);
    return nullptr;
  }
  make_raw(fd);
  auto* p = new (std::nothrow) PlatDevicePort;
  if (!p) {
    close(fd);
    return nullptr;
  }
  p->fd = fd;
  p->name = port;
  return p;
}

long plat_device_port_read(PlatDevicePort* p, void* buf, size_t n, int ms) {
  const int rc = wait_for(p->fd, POLLIN, ms);
  if (rc <= 0) return rc;
  const ssize_t r = read(p->fd, buf, n);
  if (r > 0) return static_cast<long>(r);
  if (r < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  // A pseudo-terminal whose port side nobody holds answers EIO; ours is always held, so this is
  // a short pause. An existing tty that ends (its other side gone) is a failure.
  if (p->slave >= 0) {
    usleep(1000);
    return 0;
  }
  return -1;
}

long plat_device_port_write(PlatDevicePort* p, const void* buf, size_t n, int ms) {
  for (;;) {
    const ssize_t w = write(p->fd, buf, n);
    if (w >= 0) return static_cast<long>(w);
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return -1;
    const int rc = wait_for(p->fd, POLLOUT, ms);
    if (rc <= 0) return rc;
  }
}

void plat_device_port_drop_sent(PlatDevicePort* p) {
  if (p->slave >= 0)
    tcflush(p->slave, TCIFLUSH);
  else
    tcflush(p->fd, TCOFLUSH);
}

void plat_device_port_drop_received(PlatDevicePort* p) {
  if (p->slave >= 0) tcflush(p->slave, TCOFLUSH);
  tcflush(p->fd, TCIFLUSH);
}

void plat_device_port_client_gone(PlatDevicePort* p) {
  if (p->slave >= 0) ioctl(p->slave, TIOCNXCL);
}

void plat_device_port_close(PlatDevicePort* p) {
  if (!p) return;
  if (!p->link.empty()) {
    // Leave the link only when it still names our device.
    char target[256] = {};
    const ssize_t n = readlink(p->link.c_str(), target, sizeof target - 1);
    if (n > 0 && p->name == target) unlink(p->link.c_str());
  }
  if (p->fd >= 0) close(p->fd);
  if (p->slave >= 0) close(p->slave);
  delete p;
}

uint32_t plat_process_id() { return static_cast<uint32_t>(getpid()); }
