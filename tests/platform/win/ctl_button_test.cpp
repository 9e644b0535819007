// The push button: what a click, a key or BM_CLICK tells the owner, pointer
// focus, mnemonics, the default-button state, and a disabled button.
#include "ctl_fixture.h"

namespace {

using namespace ctltest;

// Presses push buttons in several ways and checks what the owner dialog is told. MakeButtons
// builds the dialog through the fixture's Make, whose procedure records messages in the shared
// Notices list. The tests then drive a button by synthetic mouse, key or BM message and compare
// the recorded notices, the focus or the button's answers with the expected ones. Make empties the
// list, so each new dialog starts without earlier notices.
class ButtonTest : public DialogTest {
 protected:
  void MakeButtons() {
    Make({{1, WC_BUTTON, "~Next>>", 10, 10, 52, 14, WS_VISIBLE | WS_TABSTOP, nullptr},
          {2, WC_BUTTON, "~Cancel", 70, 10, 52, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFAULT, nullptr},
          {267, WC_BUTTON, "~Help", 130, 10, 52, 14, WS_VISIBLE | BS_HELP | BS_NOPOINTERFOCUS, nullptr},
          {105, WC_BUTTON, "<<~Previous", 10, 40, 52, 14, WS_VISIBLE | WS_TABSTOP, nullptr},
          {106, WC_BUTTON, "Help", 70, 40, 52, 14, WS_VISIBLE | WS_TABSTOP, nullptr}});
  }
};

TEST_F(ButtonTest, PressesReachTheOwner) {
  struct Case {
    const char* name;
    USHORT id;
    std::function<void(HWND)> press;
    ULONG msg;     // 0: nothing arrives
    USHORT pointer;
  };
  const Case cases[] = {
      {"mouse click", 1, [](HWND b) { ClickAt(b, 10, 10); }, WM_COMMAND, TRUE},
      {"release outside", 1,
       [](HWND b) {
         // The button is 52 units, or 104 pixels, wide, so x 500 is outside it when the mouse
         // button is released.
         WinSendMsg(b, WM_BUTTON1DOWN, MPFROM2SHORT(10, 10), 0);
         WinSendMsg(b, WM_MOUSEMOVE, MPFROM2SHORT(500, 10), 0);
         WinSendMsg(b, WM_BUTTON1UP, MPFROM2SHORT(500, 10), 0);
       },
       0, 0},
      {"BM_CLICK", 2, [](HWND b) { WinSendMsg(b, BM_CLICK, 0, 0); }, WM_COMMAND, FALSE},
      {"space", 1, [](HWND b) { SendKey(b, VK_SPACE, ' '); }, WM_COMMAND, FALSE},
      {"help button", 267, [](HWND b) { ClickAt(b, 10, 10); }, WM_HELP, TRUE},
      {"disabled", 1,
       [](HWND b) {
         WinEnableWindow(b, FALSE);
         WinSendMsg(b, BM_CLICK, 0, 0);
         SendKey(b, VK_SPACE, ' ');
       },
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeButtons();
    c.press(Item(c.id));
    std::vector<Notice> got;
    // The dialog procedure also records WM_CONTROL and WM_CHAR, which would spoil the count of
    // exactly one.
    for (const Notice& n : Notices())
      if (n.msg == WM_COMMAND || n.msg == WM_HELP) got.push_back(n);
    if (!c.msg) {
      EXPECT_TRUE(got.empty());
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].msg, c.msg);
      EXPECT_EQ(got[0].id, c.id);
      EXPECT_EQ(got[0].code, CMDSRC_PUSHBUTTON);
      EXPECT_EQ(got[0].extra, c.pointer);
    }
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(Item(c.id), BM_QUERYHILITE, 0, 0))) << "the button is up again";
    WinDestroyWindow(dlg_);
  }
}

TEST_F(ButtonTest, NoPointerFocusKeepsTheFocusWhereItWas) {
  MakeButtons();
  // Button 1 gets the focus first, so the click on 267 has a focus to leave alone; button 2 is the
  // contrast.
  WinSetFocus(HWND_DESKTOP, Item(1));
  ClickAt(Item(267), 5, 5);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(1));
  ClickAt(Item(2), 5, 5);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(2));
}

TEST_F(ButtonTest, MnemonicsMatchTheMarkedLetter) {
  MakeButtons();
  struct Case {
    USHORT id;
    char ch;
    bool match;
  };
  // The letter after the tilde counts, in either case: "<<~Previous" answers to p but not to its
  // first character, and the unmarked "Help" of 106 does not answer to h.
  const Case cases[] = {{1, 'n', true},  {1, 'N', true},  {1, 'e', false}, {2, 'c', true}, {2, 'a', false},
                        {105, 'p', true}, {105, '<', false}, {106, 'h', false}, {267, 'H', true}};
  for (const Case& c : cases)
    EXPECT_EQ(LONGFROMMR(Send(c.id, WM_MATCHMNEMONIC, MPFROMCHAR(c.ch))) != 0, c.match) << c.id << " " << c.ch;
}

TEST_F(ButtonTest, DefaultStateFollowsBmSetDefault) {
  MakeButtons();
  auto code = [&](USHORT id) { return LONGFROMMR(Send(id, WM_QUERYDLGCODE)); };
  EXPECT_EQ(code(1) & (DLGC_BUTTON | DLGC_PUSHBUTTON), (ULONG)(DLGC_BUTTON | DLGC_PUSHBUTTON));
  Send(2, BM_SETDEFAULT, MPFROMSHORT(TRUE));
  EXPECT_TRUE(code(2) & DLGC_DEFAULT);
  EXPECT_TRUE(WinQueryWindowULong(Item(2), QWL_STYLE) & BS_DEFAULT);
  // Button 2 is cleared explicitly, so the test does not depend on one BM_SETDEFAULT resetting
  // another button.
  Send(2, BM_SETDEFAULT, MPFROMSHORT(FALSE));
  Send(1, BM_SETDEFAULT, MPFROMSHORT(TRUE));
  EXPECT_FALSE(code(2) & DLGC_DEFAULT);
  EXPECT_TRUE(code(1) & DLGC_DEFAULT);
}

}  // namespace
