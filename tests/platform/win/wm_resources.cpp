// The test program's own resources: dialog templates for the window manager's
// tests and one pointer image.
#include "platform/pmwin.h"
#include "wm_templates.h"

namespace {

// The y axis points up, as usual in Presentation Manager: the buttons at y 4 form the bottom row
// and the label at y 60 is at the top. TEST_HIDDEN is the one item without WS_VISIBLE, so showing
// it is a real change that a test can trace. Cancel, not OK, carries BS_DEFAULT.
const DIALOGITEM kFormItems[] = {
    {1001, WC_STATIC, "~Name:", 4, 60, 40, 8, WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER | DT_MNEMONIC, nullptr},
    {1002, WC_ENTRYFIELD, "", 48, 60, 100, 8, WS_VISIBLE | WS_TABSTOP | ES_MARGIN | ES_AUTOSCROLL, nullptr},
    {1003, WC_LISTBOX, nullptr, 4, 24, 144, 32, WS_VISIBLE | WS_TABSTOP, nullptr},
    {DID_OK, WC_BUTTON, "~OK", 4, 4, 40, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP, nullptr},
    {DID_CANCEL, WC_BUTTON, "~Cancel", 50, 4, 40, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFAULT, nullptr},
    {TEST_HELP, WC_BUTTON, "~Help", 96, 4, 40, 14, WS_VISIBLE | WS_TABSTOP, nullptr},
    {TEST_HIDDEN, WC_BUTTON, "Hidden", 150, 4, 30, 14, WS_TABSTOP, nullptr},
};

// The item count is computed from the array, so a control added to kFormItems needs no second edit
// here.
const DIALOGTEMPLATE kForm = {"Test form",  20, 30, 186, 76, WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS,
                              FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON, 850, "8.Helv", kFormItems,
                              sizeof kFormItems / sizeof kFormItems[0]};

// No comes before Yes in the list although it lies to the right, so list order and screen order
// differ. Yes covers x 23 to 81 and No starts at 82.
const DIALOGITEM kAskItems[] = {
    {TEST_QUESTION, WC_STATIC, "", 10, 30, 160, 40, WS_VISIBLE | SS_TEXT | DT_WORDBREAK, nullptr},
    {7, WC_BUTTON, "~No", 82, 4, 58, 20, WS_VISIBLE | WS_TABSTOP | BS_DEFAULT, nullptr},
    {6, WC_BUTTON, "~Yes", 23, 4, 58, 20, WS_VISIBLE | WS_TABSTOP, nullptr},
};

// Has a dialog border and no title bar, unlike the other two templates, and its title is empty.
const DIALOGTEMPLATE kAsk = {"", 60, 50, 186, 76, WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER,
                             FCF_DLGBORDER | FCF_NOBYTEALIGN, 850, "8.Helv", kAskItems,
                             sizeof kAskItems / sizeof kAskItems[0]};

// No border and no tab stops: the dialog paints itself.
const DIALOGITEM kBareItems[] = {
    {1, WC_BUTTON, "~Next>>", 10, 4, 52, 14, WS_VISIBLE, nullptr},
};
// The item count 1 is written by hand and must be raised together with kBareItems.
const DIALOGTEMPLATE kBare = {"Bare", 20, 41, 224, 156, WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_NOBYTEALIGN,
                              FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON, 850, "8.Helv", kBareItems, 1};

// 32 strings of 32 characters, one character for a pixel. The size given in kIcon must agree with
// both numbers, since a bare array of pointers carries no lengths.
const char* const kIconRows[] = {
    "................................", "................................", "....RRRRRRRRRRRRRRRRRRRRRRRR....",
    "....RRRRRRRRRRRRRRRRRRRRRRRR....", "....RR....................RR....", "....RR..BBBBBBBBBBBBBBBB..RR....",
    "....RR..BBBBBBBBBBBBBBBB..RR....", "....RR..BB............BB..RR....", "....RR..BB..GGGGGGGG..BB..RR....",
    "....RR..BB..GGGGGGGG..BB..RR....", "....RR..BB..GG....GG..BB..RR....", "....RR..BB..GG....GG..BB..RR....",
    "....RR..BB..GG....GG..BB..RR....", "....RR..BB..GG....GG..BB..RR....", "....RR..BB..GG....GG..BB..RR....",
    "....RR..BB..GG....GG..BB..RR....", "....RR..BB..GG....GG..BB..RR....", "....RR..BB..GG....GG..BB..RR....",
    "....RR..BB..GG....GG..BB..RR....", "....RR..BB..GG....GG..BB..RR....", "....RR..BB..GGGGGGGG..BB..RR....",
    "....RR..BB..GGGGGGGG..BB..RR....", "....RR..BB............BB..RR....", "....RR..BBBBBBBBBBBBBBBB..RR....",
    "....RR..BBBBBBBBBBBBBBBB..RR....", "....RR....................RR....", "....RRRRRRRRRRRRRRRRRRRRRRRR....",
    "....RRRRRRRRRRRRRRRRRRRRRRRR....", "................................", "................................",
    "................................", "................................",
};
// The dots in the rows have no entry here; R, B and G do.
const ICONCOLOR kIconPalette[] = {{'R', 0xC00000}, {'B', 0x0000C0}, {'G', 0x00A000}};
// The final 3 is the number of palette entries and has to follow kIconPalette.
const POINTERIMAGE kIcon = {32, 32, kIconRows, kIconPalette, 3};

// A resource is named by its type and id together. The entries point at objects with static
// storage, so the pointers hold for the whole run.
const RESOURCE kEntries[] = {
    {RT_DIALOG, TEST_DLG_FORM, &kForm},
    {RT_DIALOG, TEST_DLG_ASK, &kAsk},
    {RT_DIALOG, TEST_DLG_BARE, &kBare},
    {RT_POINTER, TEST_ICON, &kIcon},
};

}  // namespace

// A const object at namespace scope has internal linkage in C++; the extern makes this table
// visible to the linker.
extern const RESOURCETABLE ProgramResources = {kEntries, sizeof kEntries / sizeof kEntries[0]};
