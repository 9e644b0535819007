// The script runner: every action, refusals as notes, malformed lines, and
// the end of a script while a window waits for input.
#include <fcntl.h>
#include <sys/wait.h>

#include <cctype>

#include "platform/gpi/gfx.h"
#include "platform/pmgpi.h"
#include "platform/win/wm.h"
#include "wm_fixture.h"

using namespace wmtest;

namespace {

struct BadLine {
  std::string text;
  int line;
  std::string why;
};
// Printed by the test framework for a failing case: its name, not its bytes.
void PrintTo(const BadLine& c, std::ostream* os) { *os << "line " << c.line << ": " << c.why; }

class ScriptErrors : public ::testing::TestWithParam<BadLine> {};

TEST_P(ScriptErrors, NameTheLine) {
  std::string error;
  EXPECT_FALSE(vorn::display::LoadScriptText(GetParam().text, "t.script", error));
  EXPECT_EQ(error.rfind("t.script:" + std::to_string(GetParam().line) + ": ", 0), 0u) << error;
  EXPECT_NE(error.find(GetParam().why), std::string::npos) << error;
  EXPECT_FALSE(vorn::display::ScriptLoaded());
}

INSTANTIATE_TEST_SUITE_P(Lines, ScriptErrors,
                         ::testing::Values(BadLine{"click\n", 1, "needs a control id"},
                                           BadLine{"# comment\n\n  frobnicate 3\n", 3, "unknown action"},
                                           BadLine{"key enter\nkey ctrl+x\n", 2, "unknown key"},
                                           BadLine{"wait soon\n", 1, "milliseconds"},
                                           BadLine{"wait 10\nselect 101\n", 2, "item's text"},
                                           BadLine{"shot\n", 1, "file name"},
                                           BadLine{"dump now\n", 1, "nothing after"},
                                           BadLine{"type \xE2\x82\xAC 5\n", 1, "code page 850"},
                                           BadLine{"click 70000\n", 1, "control id"},
                                           BadLine{"fill x hello\n", 1, "control id"},
                                           BadLine{"wait 3600000\nwait 3600001\n", 2, "at most 3600000"},
                                           BadLine{"wait 99999999999999999999\n", 1, "at most 3600000"},
                                           BadLine{std::string("click 1\nfill 5 a\0b\n", 19), 2, "a NUL byte at column 9"},
                                           BadLine{std::string("type \0\n", 7), 1, "a NUL byte at column 6"},
                                           // A byte-order mark is no part of the first line.
                                           BadLine{"\xEF\xBB\xBF" "click 1\nfrob\n", 2, "unknown action \"frob\""},
                                           BadLine{"click\t1\n", 1, "unknown action \"click\\t1\" (a tab follows the action"},
                                           BadLine{"\x1B]0;owned\x07 1\n", 1, "unknown action \"\\x1B]0;owned\\x07\""},
                                           BadLine{"key \x1B[2J\n", 1, "unknown key name \"\\x1B[2J\""},
                                           BadLine{std::string(100000, 'v') + "\n", 1,
                                                   "unknown action \"" + std::string(64, 'v') + "...\" (100000 bytes)"}),
                         [](const auto& info) {
                           // "NeedsAControlId_0": the expected complaint, then the row.
                           std::string name;
                           bool upper = true;
                           for (const char* p = info.param.why.c_str(); *p && name.size() < 40; p++) {
                             if (!isalnum((unsigned char)*p)) {
                               upper = true;
                               continue;
                             }
                             name += upper ? (char)toupper((unsigned char)*p) : *p;
                             upper = false;
                           }
                           return name + "_" + std::to_string(info.index);
                         });

TEST(ScriptText, CommentsBlankLinesAndCarriageReturnsAreAccepted) {
  std::string error;
  EXPECT_TRUE(vorn::display::LoadScriptText("# start\r\n\r\n   \nclick 1\r\ntype a # not a comment\n", "ok", error))
      << error;
  vorn::display::ClearScript();
}

// Lays a visible window over another one for as long as the object lives, so that a click on the
// window beneath has to be refused.
class CoverWindow {
 public:
  explicit CoverWindow(HWND over) {
    WinRegisterClass(1, "WmTestCover", WinDefWindowProc, 0, 0);
    RECTL r = vorn::wm::ScreenRect(over);
    // The origin moves out by 2 and the size grows by 4, which leaves a margin of 2 on every side:
    // a control from 100 to 140 is covered from 98 to 142. Screen coordinates fit because the
    // parent is the desktop.
    hwnd = WinCreateWindow(HWND_DESKTOP, "WmTestCover", "", WS_VISIBLE, r.xLeft - 2, r.yBottom - 2,
                           r.xRight - r.xLeft + 4, r.yTop - r.yBottom + 4, 0, HWND_TOP, 0, nullptr, nullptr);
  }
  ~CoverWindow() { WinDestroyWindow(hwnd); }
  HWND hwnd;
};

// Five lines ask for something a user could not do, and the sixth presses Escape. That the dialog
// ends with DID_CANCEL shows the script went on, and the single recorded command shows that no
// refused click got through.
TEST_F(WmTest, RefusedActionsAreNotesAndTheScriptGoesOn) {
  Script("click 4\nclick 99\nclick 3\nclick 1\nfill 4 text\nkey esc\n");
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  ASSERT_NE(dlg, 0u);
  WinEnableWindow(WinWindowFromID(dlg, TEST_HELP), FALSE);
  // Built after the dialog, since it reads the OK button's place on the screen and must lie above
  // it.
  CoverWindow cover(WinWindowFromID(dlg, DID_OK));
  EXPECT_EQ(WinProcessDlg(dlg), (ULONG)DID_CANCEL);
  EXPECT_EQ(Commands(), (std::vector<ULONG>{DID_CANCEL}));
  auto notes = TraceLines("note");
  ASSERT_EQ(notes.size(), 5u) << Trace();
  const char* reasons[] = {"line 1: control 4 of dialog 10 is hidden", "line 2: there is no control 99",
                           "line 3: control 3 of dialog 10 is disabled", "line 4: control 1 of dialog 10 is covered",
                           "line 5: control 4 of dialog 10 is hidden"};
  // Notes come in script order, so note i belongs to line i + 1.
  for (int i = 0; i < 5; i++) EXPECT_NE(notes[i].find(reasons[i]), std::string::npos) << notes[i];
  WinDestroyWindow(dlg);
}

// Each Escape records the entry field's text and the list's selection; the
// last one ends the dialog.
TEST_F(WmTest, FillTypeSelectAndOpen) {
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  ASSERT_NE(dlg, 0u);
  // Items are appended in order, so each index equals the number in its text and "Item 25" is
  // selection 25.
  for (int i = 0; i < 30; i++) {
    std::string item = "Item " + std::to_string(i);
    WinSendDlgItemMsg(dlg, 1003, LM_INSERTITEM, MPFROMSHORT(LIT_END), (MPARAM)item.c_str());
  }
  std::vector<std::string> texts;
  std::vector<int> selections;
  int escapes = 0;
  // Returning true keeps the dialog open, so the first two Escapes only record and the third one
  // closes it.
  OnCommand() = [&](HWND hwnd, USHORT id) {
    char buf[64];
    WinQueryDlgItemText(hwnd, 1002, sizeof buf, buf);
    texts.push_back(buf);
    // LIT_NONE is -1 but comes back as an unsigned 16-bit value; the cast to SHORT restores the
    // sign.
    selections.push_back((SHORT)SHORT1FROMMR(WinSendDlgItemMsg(hwnd, 1003, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0)));
    return ++escapes < 3;
  };
  // Both spaces in "hello  world" must survive; backspace and D then make "hello  worlD". In the
  // second round z is added to "x y". The third opens item 3, and the refused "Missing" must leave
  // that selection and the text alone.
  Script("fill 1002 hello  world\nkey backspace\ntype D\nkey esc\n"
         "fill 1002 x y\ntype z\nselect 1003 Item 25\nkey esc\n"
         "open 1003 Item 3\nselect 1003 Missing\nkey esc\n");
  EXPECT_EQ(WinProcessDlg(dlg), (ULONG)DID_CANCEL);
  EXPECT_EQ(texts, (std::vector<std::string>{"hello  worlD", "x yz", "x yz"}));
  EXPECT_EQ(selections, (std::vector<int>{LIT_NONE, 25, 3}));
  bool entered = false;
  for (const Seen& s : Log()) entered |= s.msg == WM_CONTROL && s.a == 1003 && s.b == LN_ENTER;
  EXPECT_TRUE(entered);
  EXPECT_TRUE(TraceLines("text").empty());  // typing is the user's, not the program's
  auto notes = TraceLines("note");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("has no item \"Missing\""), std::string::npos) << notes[0];
  WinDestroyWindow(dlg);
}

// Timers fire in order as the virtual clock passes their times.
TEST_F(WmTest, WaitLetsTimersFire) {
  Script("wait 1200\nkey esc\n");
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  ASSERT_NE(dlg, 0u);
  // Taken before the timers start, so the times below are offsets from it.
  uint64_t start = vorn::wm::NowMs();
  WinStartTimer(1, dlg, 7, 500);
  WinStartTimer(1, dlg, 8, 700);
  EXPECT_EQ(WinProcessDlg(dlg), (ULONG)DID_CANCEL);
  std::vector<std::pair<ULONG, uint64_t>> fired;
  for (const Seen& s : Log())
    if (s.msg == WM_TIMER) fired.push_back({s.a, s.b - start});
  // Timer 7 repeats at 500 and 1000, timer 8 fires at 700. Their next turns, 1500 and 1400, lie
  // beyond the 1200 ms wait.
  EXPECT_EQ(fired, (std::vector<std::pair<ULONG, uint64_t>>{{7, 500}, {8, 700}, {7, 1000}}));
  // Ending the dialog loop leaves the timer running, so the first stop succeeds and the second
  // finds nothing.
  EXPECT_TRUE(WinStopTimer(1, dlg, 7));
  EXPECT_FALSE(WinStopTimer(1, dlg, 7));
  WinDestroyWindow(dlg);
}

TEST_F(WmTest, ShotWritesTheScreen) {
  std::string png = dir_ + "/screen.png";
  Script("shot " + png + "\nshot /nonexistent-dir/x.png\nkey esc\n");
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  ASSERT_NE(dlg, 0u);
  RECTL title = vorn::wm::ScreenRect(WinWindowFromID(dlg, FID_TITLEBAR));
  EXPECT_EQ(WinProcessDlg(dlg), (ULONG)DID_CANCEL);
  vorn::gpi::Surface s;
  ASSERT_TRUE(vorn::gpi::ReadPng(png, s));
  EXPECT_EQ(s.cx, 1024);
  EXPECT_EQ(s.cy, 768);
  EXPECT_EQ(s.At(1000, 700), vorn::gpi::Rgb(SYSCLR_BACKGROUND));
  EXPECT_EQ(s.At(title.xLeft + 30, title.yTop - 3), vorn::gpi::Rgb(SYSCLR_ACTIVETITLE));
  auto notes = TraceLines("note");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("cannot write"), std::string::npos);
  WinDestroyWindow(dlg);
}

// Each control gives one tab-separated line: dialog id, control id, class, text and state. The
// comparisons stop after the state, so later fields may change freely. An empty text still keeps
// its tab, and the hidden button is listed without "visible".
TEST_F(WmTest, DumpDescribesEveryControl) {
  Script("dump\nkey esc\n");
  ASSERT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr), (ULONG)DID_CANCEL);
  auto dump = TraceLines("dump");
  ASSERT_EQ(dump.size(), 7u) << Trace();
  EXPECT_EQ(dump[0].rfind("dump\t10\t1001\tstatic\t~Name:\tvisible enabled\t", 0), 0u) << dump[0];
  EXPECT_EQ(dump[1].rfind("dump\t10\t1002\tentryfield\t\tvisible enabled focused\t", 0), 0u) << dump[1];
  EXPECT_EQ(dump[3].rfind("dump\t10\t1\tbutton\t~OK\tvisible enabled\t", 0), 0u) << dump[3];
  EXPECT_EQ(dump[6].rfind("dump\t10\t4\tbutton\tHidden\tenabled\t", 0), 0u) << dump[6];
}

// A wait of an hour on the virtual clock: timers fire at their times for a
// while, then the clock jumps to the wait's end, and the 500 ms timer fires
// once more there instead of 7,200 times.
TEST_F(WmTest, LongWaitJumpsTheVirtualClock) {
  Script("wait 3600000\nkey esc\n");
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
  ASSERT_NE(dlg, 0u);
  uint64_t start = vorn::wm::NowMs();
  WinStartTimer(1, dlg, 7, 500);
  EXPECT_EQ(WinProcessDlg(dlg), (ULONG)DID_CANCEL);
  std::vector<uint64_t> fired;
  for (const Seen& s : Log())
    if (s.msg == WM_TIMER) fired.push_back(s.b - start);
  ASSERT_GE(fired.size(), 3u);
  EXPECT_LE(fired.size(), 102u);
  EXPECT_EQ(fired[0], 500u);
  EXPECT_EQ(fired[1], 1000u);
  EXPECT_EQ(fired.back(), 3600000u);
  EXPECT_GE(vorn::wm::NowMs() - start, 3600000u);
  WinDestroyWindow(dlg);
}

// Runs `script` against the test form in a child process; its exit code and
// standard error. The child ends with 3 when the dialog ends.
std::pair<int, std::string> RunInChild(const std::string& script, const std::string& errFile) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    std::string error;
    if (!vorn::display::LoadScriptText(script, "x", error)) _exit(4);
    WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
    _exit(3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(errFile)};
}

// Text longer than the entry field takes stops the script at its line with
// 64: the field would cut it, and the run would go on with what is left.
// The test form's entry field 1002 takes 32 characters.
TEST_F(WmTest, TextLongerThanTheFieldStopsTheScript) {
  struct Case {
    std::string script;
    int code;
    std::string message;
  } cases[] = {
      {"fill 1002 " + std::string(33, 'a') + "\nkey esc\n", 64,
       "vorn: x:1: fill text of 33 characters is longer than the 32 that entry field 1002 takes"},
      {"key tab\nkey backtab\ntype " + std::string(100000, 'b') + "\n", 64,
       "vorn: x:3: type text of 100000 characters is longer than the 32 that entry field 1002 takes"},
      {"fill 1002 " + std::string(32, 'a') + "\nkey esc\n", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.substr(0, 20));
    auto [code, err] = RunInChild(c.script, dir_ + "/stderr.txt");
    EXPECT_EQ(code, c.code) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

// A script that runs out while a dialog waits ends the process with 70.
TEST_F(WmTest, ExhaustedScriptEndsWith70) {
  std::string err = dir_ + "/stderr.txt";
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    std::string error;
    vorn::display::LoadScriptText("key tab\n", "x", error);
    WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, TEST_DLG_FORM, nullptr);
    _exit(3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 70) << ReadFile(err);
  EXPECT_NE(ReadFile(err).find("vorn: the script ran out while dialog 10 (\"Test form\") waits for input"),
            std::string::npos)
      << ReadFile(err);
  EXPECT_EQ(TraceLines("exit"), (std::vector<std::string>{"exit\t70"}));
}

}  // namespace

namespace {

const DIALOGITEM kComboItems[] = {
    {300, WC_COMBOBOX, "", 10, 10, 100, 60, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, nullptr},
    {DID_OK, WC_BUTTON, "OK", 120, 50, 40, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFAULT, nullptr},
};
// The closing 2 matches the number of rows in kComboItems and has to follow it when rows are
// added.
const DIALOGTEMPLATE kCombo = {"Combo", 10, 10, 170, 80, WS_VISIBLE, FCF_TITLEBAR, 850, "8.Helv", kComboItems, 2};

// The item of a drop-down list is reached through its list, shown over the
// dialog as a window of its own.
TEST_F(WmTest, SelectReachesAComboBoxList) {
  HWND dlg = WinCreateDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, &kCombo, nullptr);
  ASSERT_NE(dlg, 0u);
  for (const char* item : {"A:", "C:", "D:", "Z:"})
    WinSendDlgItemMsg(dlg, 300, LM_INSERTITEM, MPFROMSHORT(LIT_END), (MPARAM)item);
  // Neither an index nor LIT_NONE, so a handler that was never called shows up as -2.
  int seen = -2;
  OnCommand() = [&](HWND hwnd, USHORT id) {
    seen = (SHORT)SHORT1FROMMR(WinSendDlgItemMsg(hwnd, 300, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
    return false;
  };
  Script("select 300 D:\nclick 1\n");
  EXPECT_EQ(WinProcessDlg(dlg), (ULONG)DID_OK);
  // "D:" is the third item added, hence index 2.
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(TraceLines("note").empty()) << Trace();
  WinDestroyWindow(dlg);
}

}  // namespace
