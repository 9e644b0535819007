// The wizard dialog and what the rest of the installer uses of it: the step,
// the message list, the question box, the progress bar, the destination page.
#pragma once

#include "platform/os2def.h"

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

// Painting.
void DrawProgressBar(LONG value, LONG maximum);

// Destination page.
void ShowDestinationPage(void);
void BrowseDestination(void);
void ConfirmDestination(void);
MRESULT BrowseDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void MakePath(char* path);

// The error sound played before destination errors.
void PlayErrorSound(void);
