// The process-wide state of the installer, declared here and nowhere else:
// the install context that start-up creates, the other single instances, the
// wizard's window and step, the painting state the wizard keeps between
// paints, and the run's count of failed files. Each is defined in the source
// file of the part that owns it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/exitcodes.h"
#include "platform/os2def.h"
#include "platform/pmstddlg.h"
#include "platform/pmwin.h"

#define DEST_PATH_SIZE 260
#define INPUT_BUFFER_SIZE 8192

struct InstallContext {
  int outputFile;                        // descriptor of the file being written, -1 when none
  FILE* packageFile;                     // the program's own file, opened "rb"
  char destinationPath[DEST_PATH_SIZE];  // ends in a backslash once accepted
  FILEDLG fileDialog;                    // filled anew by BrowseDestination
  LONG progressPercent;                  // 0 to 100
};

struct InstallCatalogue;

extern InstallContext* Context;
extern HAB AnchorBlock;
extern HMQ MessageQueue;
extern InstallCatalogue* Catalogue;
extern LONG ExitCode;
// The decoder's 8192-byte input buffer, allocated before the window system is
// started and released at shutdown (also reachable as InflateInputBuffer).
extern uint8_t* InputBuffer;

// The wizard (wizard/wizard.cpp).
enum WizardStep {
  STEP_LICENCE,
  STEP_ACCEPTED,
  STEP_DESTINATION,
  STEP_READY,
  STEP_FINISHED,
};
extern HWND WizardWindow;
extern HPOINTER AppPointer;
extern WizardStep CurrentStep;

// The wizard's painting (wizard/paint.cpp), in pixels of the wizard window
// with the origin at its lower left.
extern SWP WizardPosition;      // queried at creation, every paint and every bar
extern LONG SizeBorderWidth;    // SV_CXSIZEBORDER
extern LONG SizeBorderHeight;   // SV_CYSIZEBORDER
extern LONG TitleBarHeight;     // SV_CYTITLEBAR
extern POINTL PanelCorners[2];  // lower left and upper right of the inner panel
extern BOOL WizardMinimised;

// The installation run (extract/extract.cpp): how many files failed to
// install in this run (created, decoded or written incompletely, or refused
// for an unsafe name), and everything that failed in it and was told in the
// message list: the files, the package scan, the desktop folder and its
// objects. Nonzero InstallationErrors makes the exit code EXIT_INSTALL_FAILED.
extern int FailedFiles;
extern int InstallationErrors;

// Test hook: true when the fault switchboard (VORN_FAULTS, in the test
// variant of the program only) makes this allocation fail: "context",
// "input-buffer", "checker", "checker-buffer", "catalogue", "scan-text",
// "entry-name", "entry-title", "work-buffer".
bool AllocationFails(const char* what);
// Test hook: when the fault switchboard names this point ("pause-in-file" at
// every flush of a file's data, "pause-between-files" after each file,
// "pause-before-file" before each file's temporary is made), the
// process stops itself (SIGSTOP) until a test lets it go on. Nothing happens
// in the shipped program.
void PauseForTest(const char* point);
