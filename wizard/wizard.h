// The wizard dialog and what the rest of the installer uses of it: the step,
// the message list, the question box, the progress bar, the destination page.
#pragma once

#include "platform/os2def.h"
#include "platform/pmwin.h"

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

MRESULT WizardDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Message list and question box.
void AddMessageLine(const char* text);
void AddMessageText(const char* text);
ULONG AskQuestion(HWND owner, const char* question);
MRESULT QuestionDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Frame helpers used at creation.
void CentreWindow(HWND hwnd);
void PruneSystemMenu(HWND frame);

// Painting: the wizard's own border, panel, groove and progress bar, in
// pixels of the wizard window with the origin at its lower left.
extern SWP WizardPosition;      // queried at creation, every paint and every bar
extern LONG SizeBorderWidth;    // SV_CXSIZEBORDER
extern LONG SizeBorderHeight;   // SV_CYSIZEBORDER
extern LONG TitleBarHeight;     // SV_CYTITLEBAR
extern POINTL PanelCorners[2];  // lower left and upper right of the inner panel
extern BOOL WizardMinimised;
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
