// The install run as the person who installs sees it: each test assembles a
// package from the real launcher, starts the setup program on it, drives the
// wizard into the run and then looks at what the run left on the disk and
// in the registry: rollbacks of stopped and failed runs, entry errors, a
// full disk, the presence and remove flags, repeated installations.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/packed_record.h"
#include "package/record_writer.h"
#include "tests/win/wizard/wizard_fixture.h"

namespace {

using namespace onesetup;
using namespace onesetup::test;

// Moves the data end of entry `index` beyond the end of the package, as a
// package cut short in transfer would read.
Bytes truncateRecordOf(const Bytes& package, size_t index) {
  uint32_t trailer;
  std::memcpy(&trailer, &package[package.size() - 4], 4);
  size_t start = package.size() - 4 - trailer;
  Unpacker unpacker;
  const uint8_t* content = unpacker.unpackRecord(&package[start], trailer);
  Descriptor d;
  EXPECT_TRUE(content != nullptr);
  if (!content) return package;
  EXPECT_EQ(parseDescriptor(content, unpacker.unpackedSize(), d), DescriptorError::kNone);
  unpacker.releaseResult();
  d.entries[index].dataEnd += 100000;
  Bytes out(package.begin(), package.begin() + start);
  Bytes record = makePackedRecord(serializeDescriptor(d));
  out.insert(out.end(), record.begin(), record.end());
  uint32_t size = static_cast<uint32_t>(record.size());
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&size);
  out.insert(out.end(), p, p + 4);
  return out;
}

class EngineTest : public WizardFixture {};

// ---------------------------------------------------------------------------

// The stop question: the close box and Escape during the run ask it; No goes
// on, Yes at the first entry removes only the levels that create path made.
TEST_F(EngineTest, StopQuestion) {
  const std::string package = packageOf({fileItem("\\a.txt", "a"), fileItem("\\b.txt", "b")});
  struct Case {
    const char* name;
    bool useEscape;
    int answer;
  };
  const Case cases[] = {{"close box, No", false, IDNO},
                        {"Escape, No", true, IDNO},
                        {"close box, Yes", false, IDYES},
                        {"Escape, Yes", true, IDYES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = root_ + "\\level1\\level2";
    SetupRun run;
    ASSERT_TRUE(run.start(package, product_)) << lastDriverError();
    ASSERT_TRUE(run.toPage2());
    // Queued behind the install command, so the run finds it at its first
    // entry.
    ASSERT_TRUE(run.install(dir));
    if (c.useEscape) pressKey(run.window, VK_ESCAPE);
    else closeWindow(run.window);
    HWND box = waitMessageBox(product_, kRunMs);
    ASSERT_TRUE(box) << lastDriverError();
    EXPECT_EQ(messageBoxText(box), "Stop installation?");
    pressMessageBoxButton(box, c.answer);
    if (c.answer == IDNO) {
      ASSERT_TRUE(run.waitStatus("Done")) << lastDriverError();
      EXPECT_EQ(readFile(dir + "\\b.txt"), "b");
      EXPECT_TRUE(keyExists(product_));
    } else {
      ASSERT_TRUE(run.waitStatus("Abort")) << lastDriverError();
      EXPECT_EQ(progressPos(run.window, kBar), 0);
      EXPECT_FALSE(isControlEnabled(run.window, kStop));
      EXPECT_TRUE(isControlEnabled(run.window, kFinish));
      EXPECT_FALSE(exists(root_ + "\\level1"));
      EXPECT_FALSE(keyExists(product_));
    }
    // After the run the close box ends the program.
    closeWindow(run.window);
    ASSERT_TRUE(run.process.wait(kRunMs));
    removeTree(root_ + "\\level1");
    deleteUninstallKey(product_);
  }
}

// A second installation into the same directory that stops or fails removes
// what it added and leaves the first installation whole: its files, record,
// uninstaller and registry values.
TEST_F(EngineTest, SecondInstallRollbackKeepsFirst) {
  const std::string dir = root_ + "\\app";
  installAll(packageOf({fileItem("\\one.txt", "first")}, "first.exe"), dir);
  const std::string firstRecord = record(dir);
  const Bytes uninstaller = readBytes(dir + "\\Uninstall.exe");
  ASSERT_FALSE(firstRecord.empty());
  ASSERT_FALSE(uninstaller.empty());
  CreateDirectoryA((dir + "\\blocker").c_str(), nullptr);

  // Stopped by the user: the run gets enough entries to be caught while it
  // works. The folder holds the installation, so nothing is asked first.
  std::vector<PackageItem> many = {fileItem("\\one.txt", "second"), dirItem("\\new\\")};
  for (int i = 0; i < 1500; ++i) many.push_back(fileItem("\\new\\f" + std::to_string(i) + ".txt", "x", 0x21));
  // Failed: the last entry's target is a directory.
  std::vector<PackageItem> failing = {fileItem("\\one.txt", "second"), dirItem("\\new\\"),
                                      fileItem("\\new\\two.txt", "two"), fileItem("\\blocker", "cannot be a file")};
  struct Case {
    const char* name;
    const std::vector<PackageItem>* items;
    bool stop;
  };
  const Case cases[] = {{"stopped during the run", &many, true}, {"failed at the last entry", &failing, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRun run;
    ASSERT_TRUE(run.start(packageOf(*c.items, "second.exe"), product_)) << lastDriverError();
    ASSERT_TRUE(run.toPage2());
    ASSERT_TRUE(run.install(dir));
    if (c.stop) {
      ASSERT_TRUE(waitFor([&] { return controlText(run.window, kStatus).rfind("Create file:f", 0) == 0; }))
          << controlText(run.window, kStatus);
      closeWindow(run.window);
      HWND stop = waitMessageBox(product_, kRunMs);
      ASSERT_TRUE(stop) << lastDriverError();
      EXPECT_EQ(messageBoxText(stop), "Stop installation?");
      pressMessageBoxButton(stop, IDYES);
    } else {
      expectErrorBox("Can't create file!");
    }
    ASSERT_TRUE(run.waitStatus("Abort")) << lastDriverError();
    run.finish();

    EXPECT_EQ(readFile(dir + "\\one.txt"), "first");  // given back by the rollback
    EXPECT_FALSE(exists(dir + "\\new")) << "files or directories of the stopped run stayed";
    EXPECT_EQ(record(dir), firstRecord);
    EXPECT_EQ(readBytes(dir + "\\Uninstall.exe"), uninstaller);
    EXPECT_EQ(uninstallValue(product_, "DisplayName"), product_);
    EXPECT_EQ(uninstallValue(product_, "UninstallString"), "\"" + dir + "\\uninstall.EXE\"");
    EXPECT_TRUE(isDirectory(dir + "\\blocker"));
  }
}

// Registration is the run's last step, so a rollback never owns the uninstall
// key: the key of an earlier installation stays, whether the stopped run
// went into another directory or into the same one.
TEST_F(EngineTest, RollbackKeepsTheUninstallKey) {
  const std::string first = root_ + "\\A2";
  installAll(packageOf({fileItem("\\a.txt", "a")}, "first.exe"), first);
  const std::string registered = "\"" + first + "\\uninstall.EXE\"";
  ASSERT_EQ(uninstallValue(product_, "UninstallString"), registered);

  struct Case {
    const char* name;
    std::string dir;
    bool stop;  // stopped by the user at the first entry; otherwise a failing entry
  };
  const Case cases[] = {{"other directory, stopped", root_ + "\\S1\\S2", true},
                        {"same directory, failed", first, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateDirectoryA((first + "\\blocker").c_str(), nullptr);
    SetupRun run;
    ASSERT_TRUE(run.start(packageOf({fileItem("\\b.txt", "b"), fileItem("\\blocker", "x")}, "second.exe"), product_))
        << lastDriverError();
    ASSERT_TRUE(run.toPage2());
    ASSERT_TRUE(run.install(c.dir));
    if (c.stop) {
      closeWindow(run.window);  // queued behind the install command: caught at the first entry
      HWND box = waitMessageBox(product_, kRunMs);
      ASSERT_TRUE(box) << lastDriverError();
      EXPECT_EQ(messageBoxText(box), "Stop installation?");
      pressMessageBoxButton(box, IDYES);
    } else {
      // The installation's own folder: no "Path already exist:".
      expectErrorBox("Can't create file!");
    }
    ASSERT_TRUE(run.waitStatus("Abort")) << lastDriverError();
    run.finish();
    EXPECT_FALSE(exists(c.dir + "\\b.txt"));
    EXPECT_EQ(uninstallValue(product_, "DisplayName"), product_);
    EXPECT_EQ(uninstallValue(product_, "UninstallString"), registered);
    EXPECT_EQ(readFile(first + "\\a.txt"), "a");
    EXPECT_TRUE(exists(first + "\\Uninstall.exe"));
  }
  EXPECT_FALSE(exists(root_ + "\\S1"));
}

// A close request that reaches the wizard during the run by any route is
// asked about once: one sent rather than posted, and those that come while
// the question is open (asked again at the next check, once for all).
TEST_F(EngineTest, StopRequestsAreNeverLost) {
  std::vector<PackageItem> many;
  for (int i = 0; i < 1500; ++i) many.push_back(fileItem("\\f" + std::to_string(i) + ".txt", "x", 0x21));
  const std::string dir = root_ + "\\many";
  SetupRun run;
  ASSERT_TRUE(run.start(packageOf(many), product_)) << lastDriverError();
  ASSERT_TRUE(run.toPage2());
  ASSERT_TRUE(run.install(dir));
  ASSERT_TRUE(waitFor([&] { return controlText(run.window, kStatus).rfind("Create file:f", 0) == 0; }))
      << controlText(run.window, kStatus);

  // Sent: handled inside the drain's peek, which may then find the queue empty.
  SendNotifyMessageA(run.window, WM_CLOSE, 0, 0);
  HWND box = waitMessageBox(product_, kRunMs);
  ASSERT_TRUE(box) << "a sent close was dropped: " << lastDriverError();
  EXPECT_EQ(messageBoxText(box), "Stop installation?");
  // Two more while the question is open, one sent and one posted.
  SendNotifyMessageA(run.window, WM_CLOSE, 0, 0);
  closeWindow(run.window);
  Sleep(300);
  pressMessageBoxButton(box, IDNO);
  ASSERT_TRUE(waitWindowGone(box));

  HWND again = waitMessageBox(product_, kRunMs);
  ASSERT_TRUE(again) << "a close during the question was dropped: " << lastDriverError();
  EXPECT_EQ(messageBoxText(again), "Stop installation?");
  const int position = progressPos(run.window, kBar);
  pressMessageBoxButton(again, IDNO);
  ASSERT_TRUE(waitWindowGone(again));

  // Asked once for both: the run goes on to the end without a third question.
  ASSERT_TRUE(run.waitStatus("Done")) << lastDriverError();
  EXPECT_FALSE(FindWindowA("#32770", product_.c_str())) << "asked more than once";
  EXPECT_LT(position, 1500) << "the second question came only after the last entry";
  run.finish();
  EXPECT_EQ(readFile(dir + "\\f1499.txt"), "x");
}

TEST_F(EngineTest, EntryErrorsRollBack) {
  Bytes damaged = makePackedRecord(bytesOf(repetitive("damaged ", 4000)));
  damaged[damaged.size() / 2] ^= 0x55;
  PackageItem bad = fileItem("\\keep.txt", "");
  bad.rawRecord = true;
  bad.record = damaged;

  struct Case {
    const char* name;
    std::vector<PackageItem> items;
    size_t truncate;  // entry whose record is cut short; SIZE_MAX none
    const char* error;
  };
  const Case cases[] = {
      {"damaged record", {fileItem("\\new.txt", "n"), bad}, SIZE_MAX, "CRC-Checksum-error"},
      {"target is a directory", {fileItem("\\new.txt", "n"), fileItem("\\adir", "x")}, SIZE_MAX, "Can't create file!"},
      {"truncated packed record",
       {fileItem("\\new.txt", "n"), fileItem("\\keep.txt", repetitive("packed ", 3000))},
       1,
       "Can't read package!"},
      {"truncated as-is record",
       {fileItem("\\new.txt", "n"), fileItem("\\cut.txt", "stored", 0x21)},
       1,
       "Can't read package!"},
      {"truncated as-is record over an existing file",
       {fileItem("\\new.txt", "n"), fileItem("\\keep.txt", "stored", 0x21)},
       1,
       "Can't read package!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = root_ + "\\target";
    CreateDirectoryA(dir.c_str(), nullptr);
    CreateDirectoryA((dir + "\\adir").c_str(), nullptr);
    writeBytes(dir + "\\keep.txt", bytesOf("earlier content"));
    Bytes package = assemblePackage(input(c.items));
    if (c.truncate != SIZE_MAX) package = truncateRecordOf(package, c.truncate);
    SetupRun run;
    ASSERT_TRUE(run.start(writePackage(package), product_)) << lastDriverError();
    ASSERT_TRUE(run.toPage2());
    ASSERT_TRUE(run.install(dir));
    HWND box = waitMessageBox(product_, kRunMs);
    ASSERT_TRUE(box) << lastDriverError();
    pressMessageBoxButton(box, IDYES);
    expectErrorBox(c.error);
    ASSERT_TRUE(run.waitStatus("Abort")) << lastDriverError();
    EXPECT_EQ(progressPos(run.window, kBar), 0);
    run.finish();
    EXPECT_FALSE(exists(dir + "\\new.txt")) << "rollback left a file of this run";
    EXPECT_FALSE(exists(dir + "\\cut.txt"));
    EXPECT_EQ(readFile(dir + "\\keep.txt"), "earlier content");
    EXPECT_FALSE(exists(dir + "\\Uninstall.inf"));
    EXPECT_FALSE(keyExists(product_));
    removeTree(dir);
  }
}

// A write that stops short (the disk is full) must not pass as installed. Run
// by the engine_full_disk test, under a file-size limit.
TEST_F(EngineTest, FullDiskStopsWithWriteError) {
  if (!std::getenv("ONESETUP_FILE_SIZE_LIMITED")) GTEST_SKIP() << "needs the file-size limit";
  const std::string dir = root_ + "\\full";
  const std::string package =
      packageOf({fileItem("\\small.txt", "s"), fileItem("\\huge.bin", std::string(8 << 20, '\0'))});
  SetupRun run;
  ASSERT_TRUE(run.start(package, product_)) << lastDriverError();
  ASSERT_TRUE(run.toPage2());
  ASSERT_TRUE(run.install(dir));
  expectErrorBox("Can't write file!");
  ASSERT_TRUE(run.waitStatus("Abort")) << lastDriverError();
  run.finish();
  EXPECT_FALSE(exists(dir + "\\huge.bin"));
  EXPECT_FALSE(exists(dir));
}

// A second installation into the same directory that the full disk stops
// leaves the first installation's file as it was: each file is written
// under a temporary name and only a complete one replaces the target; a
// file that the run replaced before the disk was full is given back. Run
// by the engine_full_disk test, under a file-size limit of 4 MiB.
TEST_F(EngineTest, FullDiskKeepsTheEarlierFile) {
  if (!std::getenv("ONESETUP_FILE_SIZE_LIMITED")) GTEST_SKIP() << "needs the file-size limit";
  const std::string dir = root_ + "\\app";
  const std::string earlier = repetitive("first installation ", 1 << 20);
  installAll(packageOf({fileItem("\\a.txt", "first a"), fileItem("\\big.bin", earlier, 0x20, 1087307110, 0x2021)},
                       "first.exe"),
             dir);
  const std::string firstRecord = record(dir);
  ASSERT_EQ(readFile(dir + "\\big.bin"), earlier);
  const DWORD attributes = GetFileAttributesA((dir + "\\big.bin").c_str());
  EXPECT_EQ(attributes & 0xFF, 0x21u);

  SetupRun run;
  // a.txt is replaced, its earlier file kept, before the disk is full.
  ASSERT_TRUE(run.start(packageOf({fileItem("\\small.txt", "s"), fileItem("\\a.txt", "second a"),
                                   fileItem("\\big.bin", std::string(8 << 20, 'b'))},
                                  "second.exe"),
                        product_))
      << lastDriverError();
  ASSERT_TRUE(run.toPage2());
  ASSERT_TRUE(run.install(dir));
  expectErrorBox("Can't write file!");
  ASSERT_TRUE(run.waitStatus("Abort")) << lastDriverError();
  run.finish();

  EXPECT_EQ(readFile(dir + "\\big.bin"), earlier) << "the earlier file was damaged";
  EXPECT_EQ(GetFileAttributesA((dir + "\\big.bin").c_str()), attributes);
  EXPECT_FALSE(exists(dir + "\\small.txt"));
  EXPECT_EQ(readFile(dir + "\\a.txt"), "first a");
  EXPECT_EQ(listNames(dir, "~TQ*"), std::vector<std::string>{}) << "a temporary or kept file stayed";
  EXPECT_EQ(record(dir), firstRecord);
  SetFileAttributesA((dir + "\\big.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(EngineTest, PresenceAndRemoveFlags) {
  const std::string dir = root_ + "\\flags";
  CreateDirectoryA(dir.c_str(), nullptr);
  struct Pre {
    const char* path;
    const char* content;  // nullptr: a directory
  };
  const Pre before[] = {
      {"\\present.txt", "old"}, {"\\absentfile.txt", "old"}, {"\\absentdir", nullptr},   {"\\both.txt", "old"},
      {"\\gone.txt", "old"},    {"\\full", nullptr},         {"\\full\\stays.txt", "s"}, {"\\empty", nullptr},
      {"\\known", nullptr},     {"\\rmpresent", nullptr},    {"\\rmabsent", nullptr},    {"\\keepme.txt", "old"},
      {"\\dropme.txt", "old"},
  };
  for (const Pre& p : before) {
    if (p.content) writeBytes(dir + p.path, bytesOf(p.content));
    else CreateDirectoryA((dir + p.path).c_str(), nullptr);
  }
  SetFileAttributesA((dir + "\\gone.txt").c_str(), FILE_ATTRIBUTE_READONLY);

  const std::string package = packageOf({
      fileItem("\\missing.txt", "new", 0x22),     // only if present: nothing there
      fileItem("\\present.txt", "new", 0x22),     // only if present: replaced
      fileItem("\\absentfile.txt", "new", 0x24),  // only if absent: kept
      fileItem("\\absentdir", "new", 0x24),       // only if absent, a directory there
      fileItem("\\both.txt", "new", 0x26),        // both flags: never
      fileItem("\\bothmissing.txt", "new", 0x26), fileItem("\\nothere.txt", "", 0x28),  // remove a missing file: fine
      fileItem("\\gone.txt", "", 0x28),                                                 // remove a read-only file
      dirItem("\\full\\", 0x58),                                                        // not empty: stays
      dirItem("\\empty\\", 0x58),                                                       // removed
      dirItem("\\known\\"),                                                             // exists: not recorded
      fileItem("\\fresh.txt", "new", 0x24),  // only if absent, absent: written
      dirItem("\\dirpresent\\", 0x12),       // only if present, missing: not made
      dirItem("\\dirabsent\\", 0x14),        // only if absent, missing: made, recorded
      dirItem("\\rmpresent\\", 0x5A),        // remove only if present: removed
      dirItem("\\rmabsent\\", 0x5C),         // remove only if absent, there: stays
      fileItem("\\keepme.txt", "", 0x2C),    // remove only if absent, there: stays
      fileItem("\\dropme.txt", "", 0x2A),    // remove only if present: removed
  });
  SetupRun run;
  installInto(run, package, dir, "Done");
  EXPECT_EQ(progressPos(run.window, kBar), 18);
  run.finish();

  EXPECT_FALSE(exists(dir + "\\missing.txt"));
  EXPECT_EQ(readFile(dir + "\\present.txt"), "new");
  EXPECT_EQ(readFile(dir + "\\absentfile.txt"), "old");
  EXPECT_TRUE(isDirectory(dir + "\\absentdir"));
  EXPECT_EQ(readFile(dir + "\\both.txt"), "old");
  EXPECT_FALSE(exists(dir + "\\bothmissing.txt"));
  EXPECT_FALSE(exists(dir + "\\gone.txt"));
  EXPECT_TRUE(exists(dir + "\\full\\stays.txt"));
  EXPECT_FALSE(exists(dir + "\\empty"));
  EXPECT_EQ(readFile(dir + "\\fresh.txt"), "new");
  EXPECT_FALSE(exists(dir + "\\dirpresent"));
  EXPECT_TRUE(isDirectory(dir + "\\dirabsent"));
  EXPECT_FALSE(exists(dir + "\\rmpresent"));
  EXPECT_TRUE(isDirectory(dir + "\\rmabsent"));
  EXPECT_EQ(readFile(dir + "\\keepme.txt"), "old");
  EXPECT_FALSE(exists(dir + "\\dropme.txt"));
  // Only what this run wrote or created is recorded; the directory existed.
  EXPECT_EQ(record(dir), "KVT-Ver1.0\r\n" + product_ + "\r\n" + dir + "\\present.txt\r\n" + dir + "\\fresh.txt\r\n" +
                             dir + "\\Uninstall.exe\r\n" + dir + "\\Uninstall.inf\r\n\r\n" + dir + "\\dirabsent\r\n");
}

// Second installation merges the record; an installation elsewhere moves the
// registry values, and the next start proposes the new place.
TEST_F(EngineTest, RepeatedInstallations) {
  const std::string dir = root_ + "\\one";
  const std::string other = root_ + "\\two";
  installAll(packageOf({fileItem("\\a.txt", "a")}, "a.exe"), dir);
  const std::string packageB = packageOf({fileItem("\\b.txt", "b")}, "b.exe");
  {
    SetupRun run;
    ASSERT_TRUE(run.start(packageB, product_)) << lastDriverError();
    ASSERT_TRUE(run.toPage2());
    EXPECT_EQ(controlText(run.window, kPath), dir + "\\");
    // The installation's own folder: no "Path already exist:".
    ASSERT_TRUE(run.install(dir));
    ASSERT_TRUE(run.waitStatus("Done")) << lastDriverError();
    run.finish();
  }
  EXPECT_EQ(record(dir), "KVT-Ver1.0\r\n" + product_ + "\r\n" + dir + "\\a.txt\r\n" + dir + "\\Uninstall.exe\r\n" +
                             dir + "\\Uninstall.inf\r\n" + dir + "\\b.txt\r\n\r\n" + dir + "\r\n");

  installAll(packageB, other);
  EXPECT_EQ(uninstallValue(product_, "UninstallString"), "\"" + other + "\\uninstall.EXE\"");
  EXPECT_TRUE(exists(dir + "\\Uninstall.exe"));
  EXPECT_TRUE(exists(dir + "\\Uninstall.inf"));
  SetupRun run;
  ASSERT_TRUE(run.start(packageB, product_)) << lastDriverError();
  ASSERT_TRUE(run.toPage2());
  EXPECT_EQ(controlText(run.window, kPath), other + "\\");
  closeWindow(run.window);
  ASSERT_TRUE(run.process.wait(kRunMs));
}

}  // namespace
