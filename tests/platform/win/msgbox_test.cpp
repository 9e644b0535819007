// WinMessageBox driven from inside its own modal loop: the button sets and
// their answers, Enter on the default button, Escape, the icon, the size and
// place of the box, and the trace line.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "ctl_fixture.h"
#include "platform/dos/trace.h"
#include "tests/support/messages.h"
#include "tests/support/tempdir.h"

namespace {

using namespace ctltest;

// Queues steps with Driver::Run and then calls WinMessageBox, which runs them from its modal loop
// and returns once a step has pressed a button. The steps find the box through Driver::Active and
// write what they see into the test's locals, checked after the call. The steps must therefore be
// queued first, and the last one has to end the box.
class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WinInitialize(0);
    WinCreateMsgQueue(1, 256);
  }
  void TearDown() override { DrainQueue(); }
};

// The push buttons of a box, by id.
std::vector<USHORT> ButtonIds(HWND box) {
  std::vector<USHORT> ids;
  // The ids come out in ascending order, not in screen order, so expected lists must be sorted:
  // MB_RETRYCANCEL is written as MBID_CANCEL (2), then MBID_RETRY (4).
  for (USHORT id = 1; id <= 9; ++id)
    if (HWND b = WinWindowFromID(box, id); b && WinIsWindowVisible(b)) ids.push_back(id);
  return ids;
}

TEST_F(MessageBoxTest, EachButtonSetAnswersWithTheButtonPressed) {
  struct Case {
    ULONG style;
    std::vector<USHORT> buttons;
  };
  const Case cases[] = {
      {MB_OK, {MBID_OK}},
      {MB_OKCANCEL, {MBID_OK, MBID_CANCEL}},
      {MB_RETRYCANCEL, {MBID_CANCEL, MBID_RETRY}},
      {MB_ABORTRETRYIGNORE, {MBID_ABORT, MBID_RETRY, MBID_IGNORE}},
      {MB_YESNO, {MBID_YES, MBID_NO}},
      {MB_YESNOCANCEL, {MBID_CANCEL, MBID_YES, MBID_NO}},
      {MB_CANCEL, {MBID_CANCEL}},
      {MB_ENTER, {MBID_ENTER}},
      {MB_ENTERCANCEL, {MBID_CANCEL, MBID_ENTER}},
      {MB_OK | MB_HELP, {MBID_OK, MBID_HELP}},
  };
  for (const Case& c : cases) {
    // A new box opens for each answering button: MB_YESNOCANCEL runs three times, MB_OK | MB_HELP
    // once, with Help still expected among the buttons seen.
    for (USHORT press : c.buttons) {
      if (press == MBID_HELP) continue;  // Help answers nothing; it asks for help
      SCOPED_TRACE(testing::Message() << "style " << c.style << ", press " << press);
      std::vector<USHORT> seen;
      // The buttons are read in a step of their own before the click, since the click ends the
      // box.
      Driver::Run({[&] { seen = ButtonIds(Driver::Active()); },
                   [&] { WinSendMsg(WinWindowFromID(Driver::Active(), press), BM_CLICK, 0, 0); }});
      ULONG answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Text", "Title", 0, c.style);
      EXPECT_EQ(seen, c.buttons);
      EXPECT_EQ(answer, press);
    }
  }
}

TEST_F(MessageBoxTest, EnterPressesTheDefaultButtonAndEscapeCancels) {
  struct Case {
    const char* name;
    ULONG style;
    std::vector<USHORT> keys;  // VK_ENTER / VK_ESC, to the focus window
    ULONG answer;
  };
  // In the last case the box must survive Escape; the Enter that follows ends it through the
  // default button, giving MBID_YES.
  const Case cases[] = {
      {"enter on OK", MB_OKCANCEL | MB_ERROR | MB_SYSTEMMODAL, {VK_ENTER}, MBID_OK},
      {"enter on the second", MB_YESNO | MB_DEFBUTTON2, {VK_ENTER}, MBID_NO},
      {"enter on the third", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {VK_ENTER}, MBID_IGNORE},
      {"escape with a cancel button", MB_YESNOCANCEL, {VK_ESC}, MBID_CANCEL},
      {"escape without one does nothing", MB_YESNO, {VK_ESC, VK_ENTER}, MBID_YES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<Driver::Step> steps;
    // The focus is looked up when the step runs, because no box exists while steps are queued. vk
    // is copied, as the loop variable is gone by then.
    for (USHORT vk : c.keys) steps.push_back([vk] { SendKey(WinQueryFocus(HWND_DESKTOP), vk); });
    Driver::Run(steps);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Question?", "Title", 0, c.style), c.answer);
  }
}

TEST_F(MessageBoxTest, SizesToItsTextAndIsCentred) {
  struct Case {
    std::string text;
    ULONG style;
  };
  // The last text holds a 300-letter word without a space, so the width limit must hold where
  // breaking at spaces cannot help.
  const Case cases[] = {
      {"Short.", MB_OK},
      {"This program file is corrupt, this may be caused by a virus or a download error, Press OK to stop "
       "operations",
       MB_OKCANCEL | MB_ERROR | MB_SYSTEMMODAL},
      {std::string(60, 'w') + " " + std::string(300, 'x') + "\nsecond line\n\nfourth", MB_YESNO | MB_ICONQUESTION},
  };
  LONG sw = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sh = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SWP box{}, text{};
    bool icon = false;
    Driver::Run({[&] {
                   HWND b = Driver::Active();
                   WinQueryWindowPos(b, &box);
                   WinQueryWindowPos(WinWindowFromID(b, 0xFFF1), &text);
                   HWND ic = WinWindowFromID(b, 0xFFF2);
                   // A control with a zero handle counts as no icon.
                   icon = ic && LONGFROMMR(WinSendMsg(ic, SM_QUERYHANDLE, 0, 0)) != 0;
                 },
                 [&] { SendKey(WinQueryFocus(HWND_DESKTOP), VK_ENTER); }});
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, c.text.c_str(), "Title", 0, c.style);
    // On a screen 1024 wide, a box 300 wide belongs at x = 362, and 360 to 364 pass.
    EXPECT_NEAR(box.x, (sw - box.cx) / 2, 2);
    EXPECT_NEAR(box.y, (sh - box.cy) / 2, 2);
    EXPECT_LE(box.cx, sw * 7 / 10) << "wrapped to at most about 60% of the screen";
    EXPECT_GE(box.cx, text.x + text.cx);
    EXPECT_EQ(icon, (c.style & 0xF0) != 0);
    if (c.text.size() < 10) {
      EXPECT_LT(box.cx, sw / 3);
    }
  }
}

TEST_F(MessageBoxTest, AnswerIsTraced) {
  vorntest::TempDir dir("msgbox");
  std::string path = dir / "trace.txt";
  setenv("VORN_TRACE", path.c_str(), 1);
  vorn::trace::Open();
  SWP box{};
  Driver::Run({[&] {
    WinQueryWindowPos(Driver::Active(), &box);
    WinSendMsg(WinWindowFromID(Driver::Active(), MBID_CANCEL), BM_CLICK, 0, 0);
  }});
  ULONG answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "This program file is corrupt", "Z:\\tmp\\setup", 0, 0x1041);
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "bad style", "T", 0, 0x000F), (ULONG)MBID_ERROR);
  vorn::trace::Close();
  unsetenv("VORN_TRACE");
  EXPECT_EQ(answer, (ULONG)MBID_CANCEL);
  std::ifstream in(path);
  vorntest::Lines lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The box is made where it was shown, dismissed with the button pressed,
  // and then told whole; a style with no buttons makes no box.
  auto n = [](LONG v) { return std::to_string(v); };
  EXPECT_SEQUENCE(lines, (vorntest::Lines{
                             "dialog\t65520\t" + n(box.x) + "\t" + n(box.y) + "\t" + n(box.cx) + "\t" + n(box.cy),
                             "dismiss\t65520\t2",
                             "msgbox\t0x1041\tZ:\\\\tmp\\\\setup\tThis program file is corrupt\t2",
                             "msgbox\t0x000F\tT\tbad style\t65535",
                         }));
}

}  // namespace
