// Dialog and control identifiers of the installer's resources: the wizard
// (100), the question box (5003), the custom file dialog (256) and the two
// pointer resources.
#pragma once

// Dialog templates.
#define DLG_WIZARD 100
#define DLG_QUESTION 5003
#define DLG_BROWSE 256

// Pointer resources.
#define PTR_APPLICATION 100
#define PTR_SECOND 116

// The wizard's controls.
#define IDC_NEXT 1
#define IDC_CANCEL 2
#define IDC_APPICON 100
#define IDC_MESSAGES 101
#define IDC_HEADING 102
#define IDC_INTRO 103
#define IDC_PROMPT 104
#define IDC_PREVIOUS 105
#define IDC_HELP 106
#define IDC_MESSAGES_LABEL 107
#define IDC_SECONDICON 116
#define IDC_DESTINATION 117
#define IDC_BROWSE 118

// The wizard's redraw timer.
#define TIMER_PROGRESS 32765
#define TIMER_PERIOD_MS 500

// The question box's controls.
#define IDC_QUESTION_YES 6
#define IDC_QUESTION_NO 7
#define IDC_QUESTION_FRAME 5095
#define IDC_QUESTION_TEXT 5004
#define IDC_QUESTION_ICON 100

// The custom file dialog's controls are the standard file dialog's own
// (DID_FILENAME_TXT .. DID_FILES_LB, DID_HELP_PB in pmstddlg.h), plus its icons.
#define IDC_BROWSE_ICON_SECOND 116
#define IDC_BROWSE_ICON_APP 100
