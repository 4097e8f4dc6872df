// SPDX-License-Identifier: MIT
#include "port.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace bench {

#ifdef _WIN32
int64_t now_us() {
  static LARGE_INTEGER freq = {};
  if (freq.QuadPart == 0) QueryPerformanceFrequency(&freq);
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<int64_t>(static_cast<double>(c.QuadPart) * 1e6 / static_cast<double>(freq.QuadPart));
}

int64_t cpu_us() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto v = [](const FILETIME& f) {
    return static_cast<int64_t>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
  };
  return (v(kernel) + v(user)) / 10;
}

int64_t peak_kib() {
  PROCESS_MEMORY_COUNTERS pmc;
  pmc.cb = sizeof pmc;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) return -1;
  return static_cast<int64_t>(pmc.PeakWorkingSetSize / 1024);
}

void sleep_ms(int ms) { Sleep(static_cast<DWORD>(ms)); }

bool RawPort::open(const std::string& com) {
  std::string path = "\\\\.\\" + com;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  dcb.fBinary = TRUE;
  dcb.BaudRate = 115200;
  dcb.ByteSize = 8;
  SetCommState(h, &dcb);
  handle_ = h;
  read_ms_ = -1;
  return true;
}

void RawPort::close() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

bool RawPort::write_all(const void* data, size_t n) {
  if (read_ms_ < 0) set_read_wait(1000);
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    DWORD put = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), p, static_cast<DWORD>(n), &put, nullptr) || put == 0) return false;
    p += put;
    n -= put;
  }
  return true;
}

// A read asking for no more than the input queue holds ends at once; a read of one byte from an
// empty queue waits at most ms.
void RawPort::set_read_wait(int ms) {
  COMMTIMEOUTS ct = {};
  ct.ReadTotalTimeoutConstant = static_cast<DWORD>(ms);
  ct.WriteTotalTimeoutConstant = 5000;
  SetCommTimeouts(static_cast<HANDLE>(handle_), &ct);
  read_ms_ = ms;
}

long RawPort::read_some(void* data, size_t n, int ms) {
  HANDLE h = static_cast<HANDLE>(handle_);
  char* out = static_cast<char*>(data);
  COMSTAT st;
  DWORD errors = 0, got = 0;
  size_t done = 0;
  if (!ClearCommError(h, &errors, &st)) return -1;
  if (st.cbInQue == 0) {
    // Nothing there: one byte, waited for at most ms; then whatever followed it.
    if (read_ms_ != ms) set_read_wait(ms);
    if (!ReadFile(h, out, 1, &got, nullptr)) return -1;
    if (got == 0) return 0;
    done = 1;
    if (n == 1 || !ClearCommError(h, &errors, &st) || st.cbInQue == 0) return 1;
  }
  const DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, st.cbInQue));
  if (!ReadFile(h, out + done, want, &got, nullptr)) return -1;
  return static_cast<long>(done + got);
}
#else
int64_t now_us() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t cpu_us() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (static_cast<int64_t>(ru.ru_utime.tv_sec) + ru.ru_stime.tv_sec) * 1000000 + ru.ru_utime.tv_usec +
         ru.ru_stime.tv_usec;
}

int64_t peak_kib() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void sleep_ms(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

bool RawPort::open(const std::string& com) {
  // COMn is the device behind the link comn of the ports folder, as the library has it.
  const char* dir = std::getenv("TOLVEX_COM_DIR");
  std::string link = std::string(dir ? dir : "/dev/tolvex") + "/com" + com.substr(3);
  int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  struct termios tio;
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
  }
  fd_ = fd;
  return true;
}

void RawPort::close() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  fd_ = -1;
}

bool RawPort::write_all(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
    struct pollfd pf = {fd_, POLLOUT, 0};
    if (poll(&pf, 1, 5000) <= 0) return false;
  }
  return true;
}

long RawPort::read_some(void* data, size_t n, int ms) {
  for (;;) {
    ssize_t r = ::read(fd_, data, n);
    if (r > 0) return static_cast<long>(r);
    if (r < 0 && errno != EAGAIN && errno != EINTR) return -1;
    struct pollfd pf = {fd_, POLLIN, 0};
    int rc = poll(&pf, 1, ms);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return 0;
    if (pf.revents & (POLLHUP | POLLERR | POLLNVAL)) return -1;
    ms = 0;
  }
}
#endif

}  // namespace bench
