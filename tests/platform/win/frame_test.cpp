// Frames: the system menu's messages and commands, the minimise button and
// the restore notification, keyboard moves.
#include "platform/display/frontends.h"
#include "platform/win/wm_core.h"
#include "wm_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/messages.h"

using namespace wmtest;
using vorntest::Lines;
using vorntest::MessageSpy;

namespace {

HWND PullDown(HWND dlg) {
  MENUITEM mi{};
  HWND sm = WinWindowFromID(dlg, FID_SYSMENU);
  if (!WinSendMsg(sm, MM_QUERYITEM, MPFROM2SHORT(SC_SYSMENU, FALSE), &mi)) return 0;
  return mi.hwndSubMenu;
}

std::vector<USHORT> Walk(HWND menu) {
  std::vector<USHORT> ids;
  for (SHORT pos = 0;; pos++) {
    USHORT id = SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), 0));
    if (id == MID_ERROR) break;
    ids.push_back(id);
  }
  return ids;
}

// The installer's pruning walk: keep Move, Close, Restore and Window list.
void Prune(HWND menu) {
  for (SHORT pos = 0;;) {
    USHORT id = SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), 0));
    if (id == MID_ERROR) break;
    if (id == SC_MOVE || id == SC_CLOSE || id == SC_RESTORE || id == SC_TASKMANAGER)
      pos++;
    else
      WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(id, FALSE), 0);
  }
}

TEST_F(WmTest, SystemMenuItemsAndPruning) {
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  ASSERT_NE(dlg, 0u);
  HWND pd = PullDown(dlg);
  ASSERT_NE(pd, 0u);
  EXPECT_EQ(Walk(pd), (std::vector<USHORT>{SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_HIDE, SC_CLOSE,
                                           SC_TASKMANAGER}));
  char text[40];
  WinSendMsg(pd, MM_QUERYITEMTEXT, MPFROM2SHORT(SC_CLOSE, sizeof text), text);
  EXPECT_STREQ(text, "~Close\tAlt+F4");
  WinSendMsg(pd, MM_QUERYITEMTEXT, MPFROM2SHORT(SC_MINIMIZE, 4), text);
  EXPECT_STREQ(text, "Mi~");
  Prune(pd);
  EXPECT_EQ(Walk(pd), (std::vector<USHORT>{SC_RESTORE, SC_MOVE, SC_CLOSE, SC_TASKMANAGER}));
  EXPECT_EQ(LONGFROMMR(WinSendMsg(pd, MM_QUERYITEMCOUNT, 0, 0)), 4u);
  // Deleting through the button with the submenu search reaches the pull-down.
  HWND sm = WinWindowFromID(dlg, FID_SYSMENU);
  WinSendMsg(sm, MM_DELETEITEM, MPFROM2SHORT(SC_TASKMANAGER, TRUE), 0);
  WinSendMsg(sm, MM_DELETEITEM, MPFROM2SHORT(SC_MOVE, FALSE), 0);  // not searched: stays
  EXPECT_EQ(Walk(pd), (std::vector<USHORT>{SC_RESTORE, SC_MOVE, SC_CLOSE}));
  MENUITEM mi{};
  EXPECT_FALSE(WinSendMsg(sm, MM_QUERYITEM, MPFROM2SHORT(SC_SIZE, TRUE), &mi));
  EXPECT_TRUE(WinSendMsg(sm, MM_QUERYITEM, MPFROM2SHORT(SC_CLOSE, TRUE), &mi));
  EXPECT_EQ(mi.iPosition, 2);
  WinDestroyWindow(dlg);
  EXPECT_FALSE(WinIsWindow(1, pd));
}

struct MenuCase {
  const char* name;
  const char* script;
  std::vector<ULONG> sysCommands;
  ULONG result;
};
// Printed by the test framework for a failing case: its name, not its bytes.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class SystemMenuChoice : public WmTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(SystemMenuChoice, SendsTheCommand) {
  Script(GetParam().script);
  ULONG r = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  EXPECT_EQ(r, GetParam().result);
  std::vector<ULONG> cmds;
  for (const Seen& s : Log())
    if (s.msg == WM_SYSCOMMAND) cmds.push_back(s.a);
  EXPECT_EQ(cmds, GetParam().sysCommands);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemMenuChoice,
    ::testing::Values(MenuCase{"AltSpaceThenMnemonic", "key alt+space\ntype c\n", {SC_CLOSE}, DID_CANCEL},
                      MenuCase{"AltSpaceThenArrowsAndEnter",
                               "key alt+space\nkey up\nkey enter\nkey esc\n", {SC_TASKMANAGER}, DID_CANCEL},
                      MenuCase{"EscapeClosesMenuOnly", "key alt+space\nkey esc\nkey esc\n", {}, DID_CANCEL},
                      MenuCase{"MouseOnSystemMenu", "click 32770\nkey down\nkey down\nkey down\nkey down\nkey down\nkey down\nkey enter\n",
                               {SC_CLOSE}, DID_CANCEL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WmTest, KeyboardMoveAndEscapeRestores) {
  Script("key alt+space\ntype m\nkey right\nkey right\nkey up\nkey enter\n"
         "key alt+space\ntype m\nkey left\nkey esc\nkey esc\n");
  ULONG r = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  EXPECT_EQ(r, (ULONG)DID_CANCEL);
  // 8 pixels a key from (40, 60); Enter keeps (56, 68), Escape goes back to it.
  std::string size = "\t372\t" + std::to_string(152 + WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR));
  EXPECT_SEQUENCE(TraceLines("pos"), (Lines{"pos\t10\t48\t60" + size, "pos\t10\t56\t60" + size,
                                            "pos\t10\t56\t68" + size, "pos\t10\t48\t68" + size,
                                            "pos\t10\t56\t68" + size}));
}

// The minimise button minimises the frame and tells the dialog with the new
// position; clicking the icon restores it and the whole dialog repaints.
TEST_F(WmTest, MinimiseAndRestoreNotify) {
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_BARE, nullptr);
  ASSERT_NE(dlg, 0u);
  MessageSpy spy;
  spy.WatchDialog(dlg);
  Script("click 32772\n");
  QMSG q;
  while (!vorn::wm::IsMinimized(vorn::wm::Get(dlg)) && WinGetMsg(1, &q, 0, 0, 0)) WinDispatchMsg(1, &q);
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(dlg, &swp));
  EXPECT_TRUE(swp.fl & SWP_MINIMIZE);
  EXPECT_LT(swp.y, 20);
  EXPECT_EQ(vorn::wm::WindowFromScreenPoint(swp.x + 10, swp.y + 10), dlg);
  // The button is a menu: it sends the frame SC_MINIMIZE, and the frame tells
  // its dialog when it has become an icon.
  EXPECT_SEQUENCE(spy.Sequence(), (Lines{"dlg30 WM_SYSCOMMAND SC_MINIMIZE menu", "dlg30 WM_MINMAXFRAME minimize"}));
  spy.Clear();

  vorn::InputEvent down;
  down.kind = vorn::InputEvent::ButtonDown;
  down.x = swp.x + swp.cx / 2;
  down.y = swp.y + swp.cy / 2;
  vorn::wm::RouteInput(down);
  EXPECT_SEQUENCE(spy.Sequence(), (Lines{"dlg30 WM_SYSCOMMAND SC_RESTORE other", "dlg30 WM_MINMAXFRAME restore"}));
  ASSERT_TRUE(WinQueryWindowPos(dlg, &swp));
  EXPECT_EQ(swp.fl & SWP_MINIMIZE, 0u);
  EXPECT_EQ(swp.cx, 448);
  EXPECT_TRUE(WinPeekMsg(1, &q, 0, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  EXPECT_EQ(q.hwnd, dlg);  // parents first
  WinDestroyWindow(dlg);
}

TEST_F(WmTest, SetIconIsKeptByTheFrame) {
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  HPOINTER icon = WinLoadPointer(HWND_DESKTOP, 0, TEST_ICON);
  ASSERT_NE(icon, 0u);
  WinSendMsg(dlg, WM_SETICON, (MPARAM)(uintptr_t)icon, 0);
  EXPECT_EQ((HPOINTER)LONGFROMMR(WinSendMsg(dlg, WM_QUERYICON, 0, 0)), icon);
  WinDestroyWindow(dlg);
  WinDestroyPointer(icon);
}

}  // namespace

namespace {

// A minimised dialog takes Enter as "restore", not as its default button.
// The icon holds the focus itself while it is one; restored, the dialog
// gives it back to the entry field that had it, and the second Enter
// presses the default button.
TEST_F(WmTest, EnterRestoresAMinimisedDialog) {
  MessageSpy spy;
  spy.next = RecordingProc;
  Script("click 32772\nkey enter\nkey enter\n");
  ULONG r = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, MessageSpy::DialogProc, 0, TEST_DLG_FORM, nullptr);
  EXPECT_EQ(r, (ULONG)DID_CANCEL);
  EXPECT_SEQUENCE(vorntest::Only(spy.Sequence(), {"WM_SYSCOMMAND", "WM_MINMAXFRAME", "WM_SETFOCUS", "WM_COMMAND"}),
                  (Lines{
                      "1002 WM_SETFOCUS on from=none",
                      "dlg10 WM_SYSCOMMAND SC_MINIMIZE menu",
                      "1002 WM_SETFOCUS off to=dlg10",
                      "dlg10 WM_SETFOCUS on from=1002",
                      "dlg10 WM_MINMAXFRAME minimize",
                      "dlg10 WM_SYSCOMMAND SC_RESTORE accelerator",
                      "dlg10 WM_MINMAXFRAME restore",
                      "dlg10 WM_SETFOCUS off to=1002",
                      "1002 WM_SETFOCUS on from=dlg10",
                      "dlg10 WM_COMMAND 2 pushbutton",
                      "1002 WM_SETFOCUS off to=none",
                  }));
}

}  // namespace

namespace {

vorn::InputEvent Mouse(vorn::InputEvent::Kind kind, LONG x, LONG y) {
  vorn::InputEvent ev;
  ev.kind = kind;
  ev.x = x;
  ev.y = y;
  return ev;
}

void Pump() {
  QMSG q;
  while (WinPeekMsg(1, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(1, &q);
}

// Dragging the title bar moves the frame; the wheel scrolls the list box
// under the pointer.
TEST_F(WmTest, TitleBarDragAndWheel) {
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  ASSERT_NE(dlg, 0u);
  RECTL t = vorn::wm::ScreenRect(WinWindowFromID(dlg, FID_TITLEBAR));
  LONG x = (t.xLeft + t.xRight) / 2, y = (t.yBottom + t.yTop) / 2;
  vorn::wm::RouteInput(Mouse(vorn::InputEvent::ButtonDown, x, y));
  Pump();
  vorn::wm::RouteInput(Mouse(vorn::InputEvent::MouseMove, x + 30, y - 20));
  Pump();
  vorn::wm::RouteInput(Mouse(vorn::InputEvent::ButtonUp, x + 30, y - 20));
  Pump();
  SWP swp;
  WinQueryWindowPos(dlg, &swp);
  EXPECT_EQ(swp.x, 70);
  EXPECT_EQ(swp.y, 40);
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);

  HWND list = WinWindowFromID(dlg, 1003);
  for (int i = 0; i < 40; i++) WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), (MPARAM) "line");
  RECTL lr = vorn::wm::ScreenRect(list);
  vorn::InputEvent wheel = Mouse(vorn::InputEvent::Wheel, lr.xLeft + 20, (lr.yBottom + lr.yTop) / 2);
  wheel.wheel = -3;
  vorn::wm::RouteInput(wheel);
  Pump();
  EXPECT_EQ((SHORT)SHORT1FROMMR(WinSendMsg(list, LM_QUERYTOPINDEX, 0, 0)), 3);
  // A disabled window gets no mouse input.
  WinEnableWindow(list, FALSE);
  vorn::wm::RouteInput(wheel);
  Pump();
  EXPECT_EQ((SHORT)SHORT1FROMMR(WinSendMsg(list, LM_QUERYTOPINDEX, 0, 0)), 3);
  WinDestroyWindow(dlg);
}

}  // namespace

namespace {

// A screen with a person in front of it, whose clock the test moves.
class PersonDisplay : public vorn::Display {
 public:
  uint64_t NowMs() override { return now; }
  void Advance(uint64_t ms) override { now += ms; }
  uint64_t now = 1000;
};

// On a real screen two presses close in time and place are a double click;
// slow or distant presses are two single clicks.
TEST_F(WmTest, SecondClickWithinTheTimeIsADoubleClick) {
  vorntest::DisplayGuard<PersonDisplay> display;
  PersonDisplay* person = display.get();
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  ASSERT_NE(dlg, 0u);
  for (int i = 0; i < 5; i++) WinSendDlgItemMsg(dlg, 1003, LM_INSERTITEM, MPFROMSHORT(LIT_END), (MPARAM) "item");
  RECTL r;
  ASSERT_TRUE(WinSendDlgItemMsg(dlg, 1003, WM_VORN_ITEMRECT, (MPARAM) "item", &r));
  LONG x = (r.xLeft + r.xRight) / 2, y = (r.yBottom + r.yTop) / 2;
  auto click = [&](LONG dx, uint64_t after) {
    person->now += after;
    vorn::InputEvent press = Mouse(vorn::InputEvent::ButtonDown, x + dx, y);
    press.clicks = 0;  // a front end that leaves the counting to the core
    vorn::wm::RouteInput(press);
    vorn::wm::RouteInput(Mouse(vorn::InputEvent::ButtonUp, x + dx, y));
    Pump();
  };
  auto enters = [&] {
    int n = 0;
    for (const Seen& s : Log()) n += s.msg == WM_CONTROL && s.a == 1003 && s.b == LN_ENTER;
    return n;
  };
  MessageSpy spy;
  spy.WatchDialog(dlg);
  spy.Codes(1002, vorntest::EntryCodes());
  spy.Codes(1003, vorntest::ListCodes());
  click(0, 0);
  click(0, 800);  // too slow
  EXPECT_EQ(enters(), 0);
  click(20, 100);  // too far
  EXPECT_EQ(enters(), 0);
  click(20, 100);
  EXPECT_EQ(enters(), 1);
  click(20, 100);  // a third press starts anew
  EXPECT_EQ(enters(), 1);
  // The first press takes the focus and selects; only the double click
  // enters, after the selection it repeats changed nothing.
  EXPECT_SEQUENCE(vorntest::Only(spy.Sequence(), {"dlg10 WM_CONTROL"}),
                  (Lines{"dlg10 WM_CONTROL 1002 EN_KILLFOCUS", "dlg10 WM_CONTROL 1003 LN_SETFOCUS",
                         "dlg10 WM_CONTROL 1003 LN_SELECT", "dlg10 WM_CONTROL 1003 LN_ENTER"}));
  WinDestroyWindow(dlg);
}

}  // namespace

namespace {

// A screen that keeps the last summary of the top-level windows.
class SummaryDisplay : public vorn::Display {
 public:
  uint64_t NowMs() override { return 0; }
  void Advance(uint64_t) override {}
  void TopLevelsChanged(const std::vector<vorn::TopLevel>& windows) override { last = windows; }
  std::vector<vorn::TopLevel> last;
};

// A front end is told each frame's title in UTF-8 and its owner's frame, and
// a host window the desktop brings back restores the minimised frame it shows.
TEST_F(WmTest, TopLevelSummaryAndRestoreFromTheDesktop) {
  vorntest::DisplayGuard<SummaryDisplay> display;
  SummaryDisplay* screen = display.get();
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_BARE, nullptr);
  ASSERT_NE(dlg, 0u);
  WinSetWindowText(dlg, "Caf\x82 \x9c");  // code page 850: e acute, pound sign
  HWND box = WinLoadDlg(HWND_DESKTOP, WinWindowFromID(dlg, FID_TITLEBAR), RecordingProc, 0, TEST_DLG_BARE, nullptr);
  ASSERT_NE(box, 0u);
  vorn::wm::ComposeScreen();
  auto summary = [&](HWND h) -> const vorn::TopLevel* {
    for (const vorn::TopLevel& t : screen->last)
      if (t.hwnd == h) return &t;
    return nullptr;
  };
  ASSERT_TRUE(summary(dlg) && summary(box));
  EXPECT_EQ(summary(dlg)->titleUtf8, "Caf\xc3\xa9 \xc2\xa3");
  EXPECT_EQ(summary(dlg)->owner, 0u);
  EXPECT_EQ(summary(box)->owner, dlg);  // owned through a child: the child's frame
  WinDestroyWindow(box);

  vorn::InputEvent restore;
  restore.kind = vorn::InputEvent::Restore;
  restore.hwnd = dlg;
  vorn::wm::RouteInput(restore);  // not minimised: nothing to do
  Pump();
  EXPECT_FALSE(vorn::wm::IsMinimized(vorn::wm::Get(dlg)));
  WinSetWindowPos(dlg, 0, 0, 0, 0, 0, SWP_MINIMIZE);
  vorn::wm::ComposeScreen();
  ASSERT_TRUE(summary(dlg) && summary(dlg)->minimized);
  vorn::wm::RouteInput(restore);
  Pump();
  EXPECT_FALSE(vorn::wm::IsMinimized(vorn::wm::Get(dlg)));
  vorn::wm::ComposeScreen();
  EXPECT_FALSE(summary(dlg)->minimized);
  WinDestroyWindow(dlg);
}

}  // namespace
