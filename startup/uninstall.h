// The uninstaller: `SETUP --uninstall [--unattended] [--dest PATH]`, run by
// the package file itself or by the copy of the installer program kept
// beside the install record (extract/record.h).
//
// It finds the record (by --dest, else the one whose package is this
// program's file), asks once, then removes every recorded file whose
// content still matches the record, the directories the installation used
// when they are empty at the end, the desktop folder and its objects with
// their launchers, links and icons, the uninstaller's copy and the record.
// Files the user changed and files the installation did not write are kept,
// each named in a line. Every step can be done again: a run ended half way
// (a stop signal, a file that could not be removed) keeps the record, and a
// second run finishes the job.
#pragma once

#include "platform/exitcodes.h"  // EXIT_UNINSTALL_KEPT, EXIT_UNINSTALL_NO_RECORD, EXIT_UNINSTALL_DECLINED

// Runs the uninstaller with the program's command line (argv[0] the
// program). Ends the process with its exit code.
int RunUninstall(int argc, char* argv[]);

// The uninstaller's copy started with no arguments, as from a file manager:
// it carries no package, so its check fails. When the program's file
// (`programName`, its platform path) is that copy (the program image alone,
// uninstall-HASH in the record directory), runs the uninstaller for the
// installation whose record names it, as `--uninstall --dest DEST` does,
// and ends the process; without such a record, as `--uninstall` (it says
// that nothing is recorded, exit 6). Returns for any other program.
void RunAsUninstallerCopy(const char* programName);
