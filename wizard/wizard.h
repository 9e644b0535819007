// The wizard dialog and what the rest of the installer uses of it: the step,
// the message list, the question box, the progress bar, the destination page.
#pragma once

#include "platform/os2def.h"
#include "platform/pmwin.h"
#include "startup/context.h"  // WizardWindow, CurrentStep and the painting state

MRESULT WizardDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Message list and question box.
void AddMessageLine(const char* text);
// Called with every line (CP850) as it goes into the message list, when set:
// the command line's --log and the unattended run's output.
extern void (*MessageLineObserver)(const char* line);
void AddMessageText(const char* text);
// One line in the message list when the drive of `path` (a drive-form path),
// or the boot drive for nullptr, cannot take files; returns whether it
// added one.
int AddDriveMessage(const char* path);
ULONG AskQuestion(HWND owner, const char* question);
MRESULT QuestionDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Frame helpers used at creation.
void CentreWindow(HWND hwnd);
void PruneSystemMenu(HWND frame);

// Painting: the wizard's own border, panel, groove and progress bar, in
// pixels of the wizard window with the origin at its lower left.
void SetUpPainting(void);
void PaintWizard(HPS hps, int lowerLeft, int upperRight, LONG panelColour);
void DrawProgressBar(LONG value, LONG maximum);
MRESULT PaintWizardWindow(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT NoteMinMaxFrame(MPARAM mp1);

// The pointer resources' images.
extern const POINTERIMAGE ApplicationIconImage;
extern const POINTERIMAGE SecondIconImage;

// Destination page.
void ShowDestinationPage(void);
void BrowseDestination(void);
void ConfirmDestination(void);
MRESULT BrowseDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void MakePath(char* path);

// The error sound played before destination errors.
void PlayErrorSound(void);
