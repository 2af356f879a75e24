// The driver against a program of its own with known controls, in another
// process as every program under test is.
#include "tests/win/driver/gui_driver.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include "tests/win/driver/driver_fixture.h"

namespace onesetup::test {
namespace {

// Each test starts its own fixture process; ChildProcess ends it in its destructor if it still
// runs.
class GuiDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path is quoted because start() takes a whole command line and the folder may contain
    // blanks.
    ASSERT_TRUE(app_.start("\"" + testProgramDir() + "driver_fixture.exe\"")) << lastDriverError();
    // Passing the pid keeps a fixture window from another process from being picked.
    window_ = waitWindow(fixture::kTitle, kDefaultWaitMs, app_.pid());
    ASSERT_NE(window_, nullptr) << lastDriverError();
    // The panel label is the last control created, so once it is found every other control exists
    // too.
    ASSERT_NE(waitControl(window_, fixture::kPanelLabel), nullptr) << lastDriverError();
  }

  ChildProcess app_;
  HWND window_ = nullptr;
};

// No control has id 999, so it checks the empty answers: "", -1 and false.
TEST_F(GuiDriver, ReadsEveryKindOfControl) {
  EXPECT_EQ(controlText(window_, fixture::kStatus), "ready");
  EXPECT_EQ(controlText(window_, fixture::kPanelLabel), "on a panel");
  EXPECT_EQ(controlText(window_, 999), "");
  EXPECT_EQ(progressPos(window_, fixture::kProgress), fixture::kProgressPos);
  EXPECT_EQ(progressMax(window_, fixture::kProgress), fixture::kProgressMax);
  EXPECT_EQ(progressPos(window_, 999), -1);
  // The fixture adds its lines in the system's code page; the driver reads UTF-8.
  std::vector<std::string> want;
  for (const char* line : fixture::kLines) want.push_back(fromAnsi(line));
  EXPECT_EQ(listBoxLines(window_, fixture::kList), want);
  EXPECT_TRUE(isControlEnabled(window_, fixture::kAsk));
  EXPECT_FALSE(isControlEnabled(window_, fixture::kDisabled));
  EXPECT_TRUE(isControlVisible(window_, fixture::kEdit));
  EXPECT_FALSE(isControlVisible(window_, 999));
}

TEST_F(GuiDriver, WritesTextAndTogglesCheckBox) {
  // The text with a backslash and blanks must come back unchanged after its round trip through
  // wide characters.
  EXPECT_TRUE(setControlText(window_, fixture::kEdit, "C:\\Dir with blanks"));
  EXPECT_EQ(controlText(window_, fixture::kEdit), "C:\\Dir with blanks");

  EXPECT_FALSE(isChecked(window_, fixture::kCheck));
  ASSERT_TRUE(clickControl(window_, fixture::kCheck));
  // clickControl only posts BM_CLICK, so the check state is polled for up to 5 s.
  DWORD start = GetTickCount();
  while (!isChecked(window_, fixture::kCheck) && GetTickCount() - start < 5000) Sleep(20);
  EXPECT_TRUE(isChecked(window_, fixture::kCheck));
}

TEST_F(GuiDriver, AnswersTheMessageBoxAClickOpens) {
  struct Case {
    int button;  // 0: press Enter, which picks the default button (Yes)
    const char* status;
  } cases[] = {{IDNO, "no"}, {IDYES, "yes"}, {0, "yes"}};
  // All cases share one process, so order matters: "no" first changes the status away from
  // "ready", and the Enter case resets it so that the "yes" left by the second case cannot satisfy
  // the wait.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ASSERT_TRUE(clickControl(window_, fixture::kAsk));
    HWND box = waitMessageBox(fixture::kQuestionTitle, kDefaultWaitMs, app_.pid());
    ASSERT_NE(box, nullptr) << lastDriverError();
    // messageBoxText reads the static control 0xFFFF of the box.
    EXPECT_EQ(messageBoxText(box), fixture::kQuestionText);
    if (c.button != 0) {
      EXPECT_TRUE(pressMessageBoxButton(box, c.button));
    } else {
      ASSERT_TRUE(setControlText(window_, fixture::kStatus, "ready"));  // so "yes" must be new
      // The key goes to the focused control of the box's thread, where Enter picks the default
      // button.
      pressKey(box, VK_RETURN);
    }
    // The handler sets the status only after MessageBoxA returns, so the box must be gone first.
    EXPECT_TRUE(waitWindowGone(box)) << lastDriverError();
    EXPECT_TRUE(waitControlText(window_, fixture::kStatus, c.status)) << lastDriverError();
  }
}

TEST_F(GuiDriver, RefusesWhatAUserCouldNotClick) {
  // The refused click is never posted, which is why the status must still read "ready".
  EXPECT_FALSE(clickControl(window_, fixture::kDisabled));
  EXPECT_FALSE(clickControl(window_, 999));
  EXPECT_EQ(controlText(window_, fixture::kStatus), "ready");
}

TEST_F(GuiDriver, FailedWaitsTimeOutAndSayWhy) {
  // Short time-outs keep the test quick; the error text must quote the searched title.
  EXPECT_EQ(waitWindow("No such window", 100), nullptr);
  EXPECT_NE(lastDriverError().find("No such window"), std::string::npos) << lastDriverError();
  EXPECT_EQ(waitControl(window_, 999, 100), nullptr);
  EXPECT_FALSE(waitControlText(window_, fixture::kStatus, "never", 100));
  // The failure text carries the last value read, here "ready".
  EXPECT_NE(lastDriverError().find("ready"), std::string::npos) << lastDriverError();
}

TEST_F(GuiDriver, EscapeClosesTheProgram) {
  // The fixture's loop catches the posted Escape and destroys its window.
  pressKey(window_, VK_ESCAPE);
  EXPECT_TRUE(waitWindowGone(window_)) << lastDriverError();
  ASSERT_TRUE(app_.wait()) << lastDriverError();
  // PostQuitMessage(0) makes WinMain return 0, which becomes the exit code.
  EXPECT_EQ(app_.exitCode(), 0u);
}

}  // namespace
}  // namespace onesetup::test
