// Shared helpers of the control, message box and file dialog tests: a dialog
// made from a local template whose procedure records what its controls tell
// it, synthetic keys and clicks, and a driver that runs steps from inside a
// modal loop.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/display.h"
#include "platform/pmwin.h"

namespace ctltest {

struct Notice {
  ULONG msg;    // WM_CONTROL, WM_COMMAND, WM_HELP, WM_CHAR
  USHORT id;    // control id (WM_CHAR: the virtual key)
  USHORT code;  // notification code / command source
  USHORT extra; // WM_COMMAND: fPointer
};

inline std::vector<Notice>& Notices() {
  static std::vector<Notice> n;
  return n;
}

inline MRESULT RecordingDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CONTROL: Notices().push_back({msg, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1), 0}); return 0;
    case WM_COMMAND:
    case WM_HELP:
      Notices().push_back({msg, SHORT1FROMMP(mp1), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2)});
      return 0;
    case WM_CHAR:
      if (!(SHORT1FROMMP(mp1) & KC_KEYUP)) Notices().push_back({msg, SHORT2FROMMP(mp2), 0, 0});
      return 0;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

inline std::vector<Notice> NoticesOf(ULONG msg) {
  std::vector<Notice> out;
  for (const Notice& n : Notices())
    if (n.msg == msg) out.push_back(n);
  return out;
}

inline void SendKey(HWND hwnd, USHORT vk, USHORT ch = 0, USHORT kc = 0) {
  USHORT fl = kc | (vk ? KC_VIRTUALKEY : 0) | (ch ? KC_CHAR : 0);
  WinSendMsg(hwnd, WM_CHAR, MPFROMSH2CH(fl, 1, 0), MPFROM2SHORT(ch, vk));
}

inline void TypeText(HWND hwnd, const std::string& text) {
  for (unsigned char c : text) SendKey(hwnd, c == ' ' ? VK_SPACE : 0, c);
}

inline void ClickAt(HWND hwnd, LONG x, LONG y, bool doubleClick = false) {
  WinSendMsg(hwnd, WM_BUTTON1DOWN, MPFROM2SHORT(x, y), 0);
  WinSendMsg(hwnd, WM_BUTTON1UP, MPFROM2SHORT(x, y), 0);
  if (doubleClick) {
    WinSendMsg(hwnd, WM_BUTTON1DBLCLK, MPFROM2SHORT(x, y), 0);
    WinSendMsg(hwnd, WM_BUTTON1UP, MPFROM2SHORT(x, y), 0);
  }
}

inline void DrainQueue() {
  QMSG q;
  for (int i = 0; i < 10000 && WinPeekMsg(1, &q, 0, 0, 0, PM_REMOVE); ++i) WinDispatchMsg(1, &q);
}

// Runs each step from a posted message, so from inside whatever modal loop is
// running by then. A dialog still open a few rounds after the last step is
// dismissed with 0xDEAD, so that a failing test ends instead of waiting for input forever.
class Driver {
 public:
  using Step = std::function<void()>;
  static void Run(std::deque<Step> steps) {
    Self().steps = std::move(steps);
    Self().guard = 0;
    Self().rounds = 0;
    ++Self().generation;
    WinPostMsg(Window(), WM_USER + 1, MPFROMLONG(Self().generation), 0);
  }
  static HWND Active() { return WinQueryActiveWindow(HWND_DESKTOP); }

 private:
  std::deque<Step> steps;
  HWND guard = 0;
  ULONG generation = 0;
  int rounds = 0;  // a message left over from an earlier run is ignored
  static Driver& Self() {
    static Driver d;
    return d;
  }
  static MRESULT Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER + 1) {
      Driver& d = Self();
      if (LONGFROMMP(mp1) != d.generation) return 0;
      if (!d.guard) d.guard = Active();
      if (!d.steps.empty()) {
        Step s = std::move(d.steps.front());
        d.steps.pop_front();
        s();
        WinPostMsg(hwnd, WM_USER + 1, mp1, 0);
      } else if (d.guard && WinIsWindow(0, d.guard) && WinIsWindowVisible(d.guard)) {
        // Messages posted by the last step go first; give them a few rounds.
        if (++d.rounds < 20) {
          WinPostMsg(hwnd, WM_USER + 1, mp1, 0);
        } else {
          ADD_FAILURE() << "the dialog was still open after the last step";
          WinDismissDlg(d.guard, 0xDEAD);
        }
      }
      return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
  static HWND Window() {
    static HWND h = 0;
    if (!h || !WinIsWindow(0, h)) {
      WinRegisterClass(1, "CtlTestDriver", Proc, 0, 0);
      h = WinCreateWindow(HWND_DESKTOP, "CtlTestDriver", "", 0, 0, 0, 0, 0, 0, HWND_BOTTOM, 0, nullptr, nullptr);
    }
    return h;
  }
};

// A dialog of the given controls, made with WinCreateDlg and the recording
// procedure, destroyed at the end of the test.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WinInitialize(0);
    WinCreateMsgQueue(1, 256);
    Notices().clear();
  }
  void TearDown() override {
    if (dlg_ && WinIsWindow(0, dlg_)) WinDestroyWindow(dlg_);
    DrainQueue();
  }
  HWND Make(std::vector<DIALOGITEM> items, LONG cx = 200, LONG cy = 120) {
    items_ = std::move(items);
    tmpl_ = DIALOGTEMPLATE{"Test", 10, 10, cx, cy, WS_VISIBLE | FS_DLGBORDER, FCF_TITLEBAR | FCF_DLGBORDER, 850,
                           "8.Helv", items_.data(), (ULONG)items_.size()};
    dlg_ = WinCreateDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingDlgProc, &tmpl_, nullptr);
    EXPECT_NE(dlg_, 0u);
    Notices().clear();
    return dlg_;
  }
  HWND Item(USHORT id) const { return WinWindowFromID(dlg_, id); }
  MRESULT Send(USHORT id, ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0) { return WinSendMsg(Item(id), msg, mp1, mp2); }
  std::string Text(USHORT id, LONG size = 1024) {
    std::string buf((size_t)size, '\0');
    LONG n = WinQueryWindowText(Item(id), size, buf.data());
    buf.resize((size_t)n);
    return buf;
  }

  HWND dlg_ = 0;
  std::vector<DIALOGITEM> items_;
  DIALOGTEMPLATE tmpl_{};
};

}  // namespace ctltest
