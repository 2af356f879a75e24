// What an interrupted build leaves behind: SIGINT, SIGTERM and SIGHUP would
// otherwise end the process with its temporary output file, its signing
// folder and a running signer left in place. The handler removes what is
// registered here and kills the signer, then ends the process by the same
// signal. It uses only async-signal-safe calls, so a folder is removed
// only when it holds nothing but the names registered with it. Nothing is
// done on Windows, where a console interruption ends the process at once.
#pragma once
#include <string>
#include <vector>

namespace onesetup {

// Installs the handler for the signals that are not ignored. Once, early.
void installInterruptCleanup();

// A temporary file or folder removed on interruption until it is released.
// `names`: the files inside a folder that go first. Paths longer than the
// handler's room are not registered. At most a few at once (the output
// file, the signing folder, an extracted file).
class InterruptCleanup {
 public:
  explicit InterruptCleanup(const std::string& path, const std::vector<std::string>& names = {});
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

 private:
  int slot_ = -1;
};

// The running signer, killed on interruption; 0 when there is none.
void setInterruptChild(long pid);

}  // namespace onesetup
