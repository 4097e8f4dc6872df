// SPDX-License-Identifier: MIT
// tolvex-thread-host: a host program that loads the library by path, as a point-of-sale program
// does, and calls ConsultarSAT from several threads at once.
//
//   tolvex-thread-host LIBRARY THREADS CALLS free|locked
//
// Thread t (from 0) makes CALLS calls with the session numbers t * 1000 + 1, t * 1000 + 2, ...
// "free": the threads call without any lock of their own and copy the answer afterwards.
// "locked": each thread holds a lock of the host's own around its call and the copy of the answer.
// Prints "calls N" and "own K of N", K being the answers that carry their own call's session
// number, and exits with 0 once every call has returned.
#include <tolvex.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {
using ConsultarSatFn = char*(TOLVEX_CALL*)(int);

ConsultarSatFn load(const char* path) {
#if defined(_WIN32)
  HMODULE lib = LoadLibraryA(path);
  return lib ? reinterpret_cast<ConsultarSatFn>(reinterpret_cast<void*>(GetProcAddress(lib, "ConsultarSAT"))) : nullptr;
#else
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  return lib ? reinterpret_cast<ConsultarSatFn>(dlsym(lib, "ConsultarSAT")) : nullptr;
#endif
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[4], "free") != 0 && std::strcmp(argv[4], "locked") != 0)) {
    std::fprintf(stderr, "usage: tolvex-thread-host LIBRARY THREADS CALLS free|locked\n");
    return 2;
  }
  const ConsultarSatFn consultar = load(argv[1]);
  if (!consultar) {
    std::fprintf(stderr, "tolvex-thread-host: cannot load ConsultarSAT from %s\n", argv[1]);
    return 1;
  }
  const int threads = std::atoi(argv[2]);
  const int calls = std::atoi(argv[3]);
  const bool locked = std::strcmp(argv[4], "locked") == 0;

  std::mutex hostLock;
  std::atomic<int> done{0}, own{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int k = 1; k <= calls; ++k) {
        const int session = t * 1000 + k;
        std::string answer;
        {
          std::unique_lock<std::mutex> hold(hostLock, std::defer_lock);
          if (locked) hold.lock();
          answer = consultar(session);
        }
        char expected[32];
        std::snprintf(expected, sizeof expected, "%06d|08000|", session);
        if (answer.compare(0, std::strlen(expected), expected) == 0) ++own;
        ++done;
      }
    });
  }
  for (std::thread& th : pool) th.join();
  std::printf("calls %d\nown %d of %d\n", done.load(), own.load(), threads * calls);
  return 0;
}
