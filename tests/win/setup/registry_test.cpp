// Registry access against the real (Wine) registry under HKEY_LOCAL_MACHINE.
#include "win/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace onesetup {
namespace {

// Every test works below this key. The fixture deletes its whole tree before and after each test,
// so each test starts with nothing there.
const char kBase[] = "Software\\OneSetupTest\\Registry";

class RegistryTest : public ::testing::Test {
 protected:
  // Cleanup calls the system function directly, so it does not depend on regDeleteTree, which is
  // under test.
  void SetUp() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kBase); }
  void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kBase); }

  static std::string key(const std::string& sub) { return std::string(kBase) + "\\" + sub; }

  // Stores raw data of any kind, bypassing the code under test.
  static void store(const std::string& sub, const char* value, DWORD type, const void* data, DWORD size) {
    // Creates the key along with any missing parents. An ASSERT that fails here ends only this
    // helper, and gtest still records the failure.
    HKEY k;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, key(sub).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, value, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(k);
  }

  static bool exists(const std::string& fullKey) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, fullKey.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
  }
};

// regRead returns REG_SZ text up to the first null and DWORDs as signed decimals, so 0xFFFFFFFF
// reads as -1. Expandable strings, binary data, missing values and missing keys all read as empty
// text.
TEST_F(RegistryTest, ReadsValueKinds) {
  const std::string s254(254, 'a');
  const std::string s255(255, 'b');
  const DWORD allBits = 0xFFFFFFFF;
  const DWORD small = 1234;
  const unsigned char binary[] = {'x', 'y', 0};
  // Sizes count the terminator: 254 letters take 255 bytes, the largest size that still reads.
  store("kinds", "s254", REG_SZ, s254.c_str(), 255);
  // 255 letters take 256 bytes, one too many.
  store("kinds", "s255", REG_SZ, s255.c_str(), 256);
  store("kinds", "dword-1", REG_DWORD, &allBits, 4);
  store("kinds", "dword", REG_DWORD, &small, 4);
  store("kinds", "expand", REG_EXPAND_SZ, "C:\\x", 5);
  store("kinds", "binary", REG_BINARY, binary, 3);
  store("kinds", "embedded", REG_SZ, "ab\0cd", 6);
  store("kinds", "empty", REG_SZ, "", 1);

  struct Case {
    const char* key;  // relative to the test key, may begin with backslashes
    const char* value;
    std::string expected;
  } cases[] = {
      {"kinds", "s254", s254},     {"kinds", "s255", ""},  // 256 bytes with the terminator: unreadable
      {"kinds", "dword-1", "-1"},  {"kinds", "dword", "1234"}, {"kinds", "expand", ""},  {"kinds", "binary", ""},
      {"kinds", "embedded", "ab"}, {"kinds", "empty", ""},     {"kinds", "missing", ""}, {"nokey", "s254", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(regRead(HKEY_LOCAL_MACHINE, key(c.key).c_str(), c.value), c.expected) << c.key << " / " << c.value;
  }
}

// regRead, regCreateKey, regSubkeyName and regDeleteKey each drop one leading backslash; create
// and delete return 1 on success.
TEST_F(RegistryTest, DropsExactlyOneLeadingBackslash) {
  store("k", "v", REG_SZ, "text", 5);
  EXPECT_EQ(regRead(HKEY_LOCAL_MACHINE, ("\\" + key("k")).c_str(), "v"), "text");
  // Two backslashes keep one, and a key name may not begin with one.
  EXPECT_EQ(regRead(HKEY_LOCAL_MACHINE, ("\\\\" + key("k")).c_str(), "v"), "");
  EXPECT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, ("\\" + key("created")).c_str()), 1);
  EXPECT_TRUE(exists(key("created")));
  // Index 0 is the only subkey, since SetUp emptied the base key.
  EXPECT_EQ(regSubkeyName(HKEY_LOCAL_MACHINE, ("\\" + std::string(kBase)).c_str(), 0), "created");
  EXPECT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, ("\\" + key("created")).c_str()), 1);
  EXPECT_FALSE(exists(key("created")));
}

// regWrite creates a, b and c on the way and stores a REG_SZ value whose size includes the
// terminating null.
TEST_F(RegistryTest, WriteCreatesMissingParentsAndStoresTerminatedText) {
  const std::string deep = key("a\\b\\c");
  ASSERT_EQ(regWrite(HKEY_LOCAL_MACHINE, deep.c_str(), "UninstallString", "\"C:\\x\\uninstall.EXE\""), 1);
  EXPECT_EQ(regRead(HKEY_LOCAL_MACHINE, deep.c_str(), "UninstallString"), "\"C:\\x\\uninstall.EXE\"");

  HKEY k;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, deep.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // With no buffer, the query fills in only the type and the size.
  RegQueryValueExA(k, "UninstallString", nullptr, &type, nullptr, &size);
  RegCloseKey(k);
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(size, DWORD(strlen("\"C:\\x\\uninstall.EXE\"") + 1));
}

// regSet does not create a missing key; it shows a modal box and returns 0. The box blocks this
// thread, so a second thread finds it by the standard dialog class, reads its title and its static
// text (control id 0xFFFF), and presses OK.
TEST_F(RegistryTest, SetOnMissingKeyShowsTheErrorBoxAndReturnsZero) {
  // Our own window in front: the box must be modal to it.
  HWND own = CreateWindowA("STATIC", "OneSetup registry test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  SetForegroundWindow(own);
  const bool ownInFront = GetForegroundWindow() == own;

  std::atomic<bool> done{false};
  std::string title, text;
  HWND owner = nullptr;
  // Polls up to 1000 times at 10 ms intervals. The done flag stops the polling early if regSet
  // returns without showing a box, so join does not wait the full ten seconds.
  std::thread closer([&] {
    // Bounded: 10 s of polling for the box.
    for (int i = 0; i < 1000 && !done; ++i) {
      HWND box = FindWindowA("#32770", "Fehler");
      if (box) {
        char buf[256] = {};
        GetWindowTextA(box, buf, sizeof buf);
        title = buf;
        GetDlgItemTextA(box, 0xFFFF, buf, sizeof buf);
        text = buf;
        owner = GetWindow(box, GW_OWNER);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        return;
      }
      Sleep(10);
    }
  });
  int result = regSet(HKEY_LOCAL_MACHINE, key("missing").c_str(), "v", "t");
  done = true;
  closer.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(title, "Fehler");
  EXPECT_EQ(text, "Ein Fehler ist aufgetreten");
  EXPECT_FALSE(exists(key("missing")));
  // SetForegroundWindow may be refused, so the owner is checked only when our window actually came
  // to the front.
  if (ownInFront) {
    EXPECT_EQ(owner, own);
  }
  DestroyWindow(own);
}

// regDeleteTree removes the key together with all nested subkeys and values, and it leaves the
// sibling alone.
TEST_F(RegistryTest, DeleteTreeRemovesNestedKeys) {
  store("tree\\a\\deep\\deeper", "v", REG_SZ, "x", 2);
  store("tree\\a\\second", "v", REG_SZ, "x", 2);
  store("tree\\b", "v", REG_SZ, "x", 2);
  store("tree", "v", REG_SZ, "x", 2);
  store("sibling", "v", REG_SZ, "x", 2);

  regDeleteTree(HKEY_LOCAL_MACHINE, key("tree").c_str());
  EXPECT_FALSE(exists(key("tree")));
  EXPECT_TRUE(exists(key("sibling")));

  // A key that is not there: nothing happens, and the call returns.
  regDeleteTree(HKEY_LOCAL_MACHINE, key("never").c_str());
  EXPECT_TRUE(exists(key("sibling")));
  // Only the sibling is left under the base key, so index 1 is past the end and gives empty text.
  EXPECT_EQ(regSubkeyName(HKEY_LOCAL_MACHINE, kBase, 0), "sibling");
  EXPECT_EQ(regSubkeyName(HKEY_LOCAL_MACHINE, kBase, 1), "");
}

// The product name is appended unchanged to the uninstall path.
TEST(RegistryNames, UninstallKey) {
  EXPECT_EQ(uninstallKey("Example Game"), "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Example Game");
}

}  // namespace
}  // namespace onesetup
