// The list box: insertion, counting, the top index, selection and its
// notifications, item text queries, the horizontal scroll range, owner draw,
// the item limit and the `list` trace.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "ctl_fixture.h"
#include "platform/gpi/gfx.h"
#include "platform/dos/trace.h"
#include "platform/win/wm.h"
#include "platform/pmgpi.h"
#include "tests/support/messages.h"
#include "tests/support/tempdir.h"

namespace {

using namespace ctltest;
using vorntest::Lines;

// Fills a list box and checks the answers to its LM messages, its scrolling and painting, and what
// it sends to its owner. MakeList creates the control with a fixed row height, so page sizes can
// be worked out by hand, and small wrappers turn message results into signed numbers or strings.
// Notifications are read from the fixture's shared Notices list. State that no LM message is used
// for here, such as the horizontal range, is read from the text returned by Dump. Owner draw uses
// a dialog procedure and a log of its own.
constexpr USHORT LIST = 101;
constexpr LONG ROW = 10;  // pixels, set with LM_SETITEMHEIGHT

// The list is 100 x 53 du = 200 x 106 px; less the 1-pixel border that leaves
// 104 px, so 10 rows of 10 px (with LS_HORZSCROLL: 88 px, 8 rows).
class ListBoxTest : public DialogTest {
 protected:
  void MakeList(ULONG style = 0) {
    Make({{LIST, WC_LISTBOX, "", 10, 10, 100, 53, WS_VISIBLE | WS_TABSTOP | style, nullptr}});
    Send(LIST, LM_SETITEMHEIGHT, MPFROMLONG(ROW));
  }
  LONG Insert(LONG at, const char* text) {
    return (SHORT)SHORT1FROMMR(Send(LIST, LM_INSERTITEM, MPFROMSHORT(at), MPFROMP(text)));
  }
  LONG Count() { return LONGFROMMR(Send(LIST, LM_QUERYITEMCOUNT)); }
  LONG Top() { return (LONG)LONGFROMMR(Send(LIST, LM_QUERYTOPINDEX)); }
  LONG Selection() { return (SHORT)SHORT1FROMMR(Send(LIST, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST))); }
  std::string ItemText(LONG i) {
    char buf[256] = {0};
    Send(LIST, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), MPFROMP(buf));
    return buf;
  }
  std::vector<std::string> Items() {
    std::vector<std::string> out;
    for (LONG i = 0; i < Count(); ++i) out.push_back(ItemText(i));
    return out;
  }
  std::string Dump() {
    std::string s;
    Send(LIST, WM_VORN_DUMPSTATE, MPFROMP(&s));
    return s;
  }
  void FillNumbers(int n) {
    for (int i = 0; i < n; ++i) Insert(LIT_END, ("item " + std::to_string(i)).c_str());
  }
  // Watches the dialog; each notification line says the selection its owner
  // finds when it is told.
  void Spy(vorntest::MessageSpy& spy) {
    spy.WatchDialog(dlg_);
    spy.Codes(LIST, vorntest::ListCodes());
    spy.note = [this](HWND, ULONG msg, MPARAM, MPARAM) {
      return msg == WM_CONTROL ? "sel=" + std::to_string(Selection()) : std::string();
    };
  }
};

TEST_F(ListBoxTest, InsertsAtEndAtIndexAndSorted) {
  struct Case {
    const char* name;
    std::vector<std::pair<LONG, const char*>> inserts;
    std::vector<LONG> answers;
    std::vector<std::string> items;
  };
  // In the sorted case "delta" goes to 0, "Alpha" before it to 0, "charlie" between them to 1 and
  // "Bravo" also to 1, which gives the answers 0, 0, 1, 1. An index equal to the count appends, as
  // 3 does with three items; 5 with one item is refused.
  const Case cases[] = {
      {"end", {{LIT_END, "a"}, {LIT_END, "b"}, {LIT_END, "c"}}, {0, 1, 2}, {"a", "b", "c"}},
      {"index", {{LIT_END, "a"}, {0, "first"}, {1, "second"}, {3, "last"}}, {0, 0, 1, 3}, {"first", "second", "a", "last"}},
      {"sorted, case ignored",
       {{LIT_SORTASCENDING, "delta"}, {LIT_SORTASCENDING, "Alpha"}, {LIT_SORTASCENDING, "charlie"},
        {LIT_SORTASCENDING, "Bravo"}},
       {0, 0, 1, 1},
       {"Alpha", "Bravo", "charlie", "delta"}},
      {"bad index refused", {{LIT_END, "a"}, {5, "x"}, {-7, "y"}}, {0, LIT_ERROR, LIT_ERROR}, {"a"}},
      {"empty text", {{LIT_END, ""}}, {0}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeList();
    std::vector<LONG> answers;
    for (auto& [at, text] : c.inserts) answers.push_back(Insert(at, text));
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(Items(), c.items);
    WinDestroyWindow(dlg_);
  }
}

// The list holds 32,767 items, as many as its 16-bit indices count; an
// insertion past that is refused with LIT_MEMERROR wherever it asks to go,
// and the list stays as it was.
TEST_F(ListBoxTest, HoldsAFiniteNumberOfItems) {
  MakeList();
  LONG last = 0;
  for (int i = 0; i < 32767; ++i) last = Insert(LIT_END, "x");
  EXPECT_EQ(last, 32766);
  EXPECT_EQ(Insert(LIT_END, "one more"), LIT_MEMERROR);
  EXPECT_EQ(Insert(0, "one more"), LIT_MEMERROR);
  EXPECT_EQ(Insert(LIT_SORTASCENDING, "a"), LIT_MEMERROR);
  EXPECT_EQ(Count(), 32767);
  EXPECT_EQ(ItemText(0), "x");
  // Deleting one item makes room for exactly one, which again gets the last index, 32766.
  Send(LIST, LM_DELETEITEM, MPFROMSHORT(0));
  EXPECT_EQ(Insert(LIT_END, "room again"), 32766);
}

TEST_F(ListBoxTest, TopIndexIsClampedSoTheLastPageIsFull) {
  struct Case {
    int count;
    LONG want;
    LONG top;
    ULONG style;
  };
  // The highest top index is the count less the visible rows, never below 0: 50 - 10 = 40, or 50 -
  // 8 = 42 with the horizontal bar. A smaller request such as 3 is kept.
  const Case cases[] = {
      {0, 0, 0, 0},          {5, 5, 0, 0},     {10, 10, 0, 0},  {11, 11, 1, 0},
      {50, 50, 40, 0},       {50, 3, 3, 0},    {50, 45, 40, 0}, {50, 50, 42, LS_HORZSCROLL},
      {1000, 1000, 990, 0},  {32767, 32767, 32757, 0},  // a full list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " items, top " << c.want << ", style " << c.style);
    MakeList(c.style);
    FillNumbers(c.count);
    Send(LIST, LM_SETTOPINDEX, MPFROMSHORT(c.want));
    // An empty list has no top item and answers LIT_NONE, so the top given in its case is not
    // used.
    EXPECT_EQ(Top(), c.count ? c.top : LIT_NONE);
    WinDestroyWindow(dlg_);
  }
}

// Every change of the selection is told as LN_SELECT once the list holds the
// new selection; Enter is told as LN_ENTER and, the owner answering 0, goes
// on to it as a key.
TEST_F(ListBoxTest, SelectionMovesWithKeysAndNotifiesTheOwner) {
  MakeList();
  FillNumbers(30);
  EXPECT_EQ(Selection(), LIT_NONE);
  vorntest::MessageSpy spy;
  Spy(spy);
  Send(LIST, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE));
  EXPECT_EQ(Selection(), 2);
  Lines expected = {"dlg0 WM_CONTROL 101 LN_SELECT sel=2"};
  struct Step {
    USHORT vk;
    const char* key;
    LONG selection;
    LONG topAtLeast;
  };
  const Step steps[] = {{VK_DOWN, "VK_DOWN", 3, 0},         {VK_UP, "VK_UP", 2, 0},
                        {VK_END, "VK_END", 29, 20},         {VK_HOME, "VK_HOME", 0, 0},
                        {VK_PAGEDOWN, "VK_PAGEDOWN", 9, 0}, {VK_PAGEDOWN, "VK_PAGEDOWN", 18, 9},
                        {VK_PAGEUP, "VK_PAGEUP", 9, 9},     {VK_UP, "VK_UP", 8, 8}};
  for (const Step& s : steps) {
    SendKey(Item(LIST), s.vk);
    EXPECT_EQ(Selection(), s.selection) << "key " << s.vk;
    EXPECT_GE(Top(), s.topAtLeast);
    EXPECT_LE(Top(), s.selection) << "the selection stays in view";
    EXPECT_GT(Top() + 10, s.selection) << "the selection stays in view";
    expected.push_back(std::string("101 WM_CHAR ") + s.key);
    expected.push_back("dlg0 WM_CONTROL 101 LN_SELECT sel=" + std::to_string(s.selection));
  }
  SendKey(Item(LIST), VK_ENTER);
  expected.insert(expected.end(),
                  {"101 WM_CHAR VK_ENTER", "dlg0 WM_CONTROL 101 LN_ENTER sel=8", "dlg0 WM_CHAR VK_ENTER"});
  EXPECT_SEQUENCE(spy.Sequence(), expected);
  Send(LIST, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMSHORT(FALSE));
  EXPECT_EQ(Selection(), LIT_NONE);
}

// A click selects its row (the list has the focus already, as the dialog's
// first tab stop); a double click selects and enters, in that order.
TEST_F(ListBoxTest, ClickSelectsAndDoubleClickEnters) {
  MakeList();
  FillNumbers(20);
  Send(LIST, LM_SETTOPINDEX, MPFROMSHORT(5));
  vorntest::MessageSpy spy;
  Spy(spy);
  // Row 2 from the top: y from the top edge (106 px) less the border.
  LONG y = 106 - 1 - 2 * ROW - ROW / 2;
  ClickAt(Item(LIST), 20, y);
  EXPECT_EQ(Selection(), 7);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(LIST));
  EXPECT_SEQUENCE(vorntest::Only(spy.Sequence(), {"WM_CONTROL", "WM_SETFOCUS"}),
                  (Lines{"dlg0 WM_CONTROL 101 LN_SELECT sel=7"}));
  spy.Clear();
  ClickAt(Item(LIST), 20, y - ROW, true);
  EXPECT_EQ(Selection(), 8);
  EXPECT_SEQUENCE(vorntest::Only(spy.Sequence(), {"WM_CONTROL", "WM_SETFOCUS"}),
                  (Lines{"dlg0 WM_CONTROL 101 LN_SELECT sel=8", "dlg0 WM_CONTROL 101 LN_ENTER sel=8"}));
}

TEST_F(ListBoxTest, ItemTextQueriesAndEdits) {
  MakeList();
  Insert(LIT_END, "Alpha");
  Insert(LIT_END, "beta gamma");
  Insert(LIT_END, "Gamma");
  struct Case {
    LONG index;
    USHORT size;
    LONG answer;
    const char* text;
  };
  // The size includes the terminator and the answer does not: size 3 yields "Al" and 2, and size
  // 11 just holds the ten characters of "beta gamma".
  const Case reads[] = {{0, 256, 5, "Alpha"}, {0, 3, 2, "Al"}, {0, 1, 0, ""}, {1, 11, 10, "beta gamma"}, {9, 256, 0, ""}};
  for (const Case& c : reads) {
    char buf[256];
    // The filler makes sure that a terminator found later was written by the list.
    memset(buf, 'x', sizeof buf);
    LONG n = LONGFROMMR(Send(LIST, LM_QUERYITEMTEXT, MPFROM2SHORT(c.index, c.size), MPFROMP(buf)));
    EXPECT_EQ(n, c.answer) << c.index << "/" << c.size;
    // For the index without an item only the answer is checked, not the buffer.
    if (c.size > 0 && c.index < 3) {
      EXPECT_STREQ(buf, c.text);
    }
  }
  EXPECT_EQ(LONGFROMMR(Send(LIST, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(1))), 10u);
  EXPECT_EQ((LONG)LONGFROMMR(Send(LIST, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(3))), LIT_ERROR);

  struct Search {
    USHORT flags;
    SHORT start;
    const char* what;
    LONG found;
  };
  // Without flags the whole text must match, ignoring case. A search begins after the start index
  // and wraps round: from 1 "gamma" is found at 2, from 2 it is found again at 1.
  const Search searches[] = {
      {0, LIT_FIRST, "gamma", 2},
      {LSS_CASESENSITIVE, LIT_FIRST, "gamma", LIT_NONE},
      {LSS_PREFIX, LIT_FIRST, "BE", 1},
      {LSS_SUBSTRING, LIT_FIRST, "gamma", 1},
      {LSS_SUBSTRING, 1, "gamma", 2},
      {LSS_SUBSTRING, 2, "gamma", 1},
      {0, LIT_FIRST, "delta", LIT_NONE},
  };
  for (const Search& s : searches)
    EXPECT_EQ((SHORT)SHORT1FROMMR(Send(LIST, LM_SEARCHSTRING, MPFROM2SHORT(s.flags, s.start), MPFROMP(s.what))),
              s.found)
        << s.what << " flags " << s.flags << " from " << s.start;

  // The handle is put on item 2 so that, after item 1 is deleted, it can be looked for at index 1.
  Send(LIST, LM_SETITEMHANDLE, MPFROMSHORT(2), MPFROMLONG(0xABCD));
  EXPECT_EQ(LONGFROMMR(Send(LIST, LM_QUERYITEMHANDLE, MPFROMSHORT(2))), 0xABCDu);
  EXPECT_TRUE(LONGFROMMR(Send(LIST, LM_SETITEMTEXT, MPFROMSHORT(0), MPFROMP("Omega"))));
  EXPECT_FALSE(LONGFROMMR(Send(LIST, LM_SETITEMTEXT, MPFROMSHORT(7), MPFROMP("x"))));
  Send(LIST, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE));
  // The answer is the number of items left.
  EXPECT_EQ(LONGFROMMR(Send(LIST, LM_DELETEITEM, MPFROMSHORT(1))), 2u);
  EXPECT_EQ(Items(), (std::vector<std::string>{"Omega", "Gamma"}));
  EXPECT_EQ(Selection(), 1) << "the selection follows its item";
  EXPECT_EQ(LONGFROMMR(Send(LIST, LM_QUERYITEMHANDLE, MPFROMSHORT(1))), 0xABCDu);
  Send(LIST, LM_DELETEALL);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(Selection(), LIT_NONE);
}

TEST_F(ListBoxTest, HorizontalScrollRangeIsTheWidestItem) {
  MakeList(LS_HORZSCROLL);
  std::string wide(80, 'W');
  Insert(LIT_END, "short");
  Insert(LIT_END, wide.c_str());
  // The text is measured at the list's own font size, so the expected range follows the font in
  // use.
  int points = vorn::wm::FontPoints(Item(LIST));
  int widest = vorn::gfx::TextWidth(points, wide.c_str(), (int)wide.size());
  // Item area: 200 px less the border (2) and the vertical bar (16).
  LONG expectMax = widest + 4 - (200 - 2 - 16);
  // If the wide item fitted the area, the range would be 0 and the scrolling below would prove
  // nothing.
  ASSERT_GT(expectMax, 0);
  // The dump gives the position and then the maximum, as "hscroll=position/maximum".
  EXPECT_NE(Dump().find("hscroll=0/" + std::to_string(expectMax)), std::string::npos) << Dump();
  // 100000 & 0x7FFF is 1696, which keeps the position within a positive 16-bit value; the list
  // holds it to its maximum if that is smaller.
  WinSendMsg(Item(LIST), WM_HSCROLL, 0, MPFROM2SHORT(100000 & 0x7FFF, SB_SLIDERPOSITION));
  EXPECT_NE(Dump().find("hscroll=" + std::to_string(std::min<LONG>(expectMax, 100000 & 0x7FFF)) + "/"), std::string::npos)
      << Dump();
  SendKey(Item(LIST), VK_HOME);
  WinSendMsg(Item(LIST), WM_HSCROLL, 0, MPFROM2SHORT(0, SB_SLIDERPOSITION));
  EXPECT_NE(Dump().find("hscroll=0/"), std::string::npos);
  // Removing the wide item shrinks the range to nothing.
  Send(LIST, LM_DELETEITEM, MPFROMSHORT(1));
  EXPECT_NE(Dump().find("hscroll=0/0"), std::string::npos) << Dump();
}

// Owner draw: WM_MEASUREITEM sets the row height, WM_DRAWITEM comes for the
// visible rows only, and rows the owner refuses are drawn by the list itself.
struct DrawLog {
  std::vector<LONG> drawn;
  // What OwnerDrawProc returns for WM_DRAWITEM; false leaves the row to the list.
  bool answer = TRUE;
};
// A window procedure is a plain function without access to the test object, so the log is a global
// that the test resets for each pass.
DrawLog g_draw;

MRESULT OwnerDrawProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_MEASUREITEM) return MRFROM2SHORT(20, 0);
  if (msg == WM_DRAWITEM) {
    auto* oi = (POWNERITEM)PVOIDFROMMP(mp2);
    // The row is logged before the answer is looked at, so refused rows count as well.
    g_draw.drawn.push_back(oi->idItem);
    if (g_draw.answer) WinFillRect(oi->hps, &oi->rclItem, CLR_RED);
    return MRFROMLONG(g_draw.answer);
  }
  return RecordingDlgProc(hwnd, msg, mp1, mp2);
}

TEST_F(ListBoxTest, OwnerDrawMeasuresAndDrawsVisibleRowsOnly) {
  // The dialog is built by hand because Make always installs RecordingDlgProc. LM_SETITEMHEIGHT is
  // not sent either, so the height of 20 comes from WM_MEASUREITEM.
  static const DIALOGITEM items[] = {{LIST, WC_LISTBOX, "", 10, 10, 100, 53, WS_VISIBLE | LS_OWNERDRAW, nullptr}};
  static const DIALOGTEMPLATE t = {"Owner", 10, 10, 200, 120, WS_VISIBLE, FCF_TITLEBAR, 850, "8.Helv", items, 1};
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer ? "owner draws" : "owner refuses");
    g_draw = DrawLog{};
    g_draw.answer = answer;
    // Storing the handle in dlg_ lets Send, Item and TearDown work on this dialog too.
    dlg_ = WinCreateDlg(HWND_DESKTOP, HWND_DESKTOP, OwnerDrawProc, &t, nullptr);
    ASSERT_NE(dlg_, 0u);
    for (int i = 0; i < 2000; ++i) Insert(LIT_END, ("row " + std::to_string(i)).c_str());
    Send(LIST, LM_SETTOPINDEX, MPFROMSHORT(2000));
    // 104 px of rows at 20 px: 5 whole rows, the top index at 1995.
    EXPECT_EQ(Top(), 1995);
    // Filling and scrolling may already have painted rows, so the log is emptied before the one
    // repaint that is checked.
    g_draw.drawn.clear();
    WinInvalidateRect(Item(LIST), nullptr, FALSE);
    // WinUpdateWindow paints at once, so the log is complete before it is read.
    WinUpdateWindow(Item(LIST));
    // Without this check an empty log would pass the loop below.
    ASSERT_FALSE(g_draw.drawn.empty());
    for (LONG i : g_draw.drawn) {
      EXPECT_GE(i, 1995);
      EXPECT_LT(i, 2000);
    }
    WinDestroyWindow(dlg_);
  }
}

TEST_F(ListBoxTest, EveryInsertionIsTraced) {
  vorntest::TempDir dir("listbox");
  std::string path = dir / "trace.txt";
  setenv("VORN_TRACE", path.c_str(), 1);
  vorn::trace::Open();
  MakeList();
  Insert(LIT_END, "first line");
  Insert(0, "tab\there");
  vorn::trace::Close();
  unsetenv("VORN_TRACE");
  std::ifstream in(path);
  Lines inserted;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("list\t", 0) == 0) inserted.push_back(line);
  // In the order of the calls, wherever the item went.
  std::string tid = std::to_string(vorn::wm::DialogTemplateId(Item(LIST)));
  EXPECT_SEQUENCE(inserted, (Lines{"list\t" + tid + "\t101\tfirst line", "list\t" + tid + "\t101\ttab\\there"}));
}

}  // namespace
