// The screen as the window system tells a front end that draws it itself:
// the shown windows and controls with their places, texts and states, each
// as the control itself answers for it.
#include <algorithm>
#include <string>

#include "ctl_fixture.h"
#include "platform/win/display.h"
#include "platform/win/view.h"
#include "platform/win/wm.h"
#include "platform/pmwin.h"

namespace {

using namespace ctltest;
using vorn::wm::ControlView;
using vorn::wm::ScreenView;
using vorn::wm::ViewKind;
using vorn::wm::WindowView;

enum : USHORT { OK = 1, CANCEL = 2, LABEL = 3, HIDDEN = 4, FIELD = 5, LIST = 6, DROP = 7 };

const ControlView& Self(const ScreenView& s, const WindowView& w) { return s.controls[(size_t)w.self]; }

const WindowView* Find(const ScreenView& s, HWND hwnd) {
  for (const WindowView& w : s.windows)
    if (Self(s, w).hwnd == hwnd) return &w;
  return nullptr;
}

// The control `id` below window `parent` (an index in the view), through
// the links from each window to its children.
const ControlView* Find(const ScreenView& s, int parent, ULONG id) {
  for (int i = s.controls[(size_t)parent].firstChild; i >= 0; i = s.controls[(size_t)i].next) {
    if (s.controls[(size_t)i].id == id) return &s.controls[(size_t)i];
    if (const ControlView* in = Find(s, i, id)) return in;
  }
  return nullptr;
}

bool Same(const RECTL& a, const RECTL& b) {
  return a.xLeft == b.xLeft && a.yBottom == b.yBottom && a.xRight == b.xRight && a.yTop == b.yTop;
}

class ViewTest : public DialogTest {
 protected:
  void MakeDialog() {
    Make({{OK, WC_BUTTON, "~OK", 10, 10, 40, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT, nullptr},
          {CANCEL, WC_BUTTON, "Cancel", 60, 10, 40, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, nullptr},
          {LABEL, WC_STATIC, "Label", 10, 100, 80, 8, WS_VISIBLE | SS_TEXT, nullptr},
          {HIDDEN, WC_STATIC, "Hidden", 100, 100, 80, 8, SS_TEXT, nullptr},
          {FIELD, WC_ENTRYFIELD, "C:\\APPS", 10, 85, 120, 10, WS_VISIBLE | WS_TABSTOP, nullptr},
          {LIST, WC_LISTBOX, "", 10, 30, 100, 53, WS_VISIBLE | WS_TABSTOP | LS_HORZSCROLL, nullptr},
          {DROP, WC_COMBOBOX, "", 120, 30, 60, 50, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, nullptr}});
    Send(LIST, LM_SETITEMHEIGHT, MPFROMLONG(10));
    for (int i = 0; i < 30; ++i)
      Send(LIST, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP((std::string(60, 'W') + std::to_string(i)).c_str()));
  }
  ControlView Control(USHORT id) {
    ScreenView s = vorn::wm::QueryScreenView();
    const WindowView* w = Find(s, dlg_);
    EXPECT_NE(w, nullptr);
    const ControlView* c = w ? Find(s, w->self, id) : nullptr;
    EXPECT_NE(c, nullptr) << "control " << id;
    return c ? *c : ControlView{};
  }
};

TEST_F(ViewTest, TheDialogAndItsShownControlsWithTheirPlacesAndTexts) {
  MakeDialog();
  ScreenView s = vorn::wm::QueryScreenView();
  EXPECT_EQ(s.cx, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN));
  EXPECT_EQ(s.cy, WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN));
  const WindowView* w = Find(s, dlg_);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->frame);
  EXPECT_TRUE(w->dialog);
  EXPECT_FALSE(w->minimized);
  EXPECT_EQ(w->title, "Test");
  const ControlView& self = Self(s, *w);
  EXPECT_TRUE(Same(self.screen, vorn::wm::ScreenRect(dlg_)));
  EXPECT_EQ(self.rect.xLeft, 0);
  EXPECT_EQ(self.rect.yBottom, 0);
  // The title bar is a frame control; the hidden text is left out.
  const ControlView* title = Find(s, w->self, FID_TITLEBAR);
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->frameControl);
  EXPECT_EQ(title->kind, ViewKind::TitleBar);
  EXPECT_EQ(Find(s, w->self, HIDDEN), nullptr);
  // Each control: its class, text and place, in the top-level window and on
  // the screen alike.
  struct Row {
    USHORT id;
    ViewKind kind;
    const char* text;
  } rows[] = {{OK, ViewKind::Button, "~OK"}, {CANCEL, ViewKind::Button, "Cancel"},
              {LABEL, ViewKind::Static, "Label"}, {FIELD, ViewKind::Entry, "C:\\APPS"},
              {LIST, ViewKind::List, ""}, {DROP, ViewKind::Combo, ""}};
  for (const Row& r : rows) {
    const ControlView* c = Find(s, w->self, r.id);
    ASSERT_NE(c, nullptr) << r.id;
    EXPECT_EQ(c->kind, r.kind) << r.id;
    EXPECT_EQ(c->text, r.text) << r.id;
    EXPECT_FALSE(c->frameControl) << r.id;
    RECTL screen = vorn::wm::ScreenRect(Item(r.id));
    EXPECT_TRUE(Same(c->screen, screen)) << r.id;
    EXPECT_EQ(c->rect.xLeft + self.screen.xLeft, screen.xLeft) << r.id;
    EXPECT_EQ(c->rect.yTop + self.screen.yBottom, screen.yTop) << r.id;
  }
}

TEST_F(ViewTest, StatesAreTheControlsOwn) {
  MakeDialog();
  EXPECT_TRUE(Control(OK).isDefault);
  EXPECT_FALSE(Control(CANCEL).isDefault);
  EXPECT_FALSE(Control(CANCEL).pressed);
  Send(CANCEL, BM_SETHILITE, MPFROMSHORT(TRUE));
  EXPECT_TRUE(Control(CANCEL).pressed);
  // The default moves with the focus to another push button.
  WinSetFocus(HWND_DESKTOP, Item(CANCEL));
  EXPECT_TRUE(Control(CANCEL).isDefault);
  EXPECT_FALSE(Control(OK).isDefault);
  EXPECT_TRUE(Control(CANCEL).focused);
  EXPECT_FALSE(Control(FIELD).focused);
  EXPECT_EQ(vorn::wm::QueryScreenView().focus, Item(CANCEL));
  EXPECT_EQ(vorn::wm::QueryScreenView().active, dlg_);
  EXPECT_TRUE(Control(LIST).enabled);
  WinEnableWindow(Item(LIST), FALSE);
  EXPECT_FALSE(Control(LIST).enabled);
}

TEST_F(ViewTest, AListSaysItsRowsScrollPositionAndScrollBar) {
  MakeDialog();
  // 106 pixels less the border and the horizontal bar: 88, 8 rows of 10.
  ControlView v = Control(LIST);
  EXPECT_EQ(v.list.rows, 8);
  EXPECT_EQ(v.list.hscroll, 0);
  LONG sb = WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL);
  EXPECT_EQ(v.list.vbar.xRight, v.screen.xRight - 1);
  EXPECT_EQ(v.list.vbar.xRight - v.list.vbar.xLeft, sb);
  EXPECT_EQ(v.list.vbar.yTop, v.screen.yTop - 1);
  EXPECT_EQ(v.list.vbar.yBottom, v.screen.yBottom + 1 + WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL));
  // The arrows at the bar's ends, the track between them.
  EXPECT_EQ(v.list.lineUp.yTop, v.list.vbar.yTop);
  EXPECT_EQ(v.list.lineDown.yBottom, v.list.vbar.yBottom);
  EXPECT_GT(v.list.lineUp.yBottom, v.list.lineDown.yTop);
  EXPECT_EQ(v.list.lineUp.xLeft, v.list.vbar.xLeft);
  // A press in the middle of the lower arrow scrolls down one line.
  LONG topBefore = LONGFROMMR(Send(LIST, LM_QUERYTOPINDEX));
  vorn::InputEvent press;
  press.kind = vorn::InputEvent::ButtonDown;
  press.x = (v.list.lineDown.xLeft + v.list.lineDown.xRight) / 2;
  press.y = (v.list.lineDown.yBottom + v.list.lineDown.yTop) / 2;
  vorn::wm::RouteInput(press);
  press.kind = vorn::InputEvent::ButtonUp;
  vorn::wm::RouteInput(press);
  DrainQueue();
  EXPECT_EQ(LONGFROMMR(Send(LIST, LM_QUERYTOPINDEX)), topBefore + 1);
  WinSendMsg(Item(LIST), WM_HSCROLL, 0, MPFROM2SHORT(30, SB_SLIDERPOSITION));
  EXPECT_EQ(Control(LIST).list.hscroll, 30);
  // An item is brought into view and answered in screen coordinates.
  RECTL r{};
  ASSERT_TRUE(vorn::wm::ListItemRect(Item(LIST), 20, r));
  LONG top = LONGFROMMR(Send(LIST, LM_QUERYTOPINDEX));
  EXPECT_LE(top, 20);
  EXPECT_GT(top + 8, 20);
  EXPECT_EQ(r.yTop - r.yBottom, 10);
  EXPECT_GE(r.yBottom, v.list.vbar.yBottom);
  EXPECT_LE(r.yTop, v.screen.yTop);
  EXPECT_FALSE(vorn::wm::ListItemRect(Item(LIST), 30, r));
}

TEST_F(ViewTest, AnOpenMenuIsAWindowOfItsOwnWithItsItems) {
  std::vector<DIALOGITEM> none;
  DIALOGTEMPLATE t{"Menu", 10, 10, 200, 120, WS_VISIBLE | FS_DLGBORDER,
                   FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, 850, "8.Helv", none.data(), 0};
  dlg_ = WinCreateDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, &t, nullptr);
  ASSERT_NE(dlg_, 0u);
  SendKey(dlg_, VK_SPACE, ' ', KC_ALT);  // opens the system menu
  ScreenView s = vorn::wm::QueryScreenView();
  ASSERT_FALSE(s.windows.empty());
  const WindowView& menu = s.windows.back();  // front-most
  const ControlView& m = Self(s, menu);
  EXPECT_EQ(m.kind, ViewKind::Menu);
  EXPECT_EQ(menu.owner, dlg_);
  EXPECT_FALSE(menu.frame);
  ASSERT_GE(m.itemCount, 3);
  ASSERT_LE((size_t)(m.firstItem + m.itemCount), s.menuItems.size());
  EXPECT_EQ(m.hilite, 0);
  bool close = false;
  for (int i = 0; i < m.itemCount; ++i) {
    const vorn::wm::MenuItemView& item = s.menuItems[(size_t)(m.firstItem + i)];
    close = close || item.text.find("Close") != std::string::npos;
    // One under the other, inside the menu.
    EXPECT_GE(item.screen.yBottom, m.screen.yBottom) << i;
    EXPECT_LE(item.screen.yTop, m.screen.yTop) << i;
    if (i > 0) {
      EXPECT_EQ(item.screen.yTop, s.menuItems[(size_t)(m.firstItem + i - 1)].screen.yBottom) << i;
    }
  }
  EXPECT_TRUE(close);
  SendKey(WinQueryFocus(HWND_DESKTOP), VK_ESC);
}

TEST_F(ViewTest, AComboNamesItsDropDownList) {
  MakeDialog();
  Send(DROP, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("C:"));
  ControlView combo = Control(DROP);
  ASSERT_NE(combo.dropList, 0u);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(combo.dropList, LM_QUERYITEMCOUNT, 0, 0)), 1);
  EXPECT_EQ(WinQueryWindow(combo.dropList, QW_OWNER), Item(DROP));
}

TEST(ViewDescribe, TheActiveWindowAsAMessageNamesIt) {
  WinInitialize(0);
  WinCreateMsgQueue(1, 256);
  std::vector<DIALOGITEM> none;
  DIALOGTEMPLATE t{"Named", 10, 10, 100, 60, WS_VISIBLE | FS_DLGBORDER, FCF_TITLEBAR | FCF_DLGBORDER, 850,
                   "8.Helv", none.data(), 0};
  HWND dlg = WinCreateDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingDlgProc, &t, nullptr);
  EXPECT_NE(vorn::wm::DescribeActiveWindow().find("(\"Named\")"), std::string::npos)
      << vorn::wm::DescribeActiveWindow();
  WinDestroyWindow(dlg);
  EXPECT_EQ(vorn::wm::DescribeActiveWindow(), "the program");
}

}  // namespace
