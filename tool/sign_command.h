// The publisher's signing command, run on a finished package. The command
// is split into a program and its arguments here and started directly, not
// through a shell, so the package's path never meets a shell's parser.
#pragma once
#include <string>
#include <vector>

namespace onesetup {

// Splits `command` into words at blanks and tabs. A word may be quoted with
// "..." (in which \" and \\ stand for " and \) or '...' (taken as it is);
// quoted and unquoted parts next to each other make one word. Returns false
// and sets `error` for an unterminated quote or an empty command.
bool splitCommand(const std::string& command, std::vector<std::string>& words, std::string& error);

// Every "{in}" in each word becomes `in`, every "{out}" becomes `out`.
std::vector<std::string> substitutePaths(std::vector<std::string> words, const std::string& in, const std::string& out);

// True when some word holds "{out}": the command writes a signed copy; if
// none does, it signs the {in} file in place.
bool writesSeparateOutput(const std::vector<std::string>& words);

// Runs the program words[0] (looked up in PATH) with the other words as its
// arguments and waits for it, at most `timeoutSeconds`: a program still
// running then is killed. Returns its exit code, or -1 and sets `error`
// when it could not be started, was killed at the limit ("... did not end
// within N s and was stopped") or did not end normally. While it runs, an
// interruption of the build kills it too (interrupt_cleanup.h).
int runProgram(const std::vector<std::string>& words, unsigned timeoutSeconds, std::string& error);

}  // namespace onesetup
