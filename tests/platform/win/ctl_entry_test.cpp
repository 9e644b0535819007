// The entry field: editing with keys and selection, the text limit for typed
// and set text, text queries of every buffer size, notifications, and keys
// passed on to the owner.
#include "ctl_fixture.h"
#include "tests/support/messages.h"

namespace {

using namespace ctltest;
using vorntest::Lines;

// Types into a single entry field and checks its text, selection, limits and notifications.
// MakeField creates the field and gives it the focus; the tests then send it keys, mouse messages
// or EM messages, and read the result back through Text and Sel. Editing cases are lists of small
// actions played in order by one loop. What the field tells its owner arrives in the fixture's
// Notices list.
constexpr USHORT FIELD = 117;

class EntryFieldTest : public DialogTest {
 protected:
  void MakeField() {
    Make({{FIELD, WC_ENTRYFIELD, "", 5, 40, 156, 8, WS_VISIBLE | WS_TABSTOP | ES_MARGIN | ES_AUTOSCROLL, nullptr}});
    WinSetFocus(HWND_DESKTOP, Item(FIELD));
  }
  // The low half of the answer is the start and the high half the end; equal numbers mean a bare
  // caret.
  std::pair<int, int> Sel() {
    MRESULT r = Send(FIELD, EM_QUERYSEL);
    return {SHORT1FROMMR(r), SHORT2FROMMR(r)};
  }
};

// One action of an editing case: text to type, or a key with modifiers.
struct Act {
  // When this is set, the loop types it and ignores vk and kc.
  const char* type;
  USHORT vk;
  USHORT kc;
};
Act T(const char* s) { return {s, 0, 0}; }
Act K(USHORT vk, USHORT kc = 0) { return {nullptr, vk, kc}; }

TEST_F(EntryFieldTest, EditingKeysAndSelection) {
  // The cases keep only c_str() pointers into these strings, so the strings must outlive the loop.
  // Replacing one of 32 characters leaves 31 + 1 = 32; replacing two leaves 1 + 30 = 31.
  const std::string full(32, 'f'), fullThenZ = std::string(31, 'f') + "Z", zThenFull = "Z" + std::string(30, 'f');
  struct Case {
    const char* name;
    const char* start;
    std::vector<Act> acts;
    const char* text;
    std::pair<int, int> sel;
  };
  // For example, "abcd" loses its a to Home and Delete, then its d to End and Backspace, leaving
  // "bc" with the caret at 2.
  const Case cases[] = {
      {"typing", "", {T("C:\\APPS")}, "C:\\APPS", {7, 7}},
      {"insert in the middle", "", {T("abc"), K(VK_LEFT), K(VK_LEFT), T("X")}, "aXbc", {2, 2}},
      {"backspace and delete", "", {T("abcd"), K(VK_HOME), K(VK_DELETE), K(VK_END), K(VK_BACKSPACE)}, "bc", {2, 2}},
      {"backspace at the start does nothing", "", {T("ab"), K(VK_HOME), K(VK_BACKSPACE)}, "ab", {0, 0}},
      {"shift selects, typing replaces", "", {T("hello"), K(VK_LEFT, KC_SHIFT), K(VK_LEFT, KC_SHIFT), T("p!")}, "help!", {5, 5}},
      {"shift+home then delete", "", {T("abc"), K(VK_HOME, KC_SHIFT), K(VK_DELETE)}, "", {0, 0}},
      {"set text puts the caret at the start", "D:\\OLD", {T("x")}, "xD:\\OLD", {1, 1}},
      {"cursor past the end stays at the end", "ab", {K(VK_END), K(VK_RIGHT), K(VK_RIGHT), T("c")}, "abc", {3, 3}},
      {"blanks are typed too", "", {T(" a b ")}, " a b ", {5, 5}},
      // A field full at its limit of 32: typing over a selection replaces it,
      // typing without one is refused.
      {"full field, typing over one selected character", full.c_str(),
       {K(VK_END), K(VK_LEFT, KC_SHIFT), T("Z")}, fullThenZ.c_str(), {32, 32}},
      {"full field, typing over two selected characters", full.c_str(),
       {K(VK_HOME), K(VK_RIGHT, KC_SHIFT), K(VK_RIGHT, KC_SHIFT), T("Z")}, zThenFull.c_str(), {1, 1}},
      {"full field, typing without a selection is refused", full.c_str(), {K(VK_END), T("Z")}, full.c_str(),
       {32, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeField();
    // Setting the text puts the caret at 0, so cases that work at the end begin with VK_END.
    WinSetWindowText(Item(FIELD), c.start);
    for (const Act& a : c.acts) {
      if (a.type) TypeText(Item(FIELD), a.type);
      else SendKey(Item(FIELD), a.vk, 0, a.kc);
    }
    EXPECT_EQ(Text(FIELD), c.text);
    EXPECT_EQ(Sel(), c.sel);
    WinDestroyWindow(dlg_);
  }
}

TEST_F(EntryFieldTest, SelectAllThenTypeReplacesEverything) {
  MakeField();
  WinSetWindowText(Item(FIELD), "C:\\VORN");
  // The end 0xFFFF is cut to the text length, 7 for "C:\VORN".
  Send(FIELD, EM_SETSEL, MPFROM2SHORT(0, 0xFFFF));
  EXPECT_EQ(Sel(), (std::pair<int, int>{0, 7}));
  TypeText(Item(FIELD), "E:\\X");
  EXPECT_EQ(Text(FIELD), "E:\\X");
}

TEST_F(EntryFieldTest, TextLimitHoldsForTypedAndSetText) {
  MakeField();
  vorntest::MessageSpy spy;
  spy.WatchDialog(dlg_);
  spy.Codes(FIELD, vorntest::EntryCodes());
  TypeText(Item(FIELD), std::string(40, 'a'));
  EXPECT_EQ(Text(FIELD).size(), 32u) << "the default limit is 32";
  // Each character taken is a change; each one refused, once the field is
  // full, an overflow and no change.
  Lines told(32, "dlg0 WM_CONTROL 117 EN_CHANGE");
  told.insert(told.end(), 8, "dlg0 WM_CONTROL 117 EN_OVERFLOW");
  EXPECT_SEQUENCE(vorntest::Only(spy.Sequence(), {"WM_CONTROL"}), told);

  Send(FIELD, EM_SETTEXTLIMIT, MPFROMSHORT(256));
  std::string longText(300, 'b');
  WinSetWindowText(Item(FIELD), longText.c_str());
  EXPECT_EQ(WinQueryWindowTextLength(Item(FIELD)), 256);
  TypeText(Item(FIELD), "c");
  EXPECT_EQ(WinQueryWindowTextLength(Item(FIELD)), 256) << "a full field refuses typing";
  Send(FIELD, EM_SETTEXTLIMIT, MPFROMSHORT(10));
  EXPECT_EQ(Text(FIELD), std::string(10, 'b')) << "a lower limit cuts the text";
}

TEST_F(EntryFieldTest, QueryTextStoresSizeLessOneAndATerminator) {
  MakeField();
  // The limit is raised before the text is set, or the default of 32 would cut it.
  Send(FIELD, EM_SETTEXTLIMIT, MPFROMSHORT(256));
  std::string full(256, 'x');
  full[0] = 'C';
  WinSetWindowText(Item(FIELD), full.c_str());
  struct Case {
    LONG size;
    LONG stored;
  };
  // The stored count is the smaller of size - 1 and the text length: 255 gives 254, 257 gives 256,
  // and 1000 still gives 256.
  const Case cases[] = {{1, 0}, {2, 1}, {255, 254}, {256, 255}, {257, 256}, {1000, 256}};
  for (const Case& c : cases) {
    // Four extra bytes of '#' follow the stated size, so a write one past it shows.
    std::string buf((size_t)c.size + 4, '#');
    LONG n = WinQueryWindowText(Item(FIELD), c.size, buf.data());
    EXPECT_EQ(n, c.stored) << "size " << c.size;
    EXPECT_EQ(buf[(size_t)c.stored], '\0') << "size " << c.size;
    EXPECT_EQ(buf[(size_t)c.size], '#') << "nothing written past the buffer, size " << c.size;
  }
}

// Each typed character and each text set is told as EN_CHANGE once the
// field holds the new text; characters the field takes stay with it, keys
// it has no use for go on to the owner.
TEST_F(EntryFieldTest, ChangesAreNotifiedAndUnusedKeysReachTheOwner) {
  MakeField();
  vorntest::MessageSpy spy;
  spy.WatchDialog(dlg_);
  spy.Codes(FIELD, vorntest::EntryCodes());
  spy.note = [this](HWND, ULONG msg, MPARAM mp1, MPARAM) {
    return msg == WM_CONTROL && SHORT2FROMMP(mp1) == EN_CHANGE ? "text=" + Text(FIELD) : std::string();
  };
  TypeText(Item(FIELD), "ab");
  WinSetWindowText(Item(FIELD), "xyz");
  EXPECT_TRUE(LONGFROMMR(Send(FIELD, EM_QUERYCHANGED)));
  EXPECT_FALSE(LONGFROMMR(Send(FIELD, EM_QUERYCHANGED)));
  for (USHORT vk : {VK_TAB, VK_ESC, VK_UP}) SendKey(Item(FIELD), vk);
  EXPECT_SEQUENCE(spy.Sequence(), (Lines{
                                      "117 WM_CHAR 'a'",
                                      "dlg0 WM_CONTROL 117 EN_CHANGE text=a",
                                      "117 WM_CHAR 'b'",
                                      "dlg0 WM_CONTROL 117 EN_CHANGE text=ab",
                                      "dlg0 WM_CONTROL 117 EN_CHANGE text=xyz",
                                      "117 WM_CHAR VK_TAB",
                                      "dlg0 WM_CHAR VK_TAB",
                                      "117 WM_CHAR VK_ESC",
                                      "dlg0 WM_CHAR VK_ESC",
                                      "117 WM_CHAR VK_UP",
                                      "dlg0 WM_CHAR VK_UP",
                                  }));
  EXPECT_EQ(Text(FIELD), "xyz");
}

TEST_F(EntryFieldTest, MouseDragSelects) {
  MakeField();
  WinSetWindowText(Item(FIELD), "abcdefgh");
  // The press at x 2 falls before the first letter and the move to 300 is past the eighth, so the
  // selection is 0 to 8.
  WinSendMsg(Item(FIELD), WM_BUTTON1DOWN, MPFROM2SHORT(2, 8), 0);
  WinSendMsg(Item(FIELD), WM_MOUSEMOVE, MPFROM2SHORT(300, 8), 0);
  WinSendMsg(Item(FIELD), WM_BUTTON1UP, MPFROM2SHORT(300, 8), 0);
  EXPECT_EQ(Sel(), (std::pair<int, int>{0, 8}));
  TypeText(Item(FIELD), "z");
  EXPECT_EQ(Text(FIELD), "z");
}

// ES_AUTOSCROLL: the caret stays in view as text runs past the right edge.
TEST_F(EntryFieldTest, AutoScrollKeepsTheCaretVisible) {
  MakeField();
  // The test types 3 + 150 characters, far over the default limit of 32.
  Send(FIELD, EM_SETTEXTLIMIT, MPFROMSHORT(256));
  auto first = [&] { return (LONG)SHORT1FROMMR(Send(FIELD, EM_QUERYFIRSTCHAR)); };
  TypeText(Item(FIELD), "C:\\");
  EXPECT_EQ(first(), 0);
  TypeText(Item(FIELD), std::string(150, 'm'));
  LONG scrolled = first();
  EXPECT_GT(scrolled, 0) << "a 312-pixel field cannot show 150 letters";
  EXPECT_LT(scrolled, 150);
  SendKey(Item(FIELD), VK_HOME);
  EXPECT_EQ(first(), 0);
  SendKey(Item(FIELD), VK_END);
  EXPECT_GT(first(), 0);
  EXPECT_LT(first(), 150);
}

}  // namespace
