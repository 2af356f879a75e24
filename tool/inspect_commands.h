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
// `maxContent` 0 means defaultMaxContent. Returns kExitOk.
int extractCommand(const std::string& path, const std::string& dir, bool strict, uint64_t maxContent);

// Checks the package and prints each fault and note; returns kExitOk, or
// kExitProblems when it found faults or cannot read the package.
int verifyCommand(const std::string& path, bool strict, uint64_t maxContent);

// Takes "--max-size BYTES" out of `args`: a number of bytes, or of KiB,
// MiB or GiB with K, M or G after it. Returns 0 when it is not given;
// throws CliError(kExitUsage) for a bad value.
uint64_t takeMaxSize(std::vector<std::string>& args);

}  // namespace onesetup
