// The dialog manager and the modal loop, driven as a person would through the
// script runner: keys, clicks, nested dialogs, dismissal and destruction.
#include <sys/wait.h>

#include "platform/win/wm_core.h"
#include "tests/support/messages.h"
#include "wm_fixture.h"

using namespace wmtest;
using vorntest::Lines;
using vorntest::MessageSpy;

namespace {

struct KeyCase {
  const char* name;
  const char* script;
  ULONG result;  // what WinDlgBox answers
  // Where the focus went and what the dialog was told to do, in order.
  Lines sequence;
};
// Printed by the test framework for a failing case: its name, not its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class DialogKeys : public WmTest, public ::testing::WithParamInterface<KeyCase> {};

// The form's first focus is the entry field (the first tab stop); Cancel is
// the template's default button; OK starts a group of the three buttons; the
// hidden button is never reached.
TEST_P(DialogKeys, PressTheRightButton) {
  const KeyCase& c = GetParam();
  MessageSpy spy;
  spy.next = RecordingProc;
  Script(c.script);
  ULONG r = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, MessageSpy::DialogProc, 0, TEST_DLG_FORM, nullptr);
  EXPECT_EQ(r, c.result);
  EXPECT_SEQUENCE(vorntest::Only(spy.Sequence(), {"WM_SETFOCUS on", "WM_COMMAND", "WM_SYSCOMMAND", "WM_CLOSE"}),
                  c.sequence);
}

const char kFirst[] = "1002 WM_SETFOCUS on from=none";

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogKeys,
    ::testing::Values(
        KeyCase{"EnterWithoutFocusedButtonPressesDefault", "key enter\n", DID_CANCEL,
                {kFirst, "dlg10 WM_COMMAND 2 pushbutton"}},
        KeyCase{"EnterOnFocusedButtonPressesIt", "key tab\nkey tab\nkey enter\n", DID_OK,
                {kFirst, "1003 WM_SETFOCUS on from=1002", "1 WM_SETFOCUS on from=1003",
                 "dlg10 WM_COMMAND 1 pushbutton"}},
        KeyCase{"EnterOnHelpPressesHelp", "key backtab\nkey enter\n", TEST_HELP,
                {kFirst, "3 WM_SETFOCUS on from=1002", "dlg10 WM_COMMAND 3 pushbutton"}},
        KeyCase{"TabWrapsPastHiddenButton", "key backtab\nkey tab\nkey tab\nkey tab\nkey enter\n", DID_OK,
                {kFirst, "3 WM_SETFOCUS on from=1002", "1002 WM_SETFOCUS on from=3", "1003 WM_SETFOCUS on from=1002",
                 "1 WM_SETFOCUS on from=1003", "dlg10 WM_COMMAND 1 pushbutton"}},
        KeyCase{"EscapeIsCancel", "key esc\n", DID_CANCEL, {kFirst, "dlg10 WM_COMMAND 2 other"}},
        // A mnemonic presses its button without moving the focus to it.
        KeyCase{"AltMnemonicClicksButton", "key alt+h\n", TEST_HELP, {kFirst, "dlg10 WM_COMMAND 3 pushbutton"}},
        KeyCase{"PlainLetterOnButtonIsMnemonic", "key tab\nkey tab\ntype o\n", DID_OK,
                {kFirst, "1003 WM_SETFOCUS on from=1002", "1 WM_SETFOCUS on from=1003",
                 "dlg10 WM_COMMAND 1 pushbutton"}},
        KeyCase{"ArrowMovesWithinGroup", "key tab\nkey tab\nkey right\nkey right\nkey enter\n", TEST_HELP,
                {kFirst, "1003 WM_SETFOCUS on from=1002", "1 WM_SETFOCUS on from=1003", "2 WM_SETFOCUS on from=1",
                 "3 WM_SETFOCUS on from=2", "dlg10 WM_COMMAND 3 pushbutton"}},
        KeyCase{"ArrowWrapsWithinGroup", "key tab\nkey tab\nkey left\nkey enter\n", TEST_HELP,
                {kFirst, "1003 WM_SETFOCUS on from=1002", "1 WM_SETFOCUS on from=1003", "3 WM_SETFOCUS on from=1",
                 "dlg10 WM_COMMAND 3 pushbutton"}},
        // The press takes the focus; the command says it came from the pointer.
        KeyCase{"ClickPressesButton", "click 3\n", TEST_HELP,
                {kFirst, "3 WM_SETFOCUS on from=1002", "dlg10 WM_COMMAND 3 pushbutton pointer"}},
        KeyCase{"SpacePressesFocusedButton", "key tab\nkey tab\nkey space\n", DID_OK,
                {kFirst, "1003 WM_SETFOCUS on from=1002", "1 WM_SETFOCUS on from=1003",
                 "dlg10 WM_COMMAND 1 pushbutton"}},
        KeyCase{"ArrowsGoRoundTheGroup", "key tab\nkey tab\nkey right\nkey right\nkey right\nkey enter\n", DID_OK,
                {kFirst, "1003 WM_SETFOCUS on from=1002", "1 WM_SETFOCUS on from=1003", "2 WM_SETFOCUS on from=1",
                 "3 WM_SETFOCUS on from=2", "1 WM_SETFOCUS on from=3", "dlg10 WM_COMMAND 1 pushbutton"}},
        // Alt+F4 is the frame's Close, which a dialog takes as Cancel.
        KeyCase{"AltF4Closes", "key alt+f4\n", DID_CANCEL,
                {kFirst, "dlg10 WM_SYSCOMMAND SC_CLOSE accelerator", "dlg10 WM_CLOSE", "dlg10 WM_COMMAND 2 other"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WmTest, CloseBecomesCancelFromOtherSource) {
  Script("wait 10\n");
  OnCommand() = nullptr;
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  ASSERT_NE(dlg, 0u);
  MessageSpy spy;
  spy.WatchDialog(dlg);
  WinPostMsg(dlg, WM_CLOSE, 0, 0);
  EXPECT_EQ(WinProcessDlg(dlg), (ULONG)DID_CANCEL);
  EXPECT_SEQUENCE(vorntest::Only(spy.Sequence(), {"WM_CLOSE", "WM_COMMAND"}),
                  (Lines{"dlg10 WM_CLOSE", "dlg10 WM_COMMAND 2 other"}));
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
  MessageSpy spy;
  spy.WatchDialog(dlg);
  spy.Codes(1002, vorntest::EntryCodes());
  WinSetFocus(HWND_DESKTOP, ok);
  EXPECT_NE(WinQueryWindowULong(ok, QWL_STYLE) & BS_DEFAULT, 0u);
  EXPECT_EQ(WinQueryWindowULong(cancel, QWL_STYLE) & BS_DEFAULT, 0u);
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, 1002));
  EXPECT_EQ(WinQueryWindowULong(ok, QWL_STYLE) & BS_DEFAULT, 0u);
  EXPECT_NE(WinQueryWindowULong(cancel, QWL_STYLE) & BS_DEFAULT, 0u);
  // The window losing the focus hears first, then the one gaining it; the
  // default leaves the old button before it reaches the new one.
  EXPECT_SEQUENCE(spy.Sequence(), (Lines{
                                      "1002 WM_SETFOCUS off to=1",
                                      "dlg10 WM_CONTROL 1002 EN_KILLFOCUS",
                                      "1 WM_SETFOCUS on from=1002",
                                      "2 BM_SETDEFAULT off",
                                      "1 BM_SETDEFAULT on",
                                      "1 WM_SETFOCUS off to=1002",
                                      "1002 WM_SETFOCUS on from=1",
                                      "dlg10 WM_CONTROL 1002 EN_SETFOCUS",
                                      "1 BM_SETDEFAULT off",
                                      "2 BM_SETDEFAULT on",
                                  }));
  WinDestroyWindow(dlg);
}

// Help opens the question box over the form; while it runs the form takes no
// input; Yes answers 6 to the nested WinDlgBox; Escape then ends the form.
TEST_F(WmTest, NestedModalLoopDisablesOwner) {
  std::vector<BOOL> ownerEnabledDuring;
  ULONG nested = 0;
  HWND form = 0;
  MessageSpy spy;
  spy.next = RecordingProc;
  spy.Codes(1002, vorntest::EntryCodes());
  OnCommand() = [&](HWND hwnd, USHORT id) {
    if (hwnd == form && id == TEST_HELP) {
      nested = WinDlgBox(HWND_DESKTOP, hwnd, MessageSpy::DialogProc, 0, TEST_DLG_ASK, nullptr);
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
  form = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, MessageSpy::DialogProc, 0, TEST_DLG_FORM, nullptr);
  ASSERT_NE(form, 0u);
  EXPECT_EQ(WinProcessDlg(form), (ULONG)DID_CANCEL);
  EXPECT_EQ(nested, 6u);
  // The question takes the activation and the focus from the form, which
  // gets them back, the focus on Help where it was, once the question is
  // hidden and the form enabled again; the form's default shows on Cancel
  // while the focus is away.
  EXPECT_SEQUENCE(spy.Sequence(), (Lines{
                                      "dlg10 WM_INITDLG",
                                      "dlg10 WM_SHOW on",
                                      "dlg10 WM_ACTIVATE on",
                                      "1002 WM_SETFOCUS on from=none",
                                      "dlg10 WM_CONTROL 1002 EN_SETFOCUS",
                                      "2 BM_SETDEFAULT on",
                                      // click 3
                                      "1002 WM_SETFOCUS off to=3",
                                      "dlg10 WM_CONTROL 1002 EN_KILLFOCUS",
                                      "3 WM_SETFOCUS on from=1002",
                                      "2 BM_SETDEFAULT off",
                                      "3 BM_SETDEFAULT on",
                                      "dlg10 WM_COMMAND 3 pushbutton pointer",
                                      "dlg20 WM_INITDLG",
                                      "dlg20 WM_SHOW on",
                                      "dlg10 WM_ACTIVATE off",
                                      "dlg20 WM_ACTIVATE on",
                                      "3 WM_SETFOCUS off to=7",
                                      "7 WM_SETFOCUS on from=3",
                                      "3 BM_SETDEFAULT off",
                                      "2 BM_SETDEFAULT on",
                                      "7 BM_SETDEFAULT on",
                                      "dlg10 WM_ENABLE off",
                                      // click 6
                                      "7 WM_SETFOCUS off to=6",
                                      "6 WM_SETFOCUS on from=7",
                                      "7 BM_SETDEFAULT off",
                                      "6 BM_SETDEFAULT on",
                                      "dlg20 WM_COMMAND 6 pushbutton pointer",
                                      "6 WM_SETFOCUS off to=none",
                                      "dlg20 WM_ACTIVATE off",
                                      "dlg20 WM_SHOW off",
                                      "dlg10 WM_ENABLE on",
                                      "dlg10 WM_ACTIVATE on",
                                      "3 WM_SETFOCUS on from=none",
                                      "2 BM_SETDEFAULT off",
                                      "3 BM_SETDEFAULT on",
                                      "dlg20 WM_DESTROY",
                                      "5004 WM_DESTROY",
                                      "7 WM_DESTROY",
                                      "6 WM_DESTROY",
                                      // key esc
                                      "3 WM_CHAR VK_ESC",
                                      "dlg10 WM_CHAR VK_ESC",
                                      "dlg10 WM_COMMAND 2 other",
                                      "3 WM_SETFOCUS off to=none",
                                      "dlg10 WM_ACTIVATE off",
                                      "dlg10 WM_SHOW off",
                                  }));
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

// The focus sits in the entry field; Escape reaches the dialog through the
// field's owner, becomes DID_CANCEL, and the dialog ends: the field hears
// that it lost the focus before the dialog is deactivated, hidden and
// destroyed, the dialog before its controls.
TEST_F(WmTest, DialogLifeAsAMessageSequence) {
  MessageSpy spy;
  spy.Codes(1002, vorntest::EntryCodes());
  Script("key esc\n");
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, MessageSpy::DialogProc, 0, TEST_DLG_FORM, nullptr),
            (ULONG)DID_CANCEL);
  EXPECT_SEQUENCE(spy.Sequence(), (Lines{
                                      "dlg10 WM_INITDLG",
                                      "dlg10 WM_SHOW on",
                                      "dlg10 WM_ACTIVATE on",
                                      "1002 WM_SETFOCUS on from=none",
                                      "dlg10 WM_CONTROL 1002 EN_SETFOCUS",
                                      "2 BM_SETDEFAULT on",
                                      "1002 WM_CHAR VK_ESC",
                                      "dlg10 WM_CHAR VK_ESC",
                                      "dlg10 WM_COMMAND 2 other",
                                      "1002 WM_SETFOCUS off to=none",
                                      "dlg10 WM_CONTROL 1002 EN_KILLFOCUS",
                                      "dlg10 WM_ACTIVATE off",
                                      "dlg10 WM_SHOW off",
                                      "dlg10 WM_DESTROY",
                                      "titlebar WM_DESTROY",
                                      "sysmenu WM_DESTROY",
                                      "minmax WM_DESTROY",
                                      "1001 WM_DESTROY",
                                      "1002 WM_DESTROY",
                                      "1003 WM_DESTROY",
                                      "1 WM_DESTROY",
                                      "2 WM_DESTROY",
                                      "3 WM_DESTROY",
                                      "4 WM_DESTROY",
                                  }));
}

}  // namespace
