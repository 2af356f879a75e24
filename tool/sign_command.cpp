/*
 * Runs the signing command. splitCommand breaks the command text into words with shell-like
 * quoting, substitutePaths puts the real paths in place of {in} and {out}, and runProgram starts
 * the first word as a program with the rest as its arguments, waits up to a time limit and returns
 * its exit code, or -1 with `error` set. writesSeparateOutput tells from the unsubstituted words
 * whether the command names {out}. On POSIX the child is registered with setInterruptChild while
 * it runs and unregistered on each return after it has started.
 */
#include "tool/sign_command.h"

#include <chrono>
#include <thread>

#include "tool/interrupt_cleanup.h"

#ifdef _WIN32
#include <windows.h>
#include <algorithm>
#include <cstdint>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <cerrno>
#include <cstring>
// Handed to posix_spawnp so the signer inherits this process's environment.
extern char** environ;
#endif

namespace onesetup {

namespace {

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a `to` that holds `from` is not replaced again:
  // "a" to "aa" in "a" gives "aa" and stops.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

#ifdef _WIN32
// One argument quoted so that the C runtime's parser gives it back as it is.
std::string quoteArgument(const std::string& arg) {
  // An empty argument still gets quoted, as "", so it stays one argument.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');  // before the closing quote
  return out + "\"";
}
#endif

}  // namespace

// Example: a'b c'"d" gives the one word "ab cd"; a lone '' or "" gives an empty word, since inWord
// is set.
bool splitCommand(const std::string& command, std::vector<std::string>& words, std::string& error) {
  words.clear();
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      const size_t close = command.find('\'', i + 1);
      if (close == std::string::npos) {
        error = "unterminated ' in the signing command";
        return false;
      }
      word += command.substr(i + 1, close - i - 1);
      inWord = true;
      i = close;
    } else if (c == '"') {
      inWord = true;
      for (++i;; ++i) {
        if (i >= command.size()) {
          error = "unterminated \" in the signing command";
          return false;
        }
        if (command[i] == '"') break;
        if (command[i] == '\\' && i + 1 < command.size() && (command[i + 1] == '"' || command[i + 1] == '\\')) ++i;
        word += command[i];
      }
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  // A command of blanks only is refused here, so runProgram always gets a first word.
  if (words.empty()) {
    error = "the signing command is empty";
    return false;
  }
  return true;
}

std::vector<std::string> substitutePaths(std::vector<std::string> words, const std::string& in,
                                         const std::string& out) {
  for (std::string& word : words) {
    // Through a marker, so that a path holding "{out}" stays as it is.
    replaceAll(word, "{in}", std::string(1, '\0'));
    replaceAll(word, "{out}", out);
    replaceAll(word, std::string(1, '\0'), in);
  }
  return words;
}

bool writesSeparateOutput(const std::vector<std::string>& words) {
  for (const std::string& word : words)
    if (word.find("{out}") != std::string::npos) return true;
  return false;
}

int runProgram(const std::vector<std::string>& words, unsigned timeoutSeconds, std::string& error) {
  const std::string late = words[0] + " did not end within " + std::to_string(timeoutSeconds) + " s and was stopped";
#ifdef _WIN32
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + quoteArgument(word);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    error = "cannot start " + words[0] + " (error " + std::to_string(GetLastError()) + ")";
    return -1;
  }
  // The limit is capped below INFINITE so that a huge timeout still ends; any result but a
  // signalled process, a failed wait included, stops the program.
  if (WaitForSingleObject(process.hProcess, DWORD(std::min<uint64_t>(uint64_t(timeoutSeconds) * 1000, INFINITE - 1))) !=
      WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    error = late;
    return -1;
  }
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return int(code);
#else
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    error = "cannot start " + words[0] + ": " + std::strerror(rc);
    return -1;
  }
  setInterruptChild(pid);
  // Polled, so that neither a signal nor another child can disturb the
  // limit; a signer runs for seconds, so the steps cost nothing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    // A return of 0 means the child still runs; EINTR is simply retried.
    if (done < 0 && errno != EINTR) {
      setInterruptChild(0);
      error = "lost " + words[0] + ": " + std::strerror(errno);
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // The blocking wait after SIGKILL reaps the child, so none is left behind as a zombie.
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      setInterruptChild(0);
      error = late;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  setInterruptChild(0);
  // A child ended by a signal gives -1; otherwise its exit status, 0..255, is returned.
  if (!WIFEXITED(status)) {
    error = words[0] + " ended abnormally";
    return -1;
  }
  return WEXITSTATUS(status);
#endif
}

}  // namespace onesetup
