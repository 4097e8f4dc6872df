// POSIX named lock: flock on a file that bears the lock's name in /dev/shm (or /tmp where there
// is no /dev/shm). The kernel drops the lock when its holder dies, so a dead holder never blocks
// the next caller. The file is shared by the processes of every user (mode 0666) and is never
// reached through a symbolic link.
#include "platform/backend.h"
#include "platform/posix/posix_util.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PosixLock {
  int fd;
  bool held;
};

constexpr uint32_t kPollMs = 5;

int64_t monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleep_ms(uint32_t ms) {
  struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Opens the lock file in `folder`, creating it readable and writable by everyone when it is not
// there. An existing file is opened without O_CREAT, so that a file made by another user in a
// sticky folder opens as well. Returns the descriptor, or -1 with errno set.
int open_lock_file(const char* folder, const char* name) {
  char path[512];
  int n = std::snprintf(path, sizeof path, "%s/%s", folder, name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(path, flags);
    if (fd < 0 && errno == ENOENT) {
      fd = open(path, flags | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) {
        fchmod(fd, 0666);  // whatever the umask, every user may open it
      } else if (errno == EEXIST) {
        continue;  // another process created it meanwhile
      }
    }
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      errno = EINVAL;
      return -1;
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool is_directory(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

PlatHandle plat_backend_lock_create(const char* name) {
  // Every process must pick the same folder: /tmp serves only where /dev/shm is no folder.
  const char* folder = is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  const int fd = open_lock_file(folder, name);
  if (fd < 0) {
    plat_posix_set_errno_error();
    return nullptr;
  }
  auto lock = std::make_unique<PosixLock>();
  lock->fd = fd;
  lock->held = false;
  return lock.release();
}

uint32_t plat_backend_lock_wait(PlatHandle handle, uint32_t ms) {
  auto* lock = static_cast<PosixLock*>(handle);
  if (!lock) {
    plat_backend_set_last_error(PLAT_ERROR_INVALID_HANDLE);
    return PLAT_WAIT_FAILED;
  }
  if (lock->held) return PLAT_WAIT_OBJECT_0;
  const int64_t start = monotonic_ms();
  for (;;) {
    if (flock(lock->fd, LOCK_EX | LOCK_NB) == 0) {
      lock->held = true;
      return PLAT_WAIT_OBJECT_0;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      plat_posix_set_errno_error();
      return PLAT_WAIT_FAILED;
    }
    const int64_t waited = monotonic_ms() - start;
    if (waited >= static_cast<int64_t>(ms)) {
      plat_backend_set_last_error(PLAT_ERROR_TIMEOUT);
      return PLAT_WAIT_TIMEOUT;
    }
    const int64_t left = static_cast<int64_t>(ms) - waited;
    sleep_ms(left < kPollMs ? static_cast<uint32_t>(left) : kPollMs);
  }
}

bool plat_backend_lock_release(PlatHandle handle) {
  auto* lock = static_cast<PosixLock*>(handle);
  if (!lock || !lock->held) return false;
  lock->held = false;
  return flock(lock->fd, LOCK_UN) == 0;
}

void plat_backend_lock_close(PlatHandle handle) {
  std::unique_ptr<PosixLock> lock(static_cast<PosixLock*>(handle));
  if (lock) close(lock->fd);
}
