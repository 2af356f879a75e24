/*
 * Removes temporary files and folders, and kills a recorded child process, when SIGINT, SIGTERM or
 * SIGHUP arrives, then re-raises the signal with its default action. InterruptCleanup claims one
 * of eight fixed slots while it lives. The handler reads only these slots and an atomic child id,
 * so it never allocates. On Windows every part does nothing.
 */
#include "tool/interrupt_cleanup.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>

namespace onesetup {

#ifdef _WIN32

void installInterruptCleanup() {}
InterruptCleanup::InterruptCleanup(const std::string&, const std::vector<std::string>&) {}
InterruptCleanup::~InterruptCleanup() = default;
void setInterruptChild(long) {}

#else

namespace {

// Fixed sizes let the handler read paths without allocating.
constexpr int kSlots = 8;
constexpr size_t kPathRoom = 4096;
constexpr int kNames = 4;

// Filled before `used` is set and read by the handler only when it is; a
// slot is reused only after its `used` was cleared.
struct Slot {
  std::atomic<bool> used{false};
  char path[kPathRoom];
  char names[kNames][kPathRoom];
  // 0 marks the slot's path as a file; otherwise it is a folder holding that many named files.
  int nameCount;
};

Slot gSlots[kSlots];
std::atomic<long> gChild{0};

void onInterrupt(int signal) {
  const long child = gChild.load();
  if (child > 0) ::kill(pid_t(child), SIGKILL);
  // Files first, then folders, which the files may lie in.
  for (Slot& slot : gSlots)
    if (slot.used.load() && slot.nameCount == 0) ::unlink(slot.path);
  for (Slot& slot : gSlots) {
    if (!slot.used.load() || slot.nameCount == 0) continue;
    for (int i = 0; i < slot.nameCount; ++i) ::unlink(slot.names[i]);
    ::rmdir(slot.path);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void installInterruptCleanup() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    // A signal that is already ignored stays ignored.
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;  // nohup stays in force
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

InterruptCleanup::InterruptCleanup(const std::string& path, const std::vector<std::string>& names) {
  // A path or a set of names that does not fit claims no slot, so an interrupt leaves it behind.
  if (path.size() >= kPathRoom || names.size() > size_t(kNames)) return;
  for (const std::string& name : names)
    if (path.size() + 1 + name.size() >= kPathRoom) return;
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = gSlots[i];
    if (slot.used.load()) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.nameCount = int(names.size());
    for (size_t k = 0; k < names.size(); ++k) {
      const std::string full = path + "/" + names[k];
      std::memcpy(slot.names[k], full.c_str(), full.size() + 1);
    }
    // Set last, so the handler never reads a half-filled slot. When all eight slots are in use,
    // nothing is claimed.
    slot.used.store(true);
    slot_ = i;
    return;
  }
}

InterruptCleanup::~InterruptCleanup() {
  if (slot_ >= 0) gSlots[slot_].used.store(false);
}

void setInterruptChild(long pid) { gChild.store(pid); }

#endif

}  // namespace onesetup
