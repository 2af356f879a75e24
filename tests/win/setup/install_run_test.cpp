// The install run in this process, on a progress page of the test's own
// making whose status line records every text it is given: the whole
// sequence of status texts of completed, failed and stopped runs, and the
// program group's shortcut names. A second thread answers the run's message
// boxes through the GUI driver, as a user would.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "package/package_reader.h"
#include "package/package_writer.h"
#include "package/solid_writer.h"
#include "setup/engine.h"
#include "setup/install_lists.h"
#include "setup/package.h"
#include "setup/program_group.h"
#include "setup/progress.h"
#include "win/registry.h"
#include "temp_dir.h"
#include "tests/win/driver/gui_driver.h"
#include "tests/win/support/installed.h"

namespace onesetup {
namespace {

using test::TempDir;

constexpr char kProduct[] = "OneSetup RunT";

// Every text that the status line was given, in order.
std::vector<std::string> gStatusTexts;
// The status text at which the recorder asks the run to stop ("" never).
std::string gStopAt;

LRESULT CALLBACK recordingStatus(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT && lParam) {
    gStatusTexts.push_back(reinterpret_cast<const char*>(lParam));
    if (gStatusTexts.back() == gStopAt) requestStop();  // as the stop button would
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// A top-level window with the progress page's four gadgets, bound as the
// wizard binds its own.
class ProgressPage {
 public:
  ProgressPage() {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    WNDCLASSA cls{};
    cls.lpfnWndProc = recordingStatus;
    cls.hInstance = GetModuleHandleA(nullptr);
    cls.lpszClassName = "RunTestStatus";
    RegisterClassA(&cls);
    window_ = CreateWindowExA(0, "STATIC", kProduct, WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 500, 300, nullptr,
                              nullptr, nullptr, nullptr);
    ProgressGadgets gadgets;
    gadgets.window = window_;
    gadgets.status = child("RunTestStatus", 15);
    gadgets.bar = child(PROGRESS_CLASSA, 16);
    gadgets.stop = child("BUTTON", 17);
    gadgets.finish = child("BUTTON", 18);
    bindProgressPage(gadgets, kProduct);
    gStatusTexts.clear();
  }
  ~ProgressPage() {
    DestroyWindow(window_);
    bindProgressPage(ProgressGadgets{}, "");
  }
  ProgressPage(const ProgressPage&) = delete;
  ProgressPage& operator=(const ProgressPage&) = delete;
  bool valid() const { return window_ != nullptr; }

 private:
  HWND child(const char* cls, int id) {
    return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  HWND window_ = nullptr;
};

PackageItem fileItem(const std::string& path, const std::string& content, uint32_t flags = 0x20) {
  PackageItem item;
  item.entry.path = path;
  item.entry.flags = flags;
  item.entry.date = 1087307110;
  item.entry.attributes = kFileAttributes;
  item.content.assign(content.begin(), content.end());
  return item;
}

PackageItem dirItem(const std::string& path, uint32_t flags = kFlagDirectory) {
  PackageItem item;
  item.entry.path = path;
  item.entry.flags = flags;
  item.entry.attributes = kDirAttributes;
  return item;
}

// Answers the next message box titled `title` with `button`, from a thread
// of its own while the run waits in the box.
class BoxAnswer {
 public:
  BoxAnswer(std::string title, int button)
      : thread_([this, title, button] {
          HWND box = test::waitMessageBox(title, 20000, GetCurrentProcessId());
          if (!box) return;
          text_ = test::messageBoxText(box);
          test::pressMessageBoxButton(box, button);
        }) {}
  ~BoxAnswer() {
    if (thread_.joinable()) thread_.join();
  }
  BoxAnswer(const BoxAnswer&) = delete;
  BoxAnswer& operator=(const BoxAnswer&) = delete;
  // The box's text once it was answered; "" when none came.
  std::string text() {
    thread_.join();
    return text_;
  }

 private:
  std::string text_;
  std::thread thread_;
};

class InstallRunTest : public ::testing::Test {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override {
    clean();
    gStopAt.clear();
  }
  void clean() {
    test::removeTree(test::programGroup(kProduct));
    regDeleteTree(HKEY_LOCAL_MACHINE, uninstallKey(kProduct).c_str());
  }

  static PackageInput input(const std::vector<PackageItem>& items) {
    PackageInput in;
    in.launcher.assign(400, 'L');
    in.product = kProduct;
    in.items = items;
    return in;
  }

  // Runs the package of `items` into `dir` on a fresh progress page.
  void run(TempDir& temp, const std::vector<PackageItem>& items, const std::string& dir, bool group) {
    runBytes(temp, assemblePackage(input(items)), dir, group);
  }

  // Runs the package `bytes`; the bar's position at the end.
  int runBytes(TempDir& temp, const std::vector<uint8_t>& bytes, const std::string& dir, bool group) {
    const std::string file = temp / "pkg.bin";
    EXPECT_TRUE(test::writeBytes(file, bytes.data(), bytes.size()));
    Package package;
    EXPECT_EQ(loadPackage(file.c_str(), package), LoadResult::kOk);
    ProgressPage page;
    EXPECT_TRUE(page.valid());
    runInstall(package, dir, group);
    const int bar = progressPosition();
    fileClose(package.file);
    return bar;
  }
};

// The status line names each step by its label: the
// directory first, one text per entry by its kind, the finishing steps and
// "Done"; or, after a failure or a stop, one text per element that the
// rollback handles and "Abort".
TEST_F(InstallRunTest, StatusTexts) {
  TempDir temp("run-status");
  const std::vector<PackageItem> items = {
      dirItem("\\old\\", kFlagDirectory | kFlagRemove),
      fileItem("\\gone.txt", "", kFlagRemove),
      dirItem("\\data\\"),
      fileItem("\\data\\packed.txt", std::string(3000, 'p'), 0x120),
      fileItem("\\stored.txt", "as it is", 0x21),
  };
  std::vector<PackageItem> failing = items;
  failing.push_back(fileItem("\\blocker", "cannot replace a directory"));
  std::vector<PackageItem> longer = items;  // one more entry, whose check asks
  longer.push_back(fileItem("\\never.txt", "n"));

  struct Case {
    const char* name;
    std::string dir;
    const std::vector<PackageItem>* items;
    const char* stopAt;              // "" no stop
    const char* box;                 // the box the run shows, answered with Yes or OK; nullptr none
    std::vector<std::string> texts;  // "%" stands for the installation directory
  };
  const std::string fresh = temp / "n1\\n2";
  const std::string existing = temp / "there";
  const Case cases[] = {
      {"completed",
       fresh,
       &items,
       "",
       nullptr,
       {"Create directory:%", "Remove directory:\\old\\", "Remove file:gone.txt", "Create directory:\\data\\",
        "Unpack file:packed.txt", "Create file:stored.txt", "Create program group", "Create uninstall", "Done"}},
      {"failed at an entry",
       existing,
       &failing,
       "",
       "Can't create file!",
       {"Create directory:%", "Remove directory:\\old\\", "Remove file:gone.txt", "Create directory:\\data\\",
        "Unpack file:packed.txt", "Create file:stored.txt", "Unpack file:blocker", "Delete file:packed.txt",
        "Delete file:stored.txt", "Delete directory:%\\data\\", "Abort"}},
      {"stopped",
       fresh,
       &longer,
       "Create file:stored.txt",
       "Stop installation?",
       {"Create directory:%", "Remove directory:\\old\\", "Remove file:gone.txt", "Create directory:\\data\\",
        "Unpack file:packed.txt", "Create file:stored.txt", "Delete file:packed.txt", "Delete file:stored.txt",
        "Delete directory:%\\data\\", "Delete directory:%", "Delete directory:" + temp / "n1", "Abort"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::removeTree(temp / "n1");
    test::removeTree(existing);
    CreateDirectoryA(existing.c_str(), nullptr);
    CreateDirectoryA((existing + "\\blocker").c_str(), nullptr);
    gStopAt = c.stopAt;
    {
      std::unique_ptr<BoxAnswer> answer;
      if (c.box) {
        const std::string title = c.stopAt[0] ? std::string(kProduct) : std::string(kProduct) + " error";
        answer.reset(new BoxAnswer(title, c.stopAt[0] ? IDYES : IDOK));
      }
      run(temp, *c.items, c.dir, true);
      if (answer) {
        EXPECT_EQ(answer->text(), c.box);
      }
    }
    std::vector<std::string> expected;
    for (std::string text : c.texts) {
      const size_t mark = text.find('%');
      if (mark != std::string::npos) text.replace(mark, 1, c.dir);
      expected.push_back(text);
    }
    EXPECT_EQ(gStatusTexts, expected);
    clean();
  }
}

TEST(ShortcutName, FilePartWithoutItsLastExtension) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"\\bin\\Game.exe", "Game"},
      {"\\docs\\read.me.txt", "read.me"},
      {"\\README", "README"},
      {"\\.config", ""},
      {"\\a..txt", "a."},
      {"\\dir.d\\plain", "plain"},
      {"\\x\\trailing.", "trailing"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortcutName(c.path), c.name) << c.path;
}

// The step's shortcut files: named by the rules above, one file for two
// flagged entries of one name (the later one's target wins, and the list
// names it twice for the record writer to fold), the uninstall shortcut
// last, and no shortcut for an entry without the flag.
TEST_F(InstallRunTest, ProgramGroupShortcutFiles) {
  TempDir temp("run-group");
  const std::string dir = temp.path();
  const std::vector<Entry> entries = {
      {"\\bin\\Game.exe", 0x120}, {"\\.config", 0x120},     {"\\docs\\read.me.txt", 0x120},
      {"\\a\\Tool.exe", 0x120},   {"\\b\\Tool.exe", 0x120}, {"\\plain.txt", 0x20},
  };
  clearInstallLists();
  createProgramGroup(kProduct, "", dir, entries);

  const std::string group = test::programGroup(kProduct);
  const std::vector<std::string> expected = {
      group + "\\Game.lnk", group + "\\.lnk",     group + "\\read.me.lnk",
      group + "\\Tool.lnk", group + "\\Tool.lnk", group + "\\Uninstall " + kProduct + ".lnk",
  };
  EXPECT_EQ(gInstalledFiles, expected);
  EXPECT_EQ(test::listNames(group),
            (std::vector<std::string>{".lnk", "Game.lnk", "Tool.lnk", std::string("Uninstall ") + kProduct + ".lnk",
                                      "read.me.lnk"}));
  const test::LinkInfo config = test::readShortcut(group + "\\.lnk");
  ASSERT_TRUE(config.loaded);
  EXPECT_STRCASEEQ(config.target.c_str(), (dir + "\\.config").c_str());
  const test::LinkInfo tool = test::readShortcut(group + "\\Tool.lnk");
  ASSERT_TRUE(tool.loaded);
  EXPECT_STRCASEEQ(tool.target.c_str(), (dir + "\\b\\Tool.exe").c_str());
  EXPECT_STRCASEEQ(tool.workDir.c_str(), (dir + "\\b\\").c_str());
  clearInstallLists();
}

// `size` bytes that do not pack.
std::string noise(size_t size, uint32_t seed) {
  std::string out(size, 0);
  for (char& c : out) c = char((seed = seed * 1103515245u + 12345u) >> 16);
  return out;
}

// An LZMA package installs byte for byte: files in several blocks (one
// larger than the block size, alone in its own), subfolders, an empty and
// an as-is file beside the blocks, and a no-overwrite file whose earlier
// copy stays while its bytes in the block are passed over. The bar moves by
// the bytes decoded, beyond one step per entry.
TEST_F(InstallRunTest, SolidPackageInstalls) {
  TempDir temp("run-solid");
  const std::string big = noise(300000, 5);
  const std::vector<PackageItem> items = {
      dirItem("\\sub\\"),
      dirItem("\\sub\\deep\\"),
      fileItem("\\a.txt", std::string(5000, 'a')),
      fileItem("\\keep.txt", "new", 0x24),
      fileItem("\\sub\\big.bin", big),
      fileItem("\\sub\\deep\\b.txt", "deep down"),
      fileItem("\\empty.txt", ""),
      fileItem("\\raw.dat", "stored as it is", 0x21),
  };
  const std::string dir = temp / "app";
  CreateDirectoryA(dir.c_str(), nullptr);
  ASSERT_TRUE(test::writeBytes(dir + "\\keep.txt", "old", 3));
  const int bar = runBytes(temp, assembleSolidPackage(input(items), 100000), dir, false);
  EXPECT_EQ(test::readText(dir + "\\a.txt"), std::string(5000, 'a'));
  EXPECT_EQ(test::readText(dir + "\\keep.txt"), "old");
  EXPECT_EQ(test::readText(dir + "\\sub\\big.bin"), big);
  EXPECT_EQ(test::readText(dir + "\\sub\\deep\\b.txt"), "deep down");
  EXPECT_EQ(test::readText(dir + "\\empty.txt"), "");
  EXPECT_EQ(test::readText(dir + "\\raw.dat"), "stored as it is");
  EXPECT_EQ(gStatusTexts.back(), "Done");
  EXPECT_GE(bar, int(items.size()) + 4);  // big.bin alone is 4 steps of 64 KiB
}

// A damaged block ends the run with "Corrupt file!" and the rollback, which
// leaves an earlier file as it was; a stop asked for while a block is being
// decoded rolls back too, without an error box.
TEST_F(InstallRunTest, SolidPackageDamagedOrStopped) {
  TempDir temp("run-solid-bad");
  const std::string big = noise(400000, 3);
  const std::vector<PackageItem> items = {
      dirItem("\\sub\\"),
      fileItem("\\a.txt", std::string(5000, 'a')),
      fileItem("\\sub\\big.bin", big),
      fileItem("\\z.a", "replaced"),
  };
  const std::vector<uint8_t> good = assembleSolidPackage(input(items), 10000);
  PackageView view;
  std::string why;
  ASSERT_TRUE(readPackageDescriptor(good, view, why));
  ASSERT_EQ(view.descriptor.blocks.size(), 3u);  // z.a, big.bin, a.txt: by extension
  std::vector<uint8_t> damaged = good;
  damaged[view.descriptor.blocks[1].dataOffset + 1000] ^= 0x20;

  const std::string dir = temp / "app";
  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
    const char* stopAt;
    const char* title;
    int button;
    const char* box;
  };
  const std::string errorTitle = std::string(kProduct) + " error";
  const Case cases[] = {
      {"damaged", &damaged, "", errorTitle.c_str(), IDOK, "Corrupt file!"},
      {"stopped", &good, "Unpack file:big.bin", kProduct, IDYES, "Stop installation?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::removeTree(dir);
    CreateDirectoryA(dir.c_str(), nullptr);
    ASSERT_TRUE(test::writeBytes(dir + "\\z.a", "earlier", 7));
    gStopAt = c.stopAt;
    BoxAnswer answer(c.title, c.button);
    runBytes(temp, *c.bytes, dir, false);
    EXPECT_EQ(answer.text(), c.box);
    EXPECT_EQ(gStatusTexts.back(), "Abort");
    EXPECT_EQ(test::listNames(dir), std::vector<std::string>{"z.a"});
    EXPECT_EQ(test::readText(dir + "\\z.a"), "earlier");
    clean();
  }
}

}  // namespace
}  // namespace onesetup
