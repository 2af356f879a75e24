// Titles, ids and contents of the driver's test program, shared by the
// program and its test.
#pragma once

namespace fixture {

constexpr char kTitle[] = "Driver fixture";
constexpr char kQuestionTitle[] = "Fixture question";
constexpr char kQuestionText[] = "Go on with the test?";

enum Id {
  kStatus = 100,      // static: "ready", then "yes"/"no" after the question
  kAsk = 101,         // push button: opens the Yes/No message box
  kEdit = 102,        // edit field
  kCheck = 103,       // auto check box, starts unchecked
  kProgress = 104,    // progress bar, range 0..kProgressMax at kProgressPos
  kList = 105,        // list box with kLines
  kDisabled = 106,    // disabled push button; a click would set "clicked"
  kPanelLabel = 200,  // static on a child panel
};

constexpr int kProgressMax = 7;
constexpr int kProgressPos = 3;
constexpr const char* kLines[] = {"first", "Zweite Zeile: \xE4\xF6\xFC", "C:\\Program Files\\x"};

}  // namespace fixture
