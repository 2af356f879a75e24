// Signing a package with the user's signing command, and checking that
// the signer added its signature and changed nothing else.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tool/project.h"

namespace onesetup {

// Writes the package with `writeUnsigned` (given the path to write it as),
// runs the project's signing command on it, at most `timeoutSeconds`, and
// writes the signed package as the output, checked as verify checks it
// and holding the very package that was signed; returns its size. The
// files lie in a fresh folder of our own beside the output, created under a
// random name that nobody can have planted and open to its owner alone, so
// neither the signer nor we can be led elsewhere by a link; the signer
// gets an {out} name that does not exist yet, as signing tools ask, and a
// copy of the package, so that what it changes can be told. The folder is
// removed whatever happens, also when the build is interrupted.
uint64_t signPackage(const Project& project, unsigned timeoutSeconds,
                     const std::function<void(const std::string&)>& writeUnsigned);

// Signs `program`, the bytes of one of the package's programs (`what`
// names it in errors), with the project's signing command in the same way
// and returns the signed program: it must carry a signature and hold the
// program that was signed (zero-padded to a multiple of 8, as a signer
// pads it) apart from the signer's fields.
std::vector<uint8_t> signProgram(const Project& project, unsigned timeoutSeconds, const std::string& what,
                                 std::vector<uint8_t> program);

}  // namespace onesetup
