// The dialog manager and the modal loop, driven as a person would through the
// script runner: keys, clicks, nested dialogs, dismissal and destruction.
#include <sys/wait.h>

#include "platform/win/wm_core.h"
#include "wm_fixture.h"

using namespace wmtest;

namespace {

struct KeyCase {
  const char* name;
  const char* script;
  ULONG result;          // what WinDlgBox answers
  std::vector<ULONG> commands;  // WM_COMMAND ids the dialog saw, in order
};
// Printed by the test framework for a failing case: its name, not its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class DialogKeys : public WmTest, public ::testing::WithParamInterface<KeyCase> {};

// The form's first focus is the entry field (the first tab stop); Cancel is
// the template's default button; OK starts a group of the three buttons.
TEST_P(DialogKeys, PressTheRightButton) {
  const KeyCase& c = GetParam();
  Script(c.script);
  ULONG r = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  EXPECT_EQ(r, c.result);
  EXPECT_EQ(Commands(), c.commands);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogKeys,
    ::testing::Values(
        KeyCase{"EnterWithoutFocusedButtonPressesDefault", "key enter\n", DID_CANCEL, {DID_CANCEL}},
        KeyCase{"EnterOnFocusedButtonPressesIt", "key tab\nkey tab\nkey enter\n", DID_OK, {DID_OK}},
        KeyCase{"EnterOnHelpPressesHelp", "key backtab\nkey enter\n", TEST_HELP, {TEST_HELP}},
        KeyCase{"TabWrapsPastHiddenButton", "key backtab\nkey tab\nkey tab\nkey tab\nkey enter\n", DID_OK,
                {DID_OK}},
        KeyCase{"EscapeIsCancel", "key esc\n", DID_CANCEL, {DID_CANCEL}},
        KeyCase{"AltMnemonicClicksButton", "key alt+h\n", TEST_HELP, {TEST_HELP}},
        KeyCase{"PlainLetterOnButtonIsMnemonic", "key tab\nkey tab\ntype o\n", DID_OK, {DID_OK}},
        KeyCase{"ArrowMovesWithinGroup", "key tab\nkey tab\nkey right\nkey right\nkey enter\n", TEST_HELP,
                {TEST_HELP}},
        KeyCase{"ArrowWrapsWithinGroup", "key tab\nkey tab\nkey left\nkey enter\n", TEST_HELP, {TEST_HELP}},
        KeyCase{"ClickPressesButton", "click 3\n", TEST_HELP, {TEST_HELP}},
        KeyCase{"SpacePressesFocusedButton", "key tab\nkey tab\nkey space\n", DID_OK, {DID_OK}},
        KeyCase{"ArrowsGoRoundTheGroup", "key tab\nkey tab\nkey right\nkey right\nkey right\nkey enter\n",
                DID_OK, {DID_OK}},
        KeyCase{"AltF4Closes", "key alt+f4\n", DID_CANCEL, {DID_CANCEL}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WmTest, CloseBecomesCancelFromOtherSource) {
  Script("wait 10\n");
  OnCommand() = nullptr;
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  ASSERT_NE(dlg, 0u);
  WinPostMsg(dlg, WM_CLOSE, 0, 0);
  EXPECT_EQ(WinProcessDlg(dlg), (ULONG)DID_CANCEL);
  ASSERT_EQ(Log().back().msg, (ULONG)WM_COMMAND);
  EXPECT_EQ(Log().back().a, (ULONG)DID_CANCEL);
  EXPECT_EQ(Log().back().b, (ULONG)CMDSRC_OTHER);
  WinDestroyWindow(dlg);
}

// The default button moves to the focused push button and back.
TEST_F(WmTest, FocusedPushButtonShowsAsDefault) {
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  ASSERT_NE(dlg, 0u);
  HWND ok = WinWindowFromID(dlg, DID_OK), cancel = WinWindowFromID(dlg, DID_CANCEL);
  EXPECT_EQ(WinQueryWindowULong(dlg, QWL_DEFBUTTON), cancel);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(dlg, 1002));
  EXPECT_NE(WinQueryWindowULong(cancel, QWL_STYLE) & BS_DEFAULT, 0u);
  WinSetFocus(HWND_DESKTOP, ok);
  EXPECT_NE(WinQueryWindowULong(ok, QWL_STYLE) & BS_DEFAULT, 0u);
  EXPECT_EQ(WinQueryWindowULong(cancel, QWL_STYLE) & BS_DEFAULT, 0u);
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, 1002));
  EXPECT_EQ(WinQueryWindowULong(ok, QWL_STYLE) & BS_DEFAULT, 0u);
  EXPECT_NE(WinQueryWindowULong(cancel, QWL_STYLE) & BS_DEFAULT, 0u);
  WinDestroyWindow(dlg);
}

// Help opens the question box over the form; while it runs the form takes no
// input; Yes answers 6 to the nested WinDlgBox; Escape then ends the form.
TEST_F(WmTest, NestedModalLoopDisablesOwner) {
  std::vector<BOOL> ownerEnabledDuring;
  ULONG nested = 0;
  HWND form = 0;
  OnCommand() = [&](HWND hwnd, USHORT id) {
    if (hwnd == form && id == TEST_HELP) {
      nested = WinDlgBox(HWND_DESKTOP, hwnd, RecordingProc, 0, TEST_DLG_ASK, nullptr);
      ownerEnabledDuring.push_back(WinIsWindowEnabled(hwnd));
      return true;
    }
    if (hwnd != form) {
      ownerEnabledDuring.push_back(WinIsWindowEnabled(form));
      EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), hwnd);
    }
    return false;
  };
  Script("click 3\nclick 1\nclick 6\nkey esc\n");
  form = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  ASSERT_NE(form, 0u);
  EXPECT_EQ(WinProcessDlg(form), (ULONG)DID_CANCEL);
  EXPECT_EQ(nested, 6u);
  // click 1 is refused: the form's OK is not a control of the active question box.
  EXPECT_EQ(Commands(), (std::vector<ULONG>{TEST_HELP, 6, DID_CANCEL}));
  EXPECT_EQ(ownerEnabledDuring, (std::vector<BOOL>{FALSE, TRUE}));
  WinDestroyWindow(form);
  auto notes = TraceLines("note");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("line 2"), std::string::npos) << notes[0];
  EXPECT_EQ(TraceLines("dismiss"), (std::vector<std::string>{"dismiss\t20\t6", "dismiss\t10\t2"}));
}

struct DestroyCase {
  const char* name;
  ULONG dismissFirst;  // 0: destroy only
  ULONG expected;
};
// Printed by the test framework for a failing case: its name, not its bytes.
void PrintTo(const DestroyCase& c, std::ostream* os) { *os << c.name; }

class DestroyedInLoop : public WmTest, public ::testing::WithParamInterface<DestroyCase> {};

TEST_P(DestroyedInLoop, LoopNoticesAndReturns) {
  ULONG dismiss = GetParam().dismissFirst;
  OnCommand() = [dismiss](HWND hwnd, USHORT id) {
    if (dismiss) WinDismissDlg(hwnd, dismiss);
    WinDestroyWindow(hwnd);
    return true;
  };
  Script("click 1\n");
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  ASSERT_NE(dlg, 0u);
  EXPECT_EQ(WinProcessDlg(dlg), GetParam().expected);
  EXPECT_FALSE(WinIsWindow(1, dlg));
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DestroyedInLoop,
                         ::testing::Values(DestroyCase{"DestroyedOnly", 0, DID_ERROR},
                                           DestroyCase{"DismissedThenDestroyed", 42, 42}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WmTest, DialogGeometryGrowsUpwardByTitleBar) {
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  ASSERT_NE(dlg, 0u);
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(dlg, &swp));
  LONG title = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  EXPECT_EQ(swp.x, 40);
  EXPECT_EQ(swp.y, 60);
  EXPECT_EQ(swp.cx, 372);
  EXPECT_EQ(swp.cy, 152 + title);
  SWP tb;
  ASSERT_TRUE(WinQueryWindowPos(WinWindowFromID(dlg, FID_TITLEBAR), &tb));
  EXPECT_EQ(tb.y, 152);  // above every control of the template
  SWP ok;
  ASSERT_TRUE(WinQueryWindowPos(WinWindowFromID(dlg, DID_OK), &ok));
  EXPECT_EQ(ok.x, 8);
  EXPECT_EQ(ok.y, 8);
  EXPECT_EQ(ok.cx, 80);
  EXPECT_EQ(ok.cy, 28);
  WinSetWindowPos(dlg, HWND_TOP, 100, 120, 0, 0, SWP_MOVE);
  // Without a title bar the frame is the template's rectangle; its position
  // counts from the owner's lower left.
  HWND ask = WinLoadDlg(HWND_DESKTOP, dlg, RecordingProc, 0, TEST_DLG_ASK, nullptr);
  ASSERT_NE(ask, 0u);
  ASSERT_TRUE(WinQueryWindowPos(ask, &swp));
  EXPECT_EQ(swp.x, 100 + 120);
  EXPECT_EQ(swp.y, 120 + 100);
  EXPECT_EQ(swp.cx, 372);
  EXPECT_EQ(swp.cy, 152);
  EXPECT_EQ(WinWindowFromID(ask, FID_TITLEBAR), 0u);
  WinDestroyWindow(ask);
  WinDestroyWindow(dlg);
  EXPECT_EQ(TraceLines("dialog"), (std::vector<std::string>{"dialog\t10\t40\t60\t372\t" + std::to_string(152 + title),
                                                            "dialog\t20\t220\t220\t372\t152"}));
  EXPECT_EQ(TraceLines("pos"), (std::vector<std::string>{"pos\t10\t100\t120\t372\t" + std::to_string(152 + title)}));
}

}  // namespace

namespace {

std::vector<std::pair<ULONG, ULONG>>& Sequence() {
  static std::vector<std::pair<ULONG, ULONG>> s;
  return s;
}

// Records the dialog's life as (message, first parameter's low word).
MRESULT SequenceProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: Sequence().push_back({msg, 0}); break;
    case WM_SHOW:
    case WM_ACTIVATE:
    case WM_COMMAND:
    case WM_DESTROY: Sequence().push_back({msg, SHORT1FROMMP(mp1)}); break;
    case WM_CHAR: Sequence().push_back({msg, SHORT2FROMMP(mp2)}); break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// The focus sits in the entry field; Escape reaches the dialog through the
// field's owner, becomes DID_CANCEL, and the dialog ends.
TEST_F(WmTest, DialogLifeAsAMessageSequence) {
  Sequence().clear();
  Script("key esc\n");
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, SequenceProc, 0, TEST_DLG_FORM, nullptr), (ULONG)DID_CANCEL);
  std::vector<std::pair<ULONG, ULONG>> expected = {
      {WM_INITDLG, 0},           {WM_SHOW, TRUE},  {WM_ACTIVATE, TRUE}, {WM_CHAR, VK_ESC},
      {WM_COMMAND, DID_CANCEL},  {WM_ACTIVATE, FALSE}, {WM_SHOW, FALSE}, {WM_DESTROY, 0},
  };
  EXPECT_EQ(Sequence(), expected);
}

}  // namespace
