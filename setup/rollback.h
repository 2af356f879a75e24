// Undoing an install run that stopped before its last entry (the user's
// "Stop installation?" or an error), from the installed-files list and the
// created-directories list, with the progress bar counting down.
#pragma once
#include <string>

namespace onesetup {

// Deletes what this run created and shows each step in the status line; the
// bar counts down from its position by one per element handled and ends at
// 0. One pending window event is taken per element so the page repaints.
//
// A fresh installation removes every listed file and directory. When an
// earlier installation's record was carried over (gCarriedFiles/gCarriedDirs),
// only what this run added is removed: files that this run wrote and the
// earlier record did not list (compared without regard to case), and the
// directories this run created. The earlier installation's files, record and
// uninstaller stay.
//
// The product's uninstall registry key is never touched: registration is the
// run's last step and a rollback can only begin before it, so any key there
// belongs to an earlier installation, in this directory or another, which
// stays installed and must stay registered.
void rollback();

}  // namespace onesetup
