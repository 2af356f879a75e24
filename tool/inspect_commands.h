// The commands that read a package: list, extract and verify. Each prints
// its report on standard output and throws CliError for what stops it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace onesetup {

// Prints the product, the info text's length, the launcher's version
// texts and every entry. Throws CliError(kExitPackage) for a file that is
// no package.
int listCommand(const std::string& path);

// Writes the package's files and folders into `dir` once every entry has
// been read and checked (nothing is written when one has a fault; a new
// `dir` is made under another name and renamed when complete).
// `maxContent` 0 means defaultMaxContent. Returns kExitOk. With
// `programs`, writes instead the setup program and the uninstaller that
// the package runs, as Setup.exe and Uninstall.exe: a signed package's
// signed copies, or those its launcher carries.
int extractCommand(const std::string& path, const std::string& dir, bool strict, uint64_t maxContent,
                   bool programs = false);

// Checks the package and prints each fault and note; returns kExitOk, or
// kExitProblems when it found faults or cannot read the package. A
// package that carries a signature, or signed programs, gets a line
// "signed: " naming each (package, setup program, uninstaller).
int verifyCommand(const std::string& path, bool strict, uint64_t maxContent);

// Takes "--max-size BYTES" out of `args`: a number of bytes, or of KiB,
// MiB or GiB with K, M or G after it. Returns 0 when it is not given;
// throws CliError(kExitUsage) for a bad value.
uint64_t takeMaxSize(std::vector<std::string>& args);

}  // namespace onesetup
