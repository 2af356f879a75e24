// Undoing an install run that stopped before its last entry (the user's
// "Stop installation?" or an error), from the installed-files list and the
// created-directories list, with the progress bar counting down.
#pragma once
#include <string>

namespace onesetup {

// Undoes what this run did to the disk and shows each step in the status
// line; the bar counts down from its position by one per element handled
// and ends at 0. One pending window event is taken per element so the page
// repaints.
//
// Every file that this run wrote is deleted (read-only ones too), then every
// earlier file that it kept (gKeptFiles) is moved back to its place, the
// latest kept first, and then the directories this run created are removed.
// So an earlier installation in the same directory, and any file of the
// user's that the run replaced or removed, is back byte for byte with its
// attributes and dates; a file that an earlier record lists but that was
// missing before the run is missing again. The carried-over record's
// directories stay, as do the earlier record and uninstaller, which only a
// completed run rewrites.
//
// The product's uninstall registry key is never touched: registration is the
// run's last step and a rollback can only begin before it, so any key there
// belongs to an earlier installation, in this directory or another, which
// stays installed and must stay registered.
void rollback();

// After a completed run: deletes the kept earlier files, or has the system
// delete one at the next start when it cannot go now (a program still runs
// from it).
void dropKeptFiles();

}  // namespace onesetup
