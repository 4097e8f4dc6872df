// SPDX-License-Identifier: MIT
// Session numbers and their state file.
#include "sessions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <unordered_set>
#include <vector>

#include "../common/state_file.h"

namespace {

// How many of the last numbers are kept (and never given again while they are kept).
constexpr size_t kKept = 100;

std::vector<int> read_used(const std::string& path) {
  std::vector<int> used;
  std::ifstream in(path);
  int n = 0;
  while (in >> n)
    if (n > 0 && n < 1000000) used.push_back(n);
  return used;
}

// Writes the list through a new file renamed over the old one, so that a reader never sees half.
void write_used(const std::string& path, std::vector<int> used) {
  if (used.size() > kKept) used.erase(used.begin(), used.end() - kKept);
  std::string text;
  for (int n : used) text += std::to_string(n) + '\n';
  state_file_replace(path, text, true);
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::string session_state_path() {
  std::string path = env("TOLVEX_CLI_STATE");
  if (!path.empty()) return path;
#if defined(_WIN32)
  const std::string folder = env("LOCALAPPDATA");
  return folder.empty() ? "tolvex-cli-sessoes.txt" : folder + "\\tolvex-cli-sessoes.txt";
#else
  const std::string folder = env("HOME");
  return folder.empty() ? ".tolvex-cli-sessoes" : folder + "/.tolvex-cli-sessoes";
#endif
}

void note_session_number(int session) {
  const std::string path = session_state_path();
  std::vector<int> used = read_used(path);
  used.erase(std::remove(used.begin(), used.end(), session), used.end());
  used.push_back(session);
  write_used(path, used);
}

int next_session_number() {
  const std::string path = session_state_path();
  const std::vector<int> list = read_used(path);
  const std::unordered_set<int> used(list.begin(), list.end());
  std::random_device device;
  std::seed_seq seed{device(), device(),
                     static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pick(1, 999999);
  int n = pick(random);
  while (used.count(n) != 0 && used.size() < 999999) n = pick(random);
  note_session_number(n);
  return n;
}
