// The drop-down combo box: its one-line field at the top of its rectangle,
// the list messages answered by its list, the popup shown and hidden, and the
// selection notifications.
#include "ctl_fixture.h"
#include "platform/win/wm.h"
#include "tests/support/messages.h"

namespace {

using namespace ctltest;
using vorntest::Lines;

// Drives a drop-down combo box by keys, clicks and messages, and checks its geometry, its text and
// the notifications it sends. MakeCombo creates it with three drives and then clears the shared
// Notices list, so Codes returns just what a test itself causes. Showing asks the control whether
// its list is down. The last test looks for the popup among the desktop's children, since the
// popup is a window of its own owned by the combo box.
constexpr USHORT COMBO = 260;

class ComboTest : public DialogTest {
 protected:
  void MakeCombo() {
    // The rectangle reaches up to 80 + 68 = 148 units, above the fixture's default dialog height
    // of 120, hence the height of 160.
    Make({{COMBO, WC_COMBOBOX, "", 6, 80, 133, 68, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, nullptr},
          {1, WC_BUTTON, "OK", 150, 10, 40, 14, WS_VISIBLE | WS_TABSTOP, nullptr}},
         200, 160);
    for (const char* d : {"C:", "D:", "X:"}) Send(COMBO, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(d));
    Notices().clear();
  }
  bool Showing() { return LONGFROMMR(Send(COMBO, CBM_ISLISTSHOWING)) != 0; }
  std::vector<USHORT> Codes() {
    std::vector<USHORT> out;
    for (const Notice& n : NoticesOf(WM_CONTROL))
      if (n.id == COMBO) out.push_back(n.code);
    return out;
  }
};

TEST_F(ComboTest, FieldIsOneLineAtTheTopOfTheTemplateRectangle) {
  MakeCombo();
  SWP swp{};
  WinQueryWindowPos(Item(COMBO), &swp);
  EXPECT_EQ(swp.x, 12);
  EXPECT_EQ(swp.y + swp.cy, (80 + 68) * 2) << "the top edge stays";
  EXPECT_LT(swp.cy, 40);
  EXPECT_EQ(LONGFROMMR(Send(COMBO, LM_QUERYITEMCOUNT)), 3u);
}

TEST_F(ComboTest, KeysChangeTheSelectionWhileClosed) {
  MakeCombo();
  WinSetFocus(HWND_DESKTOP, Item(COMBO));
  // Nothing is selected yet, so the first Down lands on "C:" and the second on "D:", with one
  // notification each.
  SendKey(Item(COMBO), VK_DOWN);
  SendKey(Item(COMBO), VK_DOWN);
  EXPECT_FALSE(Showing());
  EXPECT_EQ(Text(COMBO), "D:");
  EXPECT_EQ(Codes(), (std::vector<USHORT>{CBN_LBSELECT, CBN_LBSELECT}));
  SendKey(Item(COMBO), VK_END);
  EXPECT_EQ(Text(COMBO), "X:");
}

TEST_F(ComboTest, ListDropsBelowAndCloses) {
  MakeCombo();
  WinSetFocus(HWND_DESKTOP, Item(COMBO));
  struct Step {
    const char* name;
    std::function<void(HWND)> act;
    bool showing;
  };
  const Step steps[] = {
      {"alt+down opens", [](HWND c) { SendKey(c, VK_DOWN, 0, KC_ALT); }, true},
      {"escape closes", [](HWND c) { SendKey(c, VK_ESC); }, false},
      {"a click opens", [](HWND c) { ClickAt(c, 20, 5); }, true},
      {"a click closes", [](HWND c) { ClickAt(c, 20, 5); }, false},
      {"CBM_SHOWLIST opens", [](HWND c) { WinSendMsg(c, CBM_SHOWLIST, MPFROMSHORT(TRUE), 0); }, true},
      {"losing the focus closes", [this](HWND) { WinSetFocus(HWND_DESKTOP, Item(1)); }, false},
  };
  for (const Step& s : steps) {
    s.act(Item(COMBO));
    EXPECT_EQ(Showing(), s.showing) << s.name;
  }
  // Each opening is told; closing is not.
  EXPECT_EQ(Codes(), (std::vector<USHORT>{CBN_SHOWLIST, CBN_SHOWLIST, CBN_SHOWLIST}));
}

// The list drops down, the press selects the item (told once the field
// shows it) and the release enters it, closing the list.
TEST_F(ComboTest, ChoosingInTheDroppedListSelectsAndCloses) {
  MakeCombo();
  vorntest::MessageSpy spy;
  spy.WatchDialog(dlg_);
  spy.Codes(COMBO, vorntest::ComboCodes());
  spy.note = [this](HWND, ULONG msg, MPARAM, MPARAM) {
    return msg == WM_CONTROL ? "text=" + Text(COMBO) : std::string();
  };
  RECTL item{};
  ASSERT_TRUE(LONGFROMMR(Send(COMBO, WM_VORN_ITEMRECT, MPFROMP("X:"), MPFROMP(&item))));
  EXPECT_TRUE(Showing());
  RECTL field = vorn::wm::ScreenRect(Item(COMBO));
  EXPECT_LE(item.yTop, field.yBottom) << "the list drops below the field";
  // Click the item in the popup: find the popup by the point.
  HWND list = 0;
  for (HWND h = WinQueryWindow(HWND_DESKTOP, QW_TOP); h; h = WinQueryWindow(h, QW_NEXT)) {
    RECTL r = vorn::wm::ScreenRect(h);
    if (WinIsWindowVisible(h) && WinQueryWindow(h, QW_OWNER) == Item(COMBO) && item.xLeft >= r.xLeft &&
        item.yBottom >= r.yBottom && item.yTop <= r.yTop)
      list = h;
  }
  ASSERT_NE(list, 0u);
  RECTL lr = vorn::wm::ScreenRect(list);
  ClickAt(list, (item.xLeft + item.xRight) / 2 - lr.xLeft, (item.yBottom + item.yTop) / 2 - lr.yBottom);
  EXPECT_FALSE(Showing());
  EXPECT_EQ(Text(COMBO), "X:");
  EXPECT_SEQUENCE(vorntest::Only(spy.Sequence(), {"dlg0 WM_CONTROL"}),
                  (Lines{"dlg0 WM_CONTROL 260 CBN_SHOWLIST text=", "dlg0 WM_CONTROL 260 CBN_LBSELECT text=X:",
                         "dlg0 WM_CONTROL 260 CBN_ENTER text=X:"}));
}

}  // namespace
