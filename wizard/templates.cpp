// The program's own resources: dialog templates 100 (the wizard), 5003 (the
// question box) and 256 (the custom file dialog), and pointers 100 and 116.
// Positions and sizes are dialog units, origin at the lower left; controls
// are listed in tab order.
#include "platform/pmstddlg.h"
#include "platform/pmwin.h"
#include "wizard/tembo.h"
#include "wizard/wizard.h"

// Holds the installer's dialogs as constant data. Each item array lists the controls of one
// dialog, a template adds the frame, position and font and points to that array with its length,
// and the resource table makes the template reachable by type and id. An array has to stand before
// its template, because sizeof needs the finished array; the count then follows when items are
// added or removed. Nothing here runs: the dialog procedures find the controls through the ids, so
// an id must stay in step with the code that uses it.
#define DIALOG_FONT "8.Helv"
#define DIALOG_STYLE (WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS)
#define CONTROL (WS_VISIBLE)
#define TEXT_CENTRED (SS_TEXT | DT_CENTER | DT_VCENTER)
#define TEXT_LEFT_TOP (SS_TEXT | DT_LEFT | DT_TOP)
// Includes the tab stop. A button built from plain BS_PUSHBUTTON, such as Cancel in the file
// dialog, is reached with the arrow keys within its group instead.
#define PUSH_BUTTON (WS_TABSTOP | BS_PUSHBUTTON)

// The groove is painted from a seventh to a fifth of the window height, roughly 22 to 31 of 156
// units. That falls between the top of the buttons (7 + 14 = 21) and the bottom of Browse (36), so
// moving either row can cover the bar. The destination field and Browse are visible here and
// hidden during creation.
static const DIALOGITEM WizardItems[] = {
    {IDC_HEADING, WC_STATIC, "Vorn installer Version 4.33", 5, 143, 213, 8, CONTROL | TEXT_CENTRED, nullptr},
    {IDC_INTRO, WC_STATIC, "This will install the software on your PC", 5, 135, 213, 8,
     CONTROL | TEXT_CENTRED, nullptr},
    {IDC_CANCEL, WC_BUTTON, "~Cancel", 3, 7, 52, 14, CONTROL | PUSH_BUTTON | BS_DEFAULT, nullptr},
    {IDC_PREVIOUS, WC_BUTTON, "<<~Previous", 59, 7, 52, 14, CONTROL | PUSH_BUTTON, nullptr},
    {IDC_NEXT, WC_BUTTON, "~Next>>", 113, 7, 52, 14, CONTROL | PUSH_BUTTON, nullptr},
    {IDC_HELP, WC_BUTTON, "Help", 168, 7, 52, 14, CONTROL | PUSH_BUTTON, nullptr},
    {IDC_MESSAGES_LABEL, WC_STATIC, "Messages :", 4, 126, 99, 8, CONTROL | TEXT_LEFT_TOP, nullptr},
    {IDC_MESSAGES, WC_LISTBOX, "", 5, 63, 213, 59, CONTROL | WS_TABSTOP | LS_HORZSCROLL, DIALOG_FONT},
    {IDC_PROMPT, WC_STATIC, "", 5, 52, 213, 8, CONTROL | SS_TEXT | DT_LEFT | DT_VCENTER, nullptr},
    {IDC_DESTINATION, WC_ENTRYFIELD, "", 5, 40, 156, 8, CONTROL | WS_TABSTOP | ES_MARGIN | ES_AUTOSCROLL,
     nullptr},
    {IDC_BROWSE, WC_BUTTON, "~Browse", 168, 36, 52, 14, CONTROL | PUSH_BUTTON, nullptr},
    {IDC_APPICON, WC_STATIC, "#100", 183, 123, 16, 15, CONTROL | SS_ICON, nullptr},
    {IDC_SECONDICON, WC_STATIC, "#116", 206, 123, 16, 15, CONTROL | SS_ICON, nullptr},
};

// CentreWindow replaces the position 20, 41 at creation. The frame has no sizing border, which
// matters because the panel's corners are computed only once. PruneSystemMenu needs FCF_SYSMENU
// and does nothing without that menu.
static const DIALOGTEMPLATE WizardTemplate = {
    "Vorn installer",
    20,
    41,
    224,
    156,
    DIALOG_STYLE | FS_NOBYTEALIGN,
    FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON,
    850,
    DIALOG_FONT,
    WizardItems,
    sizeof WizardItems / sizeof WizardItems[0],
};

// No is the default button, so Enter does not confirm. The icon "#100" is a pointer resource of
// this program, while SS_SYSICON makes "#14" a system pointer that needs no table entry.
static const DIALOGITEM QuestionItems[] = {
    {IDC_QUESTION_FRAME, WC_STATIC, "", 1, 21, 183, 84, CONTROL | TEXT_LEFT_TOP, nullptr},
    {IDC_QUESTION_TEXT, WC_STATIC, "", 10, 32, 171, 69, CONTROL | SS_TEXT | DT_WORDBREAK, nullptr},
    {IDC_QUESTION_ICON, WC_STATIC, "#100", 163, 3, 22, 16, CONTROL | SS_ICON, nullptr},
    {IDC_QUESTION_FRAME, WC_STATIC, "#14", 1, 3, 22, 16, CONTROL | SS_SYSICON, nullptr},
    {IDC_QUESTION_NO, WC_BUTTON, "~No", 82, 1, 58, 20, CONTROL | PUSH_BUTTON | BS_DEFAULT, nullptr},
    {IDC_QUESTION_YES, WC_BUTTON, "~Yes", 23, 1, 59, 20, CONTROL | PUSH_BUTTON, nullptr},
};

static const DIALOGTEMPLATE QuestionTemplate = {
    "",
    120,
    100,
    186,
    106,
    DIALOG_STYLE | FS_DLGBORDER,
    FCF_DLGBORDER | FCF_NOBYTEALIGN,
    850,
    DIALOG_FONT,
    QuestionItems,
    sizeof QuestionItems / sizeof QuestionItems[0],
};

// The filename label starts at x 257, outside the dialog's width of 181, so it is never seen. The
// file and directory lists overlap, as do the Drive and File labels. BS_HELP makes Help send
// WM_HELP instead of WM_COMMAND.
static const DIALOGITEM BrowseItems[] = {
    {DID_FILENAME_TXT, WC_STATIC, "Open  filename:", 257, 6, 150, 173, CONTROL | WS_GROUP | SS_HALFTONEFRAME,
     nullptr},
    {DID_FILENAME_ED, WC_ENTRYFIELD, "", 7, 140, 170, 8, CONTROL | WS_TABSTOP | ES_MARGIN | ES_AUTOSCROLL,
     nullptr},
    {DID_FILTER_TXT, WC_STATIC, "Type of file:", 6, 128, 160, 8, CONTROL | WS_GROUP | TEXT_LEFT_TOP, nullptr},
    {DID_FILTER_CB, WC_COMBOBOX, "", 7, 93, 172, 35, CONTROL | WS_TABSTOP | CBS_DROPDOWNLIST, nullptr},
    {DID_DRIVE_TXT, WC_STATIC, "Drive:", 6, 149, 133, 8, CONTROL | WS_GROUP | TEXT_LEFT_TOP, nullptr},
    {DID_DRIVE_CB, WC_COMBOBOX, "", 6, 80, 133, 68, CONTROL | WS_TABSTOP | CBS_DROPDOWNLIST, nullptr},
    {DID_FILES_TXT, WC_STATIC, "File:", 6, 149, 133, 8, CONTROL | WS_GROUP | TEXT_LEFT_TOP, nullptr},
    {DID_FILES_LB, WC_LISTBOX, "", 6, 25, 133, 86, CONTROL | WS_TABSTOP | LS_HORZSCROLL, nullptr},
    {DID_DIRECTORY_TXT, WC_STATIC, "Directory:", 6, 128, 128, 8, CONTROL | WS_GROUP | TEXT_LEFT_TOP, nullptr},
    {DID_DIRECTORY_LB, WC_LISTBOX, "", 6, 26, 133, 101, CONTROL | WS_TABSTOP | LS_HORZSCROLL | LS_OWNERDRAW,
     nullptr},
    {DID_OK_PB, WC_BUTTON, "~Ok", 80, 4, 59, 14, CONTROL | WS_GROUP | PUSH_BUTTON | BS_DEFAULT, nullptr},
    {DID_CANCEL_PB, WC_BUTTON, "~Cancel", 6, 4, 59, 14, CONTROL | BS_PUSHBUTTON, nullptr},
    {DID_HELP_PB, WC_BUTTON, "~Help", 91, 4, 59, 14, CONTROL | BS_PUSHBUTTON | BS_HELP | BS_NOPOINTERFOCUS,
     nullptr},
    {IDC_BROWSE_ICON_SECOND, WC_STATIC, "#116", 151, 132, 20, 16, CONTROL | SS_ICON, nullptr},
    {IDC_BROWSE_ICON_APP, WC_STATIC, "#100", 151, 104, 20, 16, CONTROL | SS_ICON, nullptr},
};

static const DIALOGTEMPLATE BrowseTemplate = {
    "",
    39,
    45,
    181,
    159,
    DIALOG_STYLE | FS_DLGBORDER,
    FCF_TITLEBAR | FCF_SYSMENU,
    850,
    DIALOG_FONT,
    BrowseItems,
    sizeof BrowseItems / sizeof BrowseItems[0],
};

// The type is part of the key: the wizard dialog and the application pointer both have id 100.
static const RESOURCE ResourceEntries[] = {
    {RT_DIALOG, DLG_WIZARD, &WizardTemplate},   {RT_DIALOG, DLG_QUESTION, &QuestionTemplate},
    {RT_DIALOG, DLG_BROWSE, &BrowseTemplate},   {RT_POINTER, PTR_APPLICATION, &ApplicationIconImage},
    {RT_POINTER, PTR_SECOND, &SecondIconImage},
};

const RESOURCETABLE ProgramResources = {ResourceEntries, sizeof ResourceEntries / sizeof ResourceEntries[0]};
