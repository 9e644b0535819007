// The window core: handles, destruction of trees, text storage, paint order,
// the trace of what the program does to dialog controls, and composition.
#include <algorithm>

#include "platform/gpi/gfx.h"
#include "platform/win/wm_core.h"
#include "tests/support/messages.h"
#include "wm_fixture.h"

using namespace wmtest;
using vorntest::Lines;
using vorntest::MessageSpy;

namespace {

std::vector<std::pair<HWND, ULONG>>& Calls() {
  static std::vector<std::pair<HWND, ULONG>> c;
  return c;
}

// Fills itself with the colour in its first window word; logs paint and
// destroy messages.
MRESULT PaintProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PAINT || msg == WM_DESTROY || msg == WM_CREATE) Calls().push_back({hwnd, msg});
  if (msg == WM_PAINT) {
    RECTL r;
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);
    WinQueryWindowRect(hwnd, &r);
    WinFillRect(hps, &r, (LONG)WinQueryWindowULong(hwnd, 0));
    WinEndPaint(hps);
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Core : public WmTest {
 protected:
  void SetUp() override {
    WmTest::SetUp();
    WinRegisterClass(1, "WmTestPaint", PaintProc, 0, 8);
    Calls().clear();
  }
  HWND Make(HWND parent, LONG x, LONG y, LONG cx, LONG cy, ULONG rgb, ULONG id = 0) {
    HWND h = WinCreateWindow(parent, "WmTestPaint", "", WS_VISIBLE, x, y, cx, cy, 0, HWND_TOP, id, nullptr, nullptr);
    WinSetWindowULong(h, 0, rgb);
    return h;
  }
  void Pump() {
    QMSG q;
    while (WinPeekMsg(1, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(1, &q);
  }
  std::vector<HWND> Of(ULONG msg) {
    std::vector<HWND> out;
    for (auto& c : Calls())
      if (c.second == msg) out.push_back(c.first);
    return out;
  }
};

TEST_F(Core, DestroyedHandlesAreDetectedAndNotReusedAtOnce) {
  std::vector<HWND> dead;
  for (int i = 0; i < 200; i++) {
    HWND h = Make(HWND_DESKTOP, 0, 0, 10, 10, 0);
    ASSERT_NE(h, 0u);
    WinDestroyWindow(h);
    dead.push_back(h);
  }
  HWND fresh = Make(HWND_DESKTOP, 0, 0, 10, 10, 0);
  EXPECT_EQ(std::find(dead.begin(), dead.end(), fresh), dead.end());
  for (HWND h : dead) EXPECT_FALSE(WinIsWindow(1, h));
  EXPECT_FALSE(WinDestroyWindow(dead[0]));
  EXPECT_EQ(WinSendMsg(dead[0], WM_USER, 0, 0), nullptr);
  EXPECT_FALSE(WinSetWindowText(dead[0], "x"));
  WinDestroyWindow(fresh);
}

// WM_DESTROY reaches the window first, then its children; the focus leaves
// the dying tree.
TEST_F(Core, DestroyingATreeTellsParentThenChildren) {
  HWND top = Make(HWND_DESKTOP, 0, 0, 100, 100, 0);
  HWND a = Make(top, 0, 0, 50, 50, 0, 1), b = Make(top, 50, 0, 50, 50, 0, 2);
  HWND a1 = Make(a, 0, 0, 10, 10, 0, 3);
  WinSetFocus(HWND_DESKTOP, a1);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), a1);
  EXPECT_EQ(WinWindowFromID(top, 2), b);
  EXPECT_EQ(WinQueryWindow(a1, QW_PARENT), a);
  Calls().clear();
  MessageSpy spy;
  for (auto [h, name] : {std::pair{top, "top"}, {a, "a"}, {b, "b"}, {a1, "a1"}}) spy.Watch(h, name);
  WinDestroyWindow(top);
  EXPECT_EQ(Of(WM_DESTROY), (std::vector<HWND>{top, a, a1, b}));
  // A dying window is not told that it loses the focus: nothing else.
  EXPECT_SEQUENCE(spy.Sequence(), (Lines{"top WM_DESTROY", "a WM_DESTROY", "a1 WM_DESTROY", "b WM_DESTROY"}));
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), 0u);
  for (HWND h : {top, a, b, a1}) EXPECT_FALSE(WinIsWindow(1, h));
}

TEST_F(Core, PaintGoesToParentsBeforeChildren) {
  HWND top = Make(HWND_DESKTOP, 10, 10, 100, 100, 0xFF0000);
  HWND a = Make(top, 0, 0, 50, 50, 0x00FF00), b = Make(top, 50, 0, 50, 50, 0x0000FF);
  HWND a1 = Make(a, 0, 0, 10, 10, 0xFFFFFF);
  Pump();
  EXPECT_EQ(Of(WM_PAINT), (std::vector<HWND>{top, a, a1, b}));
  Calls().clear();
  RECTL r{60, 0, 70, 10};  // only b's part of the frame
  WinInvalidateRect(top, &r, FALSE);
  Pump();
  EXPECT_EQ(Of(WM_PAINT), (std::vector<HWND>{top, b}));
  // Posted messages come before paint and timers.
  WinStartTimer(1, top, 1, 1);
  vorn::CurrentDisplay().Advance(5);
  WinInvalidateRect(a, nullptr, FALSE);
  WinPostMsg(b, WM_USER, 0, 0);
  QMSG q;
  std::vector<ULONG> order;
  while (order.size() < 3 && WinPeekMsg(1, &q, 0, 0, 0, PM_REMOVE)) {
    order.push_back(q.msg);
    WinDispatchMsg(1, &q);
  }
  EXPECT_EQ(order, (std::vector<ULONG>{WM_USER, WM_TIMER, WM_PAINT}));
  WinDestroyWindow(top);
}

// The screen is the desktop with every top-level window over it; a window
// uncovered again shows its old pixels without being asked to paint.
TEST_F(Core, CoveredAreaComesBackWithoutRepaint) {
  HWND under = Make(HWND_DESKTOP, 100, 100, 200, 200, 0xAA0000);
  Pump();
  HWND over = Make(HWND_DESKTOP, 150, 150, 50, 50, 0x0000AA);
  Pump();
  vorn::wm::ComposeScreen();
  const auto& screen = vorn::wm::Screen();
  EXPECT_EQ(screen.At(160, 160), 0x0000AAu);
  EXPECT_EQ(screen.At(120, 120), 0xAA0000u);
  EXPECT_EQ(screen.At(50, 50), vorn::gfx::Rgb(SYSCLR_BACKGROUND));
  Calls().clear();
  WinSetWindowPos(over, 0, 500, 500, 0, 0, SWP_MOVE);
  Pump();
  vorn::wm::ComposeScreen();
  EXPECT_TRUE(Of(WM_PAINT).empty());
  EXPECT_EQ(vorn::wm::Screen().At(160, 160), 0xAA0000u);
  EXPECT_EQ(vorn::wm::Screen().At(510, 510), 0x0000AAu);
  // Children are clipped to their parents.
  HWND child = Make(under, 150, 150, 100, 100, 0x00AA00);
  Pump();
  vorn::wm::ComposeScreen();
  EXPECT_EQ(vorn::wm::Screen().At(260, 260), 0x00AA00u);
  EXPECT_EQ(vorn::wm::Screen().At(310, 310), vorn::gfx::Rgb(SYSCLR_BACKGROUND));
  // A child painting again does not wipe out a sibling lying over it.
  HWND above = Make(under, 180, 180, 20, 20, 0xFFFF00);
  Pump();
  WinInvalidateRect(child, nullptr, FALSE);
  Pump();
  vorn::wm::ComposeScreen();
  EXPECT_EQ(vorn::wm::Screen().At(285, 285), 0xFFFF00u);
  EXPECT_EQ(vorn::wm::Screen().At(270, 270), 0x00AA00u);
  WinDestroyWindow(above);
  WinDestroyWindow(child);
  WinDestroyWindow(over);
  WinDestroyWindow(under);
}

struct TextCase {
  LONG size;
  LONG count;
  const char* stored;
};
// Printed by the test framework for a failing case: its name, not its bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << "buffer of " << c.size; }

class QueryText : public WmTest, public ::testing::WithParamInterface<TextCase> {};

// At most size - 1 characters and a terminator; the answer is the count.
TEST_P(QueryText, StoresAtMostSizeLessOne) {
  WinRegisterClass(1, "WmTestText", WinDefWindowProc, 0, 0);
  HWND h = WinCreateWindow(HWND_DESKTOP, "WmTestText", "Hello", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, nullptr);
  char buf[16];
  memset(buf, 'X', sizeof buf);
  EXPECT_EQ(WinQueryWindowText(h, GetParam().size, buf), GetParam().count);
  if (GetParam().size > 0) {
    EXPECT_STREQ(buf, GetParam().stored);
  }
  if (GetParam().size < 16) {
    EXPECT_EQ(buf[std::max<LONG>(GetParam().size, 1)], 'X');  // nothing past the buffer
  }
  EXPECT_EQ(WinQueryWindowTextLength(h), 5);
  WinDestroyWindow(h);
}

INSTANTIATE_TEST_SUITE_P(Sizes, QueryText,
                         ::testing::Values(TextCase{0, 0, ""}, TextCase{1, 0, ""}, TextCase{2, 1, "H"},
                                           TextCase{5, 4, "Hell"}, TextCase{6, 5, "Hello"},
                                           TextCase{16, 5, "Hello"}),
                         [](const auto& info) { return "Size" + std::to_string(info.param.size); });

// What the program does to a dialog's controls is traced, with the text's
// separators and control bytes escaped and CP850 turned into UTF-8.
TEST_F(WmTest, ProgramChangesToControlsAreTraced) {
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  ASSERT_NE(dlg, 0u);
  WinSetDlgItemText(dlg, 1001, "A\tB\nC\\D\x01\x81\r");
  WinShowWindow(WinWindowFromID(dlg, TEST_HIDDEN), TRUE);
  WinShowWindow(WinWindowFromID(dlg, TEST_HIDDEN), FALSE);
  WinEnableWindow(WinWindowFromID(dlg, DID_OK), FALSE);
  WinEnableWindow(WinWindowFromID(dlg, DID_OK), TRUE);
  WinSetWindowPos(WinWindowFromID(dlg, TEST_HELP), 0, 0, 0, 0, 0, SWP_HIDE);
  char buf[32];
  WinQueryDlgItemText(dlg, 1001, sizeof buf, buf);
  EXPECT_STREQ(buf, "A\tB\nC\\D\x01\x81\r");
  WinDestroyWindow(dlg);
  // Each call, in order, whether or not it changed anything; the query and
  // the destruction write nothing.
  EXPECT_SEQUENCE(TraceLines({"text", "show", "hide", "enable", "disable"}),
                  (Lines{"text\t10\t1001\tA\\tB\\nC\\\\D\\x01\xC3\xBC\\r", "show\t10\t4", "hide\t10\t4",
                         "disable\t10\t1", "enable\t10\t1", "hide\t10\t3"}));
  EXPECT_EQ(TraceLines().size(), 7u) << "and the dialog line: " << Trace();
}

TEST_F(WmTest, SystemValuesAndScreenSize) {
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 1024);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 768);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER), 4);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER), 4);
  EXPECT_GT(WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR), 0);
  setenv("VORN_SCREEN", "800x600", 1);
  vorn::wm::ReloadSettings();
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 800);
  setenv("VORN_SCREEN", "huge", 1);
  vorn::wm::ReloadSettings();
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 768);
  unsetenv("VORN_SCREEN");
  vorn::wm::ReloadSettings();
}

}  // namespace

namespace {

// Wild numbers from a program or a template are held within limits: nothing
// overflows, nothing huge is allocated.
TEST_F(WmTest, WildGeometryIsHeld) {
  static const DIALOGITEM items[] = {
      {1, WC_BUTTON, "x", 2000000000, -2000000000, 2000000000, 5, WS_VISIBLE, nullptr},
      {2, "NoSuchClass", "x", 0, 0, 10, 10, WS_VISIBLE, nullptr},
      {3, nullptr, nullptr, 0, 0, -10, -10, WS_VISIBLE, nullptr},
  };
  static const DIALOGTEMPLATE t = {nullptr, -2000000000, 2000000000, 2000000000, 2000000000, WS_VISIBLE,
                                   FCF_TITLEBAR | FCF_SYSMENU, 850, nullptr, items, 3};
  HWND dlg = WinCreateDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, &t, nullptr);
  ASSERT_NE(dlg, 0u);
  EXPECT_TRUE(WinSetWindowPos(dlg, 0, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, SWP_MOVE | SWP_SIZE));
  vorn::wm::ComposeScreen();
  SWP swp;
  WinQueryWindowPos(dlg, &swp);
  EXPECT_LE(swp.cx, 1 << 20);
  EXPECT_EQ(WinWindowFromID(dlg, 2), 0u);
  EXPECT_EQ(TraceLines("note").size(), 2u);
  WinDestroyWindow(dlg);
  DIALOGTEMPLATE none{};
  EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, 9999, nullptr), 0u);
  EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 7, TEST_DLG_FORM, nullptr), 0u);
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, 9999, nullptr), (ULONG)DID_ERROR);
  EXPECT_EQ(WinCreateDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, nullptr, nullptr), 0u);
  HWND empty = WinCreateDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, &none, nullptr);
  EXPECT_NE(empty, 0u);
  WinDestroyWindow(empty);
}

}  // namespace

namespace {

// A control that tells the spy what it is told.
MRESULT SpiedControlProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (MessageSpy* spy = MessageSpy::Current()) spy->Record(hwnd, msg, mp1, mp2);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A dialog's controls are made in template order, each told WM_CREATE, all
// before the dialog's WM_INITDLG (a dialog procedure never sees WM_CREATE);
// then the dialog is shown, activated and its first tab stop focused. The
// dialog is destroyed before its controls, in template order.
TEST_F(WmTest, DialogControlsAreMadeBeforeInitDlgAndDieAfterTheDialog) {
  WinRegisterClass(1, "WmTestSpied", SpiedControlProc, 0, 0);
  static const DIALOGITEM items[] = {
      {11, "WmTestSpied", "", 4, 40, 40, 8, WS_VISIBLE, nullptr},
      {12, "WmTestSpied", "", 4, 24, 40, 8, WS_VISIBLE | WS_TABSTOP, nullptr},
      {13, "WmTestSpied", "", 4, 8, 40, 8, WS_VISIBLE | WS_TABSTOP, nullptr},
  };
  DIALOGTEMPLATE t = {"Spied", 10, 10, 100, 60, WS_VISIBLE, FCF_DLGBORDER, 850, "8.Helv", items, 3};
  t.id = 40;
  MessageSpy spy;
  spy.watchControls = false;
  HWND dlg = WinCreateDlg(HWND_DESKTOP, HWND_DESKTOP, MessageSpy::DialogProc, &t, nullptr);
  ASSERT_NE(dlg, 0u);
  WinDestroyWindow(dlg);
  EXPECT_SEQUENCE(spy.Sequence(), (Lines{
                                      "11 WM_CREATE",
                                      "12 WM_CREATE",
                                      "13 WM_CREATE",
                                      "dlg40 WM_INITDLG",
                                      "dlg40 WM_SHOW on",
                                      "dlg40 WM_ACTIVATE on",
                                      "12 WM_SETFOCUS on from=none",
                                      "dlg40 WM_DESTROY",
                                      "11 WM_DESTROY",
                                      "12 WM_DESTROY",
                                      "13 WM_DESTROY",
                                  }));
}

// A control hidden while it has the focus is told that it lost it, before
// the focus goes to its dialog and the default back to the template's
// button; else a button would go on drawing itself focused. A focused
// control destroyed is not told; the focus goes to the dialog all the same.
TEST_F(WmTest, HidingTheFocusedControlTellsItAndMovesTheFocus) {
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  ASSERT_NE(dlg, 0u);
  HWND ok = WinWindowFromID(dlg, DID_OK), cancel = WinWindowFromID(dlg, DID_CANCEL);
  // OK as it looks without the focus and without being the default.
  auto pixels = [&] {
    QMSG q;
    while (WinPeekMsg(1, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(1, &q);
    vorn::wm::ComposeScreen();
    RECTL r = vorn::wm::ScreenRect(ok);
    std::vector<uint32_t> out;
    for (LONG y = r.yBottom; y < r.yTop; ++y)
      for (LONG x = r.xLeft; x < r.xRight; ++x) out.push_back(vorn::wm::Screen().At(x, y));
    return out;
  };
  const std::vector<uint32_t> plain = pixels();
  WinSetFocus(HWND_DESKTOP, ok);
  EXPECT_NE(pixels(), plain) << "a focused button looks focused";
  MessageSpy spy;
  spy.WatchDialog(dlg);
  WinShowWindow(ok, FALSE);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), dlg);
  WinShowWindow(ok, TRUE);
  WinSetFocus(HWND_DESKTOP, cancel);
  EXPECT_TRUE(pixels() == plain) << "OK shown again without the focus looks as it did before it had it";
  WinDestroyWindow(cancel);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), dlg);
  EXPECT_SEQUENCE(spy.Sequence(), (Lines{
                                      "1 WM_SETFOCUS off to=none",
                                      "dlg10 WM_SETFOCUS on from=none",
                                      "1 BM_SETDEFAULT off",
                                      "2 BM_SETDEFAULT on",
                                      "1 WM_SHOW off",
                                      "1 WM_SHOW on",
                                      "dlg10 WM_SETFOCUS off to=2",
                                      "2 WM_SETFOCUS on from=dlg10",
                                      "dlg10 WM_SETFOCUS on from=none",
                                      "2 WM_DESTROY",
                                  }));
  WinDestroyWindow(dlg);
}

}  // namespace
