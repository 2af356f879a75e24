// Runs a shell command line for the command-line tests and collects what it
// prints (stdout and stderr) and its exit code.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace onesetup {

struct Result {
  int code;
  std::string output;  // stdout and stderr
};

inline Result runShell(const std::string& command) {
  Result r{-1, ""};
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace onesetup
