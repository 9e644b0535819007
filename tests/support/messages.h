// What windows were told, in order, as readable lines, and a comparison of
// such a sequence with the one a test expects that prints the difference.
//
//   vorntest::MessageSpy spy;            // records from here to the scope's end
//   spy.WatchDialog(dlg);                // the dialog and each of its controls
//   ... keys, clicks ...
//   EXPECT_SEQUENCE(spy.Sequence(), (vorntest::Lines{
//       "1002 WM_SETFOCUS off to=1",
//       "1 WM_SETFOCUS on from=1002",
//       "dlg10 WM_COMMAND 1 pushbutton"}));
//
// A line is the window's name (a dialog is "dlg" and its template id, a
// control its id unless it was given another name), the message's name and
// its parameters as the message means them. A dialog made with
// MessageSpy::DialogProc is recorded from its WM_INITDLG on, and its
// controls from then on too. The spy watches a window by putting its own
// procedure in front of the window's, which it gives back when the scope ends.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pmwin.h"
#include "platform/win/wm.h"

namespace vorntest {

using Lines = std::vector<std::string>;

// Two sequences as a list of the lines both have, the lines only the
// expected one has (-) and those only the actual one has (+), in order.
inline std::string SequenceDiff(const Lines& want, const Lines& got) {
  const size_t n = want.size(), m = got.size();
  std::vector<std::vector<unsigned>> common(n + 1, std::vector<unsigned>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      common[i][j] = want[i] == got[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  std::ostringstream out;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && want[i] == got[j]) {
      out << "    " << want[i++] << "\n";
      ++j;
    } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
      out << "  + " << got[j++] << "\n";
    } else {
      out << "  - " << want[i++] << "\n";
    }
  }
  return out.str();
}

inline ::testing::AssertionResult SameSequence(const char* gotText, const char* wantText, const Lines& got,
                                               const Lines& want) {
  if (got == want) return ::testing::AssertionSuccess();
  (void)wantText;  // a table of lines: the difference says more than its text
  return ::testing::AssertionFailure() << gotText << " differs from the expected sequence (- expected only, + got only):\n"
                                       << SequenceDiff(want, got);
}

#define EXPECT_SEQUENCE(got, want) EXPECT_PRED_FORMAT2(::vorntest::SameSequence, got, want)
#define ASSERT_SEQUENCE(got, want) ASSERT_PRED_FORMAT2(::vorntest::SameSequence, got, want)

// The lines of `lines` that contain one of `parts` (a message name, a window's
// name with its blank: "1002 ").
inline Lines Only(const Lines& lines, std::initializer_list<const char*> parts) {
  Lines out;
  for (const std::string& l : lines)
    for (const char* p : parts)
      if (l.find(p) != std::string::npos) {
        out.push_back(l);
        break;
      }
  return out;
}

// Notification codes by name, for a control whose WM_CONTROL the spy should
// name (the codes of each class overlap, so the spy is told the class).
using CodeNames = std::map<USHORT, const char*>;
inline const CodeNames& EntryCodes() {
  static const CodeNames c = {{EN_SETFOCUS, "EN_SETFOCUS"}, {EN_KILLFOCUS, "EN_KILLFOCUS"},
                              {EN_CHANGE, "EN_CHANGE"},     {EN_SCROLL, "EN_SCROLL"},
                              {EN_OVERFLOW, "EN_OVERFLOW"}};
  return c;
}
inline const CodeNames& ListCodes() {
  static const CodeNames c = {{LN_SELECT, "LN_SELECT"}, {LN_SETFOCUS, "LN_SETFOCUS"}, {LN_KILLFOCUS, "LN_KILLFOCUS"},
                              {LN_SCROLL, "LN_SCROLL"}, {LN_ENTER, "LN_ENTER"}};
  return c;
}
inline const CodeNames& ComboCodes() {
  static const CodeNames c = {{CBN_EFCHANGE, "CBN_EFCHANGE"}, {CBN_LBSELECT, "CBN_LBSELECT"},
                              {CBN_SHOWLIST, "CBN_SHOWLIST"}, {CBN_ENTER, "CBN_ENTER"}};
  return c;
}

inline std::string MessageName(ULONG msg) {
  static const std::map<ULONG, const char*> names = {
      {WM_CREATE, "WM_CREATE"},       {WM_DESTROY, "WM_DESTROY"},       {WM_ENABLE, "WM_ENABLE"},
      {WM_SHOW, "WM_SHOW"},           {WM_MOVE, "WM_MOVE"},             {WM_SIZE, "WM_SIZE"},
      {WM_ACTIVATE, "WM_ACTIVATE"},   {WM_SETFOCUS, "WM_SETFOCUS"},     {WM_COMMAND, "WM_COMMAND"},
      {WM_SYSCOMMAND, "WM_SYSCOMMAND"}, {WM_HELP, "WM_HELP"},           {WM_PAINT, "WM_PAINT"},
      {WM_TIMER, "WM_TIMER"},         {WM_CLOSE, "WM_CLOSE"},           {WM_CONTROL, "WM_CONTROL"},
      {WM_INITDLG, "WM_INITDLG"},     {WM_MINMAXFRAME, "WM_MINMAXFRAME"}, {WM_CHAR, "WM_CHAR"},
      {WM_BUTTON1DOWN, "WM_BUTTON1DOWN"}, {WM_BUTTON1UP, "WM_BUTTON1UP"}, {WM_BUTTON1DBLCLK, "WM_BUTTON1DBLCLK"},
      {BM_CLICK, "BM_CLICK"},         {BM_SETDEFAULT, "BM_SETDEFAULT"},
  };
  auto it = names.find(msg);
  if (it != names.end()) return it->second;
  std::ostringstream out;
  if (msg >= WM_USER) out << "WM_USER+" << msg - WM_USER;
  else out << "0x" << std::hex << msg;
  return out.str();
}

inline std::string KeyName(USHORT fs, USHORT ch, USHORT vk) {
  static const std::map<USHORT, const char*> keys = {
      {VK_BACKSPACE, "VK_BACKSPACE"}, {VK_TAB, "VK_TAB"},     {VK_BACKTAB, "VK_BACKTAB"}, {VK_NEWLINE, "VK_NEWLINE"},
      {VK_ESC, "VK_ESC"},             {VK_SPACE, "VK_SPACE"}, {VK_PAGEUP, "VK_PAGEUP"},   {VK_PAGEDOWN, "VK_PAGEDOWN"},
      {VK_END, "VK_END"},             {VK_HOME, "VK_HOME"},   {VK_LEFT, "VK_LEFT"},       {VK_UP, "VK_UP"},
      {VK_RIGHT, "VK_RIGHT"},         {VK_DOWN, "VK_DOWN"},   {VK_DELETE, "VK_DELETE"},   {VK_ENTER, "VK_ENTER"},
      {VK_F1, "VK_F1"},               {VK_F4, "VK_F4"},
  };
  std::string s;
  if (fs & KC_ALT) s += "alt+";
  if (fs & KC_CTRL) s += "ctrl+";
  if (fs & KC_SHIFT) s += "shift+";
  auto it = keys.find(vk);
  if ((fs & KC_VIRTUALKEY) && it != keys.end()) s += it->second;
  else if ((fs & KC_CHAR) && ch > ' ' && ch < 0x7F) s += std::string("'") + (char)ch + "'";
  else s += "vk " + std::to_string(vk) + " ch " + std::to_string(ch);
  if (fs & KC_KEYUP) s += " up";
  return s;
}

inline std::string SourceName(USHORT source) {
  switch (source) {
    case CMDSRC_OTHER: return "other";
    case CMDSRC_PUSHBUTTON: return "pushbutton";
    case CMDSRC_MENU: return "menu";
    case CMDSRC_ACCELERATOR: return "accelerator";
    case CMDSRC_FILEDLG: return "filedlg";
  }
  return "source " + std::to_string(source);
}

inline std::string SysCommandName(USHORT sc) {
  static const std::map<USHORT, const char*> names = {
      {SC_SIZE, "SC_SIZE"},   {SC_MOVE, "SC_MOVE"},       {SC_MINIMIZE, "SC_MINIMIZE"},
      {SC_MAXIMIZE, "SC_MAXIMIZE"}, {SC_CLOSE, "SC_CLOSE"}, {SC_SYSMENU, "SC_SYSMENU"},
      {SC_RESTORE, "SC_RESTORE"}, {SC_TASKMANAGER, "SC_TASKMANAGER"}, {SC_HIDE, "SC_HIDE"},
  };
  auto it = names.find(sc);
  return it != names.end() ? it->second : "sc " + std::to_string(sc);
}

class MessageSpy {
 public:
  using Next = std::function<MRESULT(HWND, ULONG, MPARAM, MPARAM)>;

  // The messages a window's life, its focus and its input are told in;
  // paint, mouse moves and queries are left out unless Also() adds them.
  MessageSpy()
      : record_{WM_CREATE,  WM_DESTROY,    WM_INITDLG, WM_SHOW,   WM_ENABLE,      WM_ACTIVATE,
                WM_SETFOCUS, WM_COMMAND,   WM_SYSCOMMAND, WM_HELP, WM_CONTROL,    WM_CHAR,
                WM_CLOSE,   WM_MINMAXFRAME, WM_TIMER,  BM_SETDEFAULT} {
    current_ = this;
  }
  ~MessageSpy() {
    for (auto& [hwnd, w] : Watched())
      if (WinIsWindow(0, hwnd) && WinQueryWindowPtr(hwnd, QWP_PFNWP) == (PVOID)&SpyProc)
        WinSetWindowPtr(hwnd, QWP_PFNWP, (PVOID)w.proc);
    Watched().clear();
    current_ = nullptr;
  }
  MessageSpy(const MessageSpy&) = delete;
  MessageSpy& operator=(const MessageSpy&) = delete;

  static MessageSpy* Current() { return current_; }

  // Records what `hwnd` is told from now on, under `name`.
  void Watch(HWND hwnd, const std::string& name) {
    if (!hwnd) return;
    PFNWP proc = (PFNWP)WinQueryWindowPtr(hwnd, QWP_PFNWP);
    if (proc == &SpyProc) {
      Watched()[hwnd].name = name;
      return;
    }
    Watched()[hwnd] = Entry{name, proc};
    WinSetWindowPtr(hwnd, QWP_PFNWP, (PVOID)&SpyProc);
  }
  // The dialog under its own name and each of its controls (the frame's own
  // title bar, system menu and minimise button among them) by id.
  void WatchDialog(HWND dlg) {
    if (!Named(dlg)) Watch(dlg, DialogName(dlg));
    WatchControls(dlg);
  }
  void WatchControls(HWND dlg) {
    for (HWND c = WinQueryWindow(dlg, QW_BOTTOM); c; c = WinQueryWindow(c, QW_PREV))
      if (!Named(c)) Watch(c, ControlName(c));
  }
  void Also(std::initializer_list<ULONG> msgs) { record_.insert(msgs); }
  // Names the notification codes of control `id` in the WM_CONTROL lines of
  // its dialog (else they are numbers).
  void Codes(USHORT id, const CodeNames& names) { codes_[id] = &names; }

  // What a dialog made with DialogProc does after recording; WinDefDlgProc
  // unless set.
  Next next;
  // Whether such a dialog's controls are watched too (not when their own
  // procedures tell the spy already).
  bool watchControls = true;
  // A dialog procedure that records, watches the dialog's controls when the
  // dialog is told WM_INITDLG, and goes on with `next`.
  static MRESULT DialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    MessageSpy* spy = current_;
    if (spy) {
      spy->Record(hwnd, msg, mp1, mp2);
      if (msg == WM_INITDLG && spy->watchControls) spy->WatchControls(hwnd);
      if (spy->next) return spy->next(hwnd, msg, mp1, mp2);
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }

  // What a line adds, when this gives a text: the state a window finds when
  // the message reaches it ("sel=3" at LN_SELECT), taken before the window
  // acts on the message.
  std::function<std::string(HWND, ULONG, MPARAM, MPARAM)> note;

  void Record(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (!record_.count(msg)) return;
    std::string line = Name(hwnd) + " " + Describe(hwnd, msg, mp1, mp2);
    if (note)
      if (std::string n = note(hwnd, msg, mp1, mp2); !n.empty()) line += " " + n;
    lines_.push_back(line);
  }

  const vorntest::Lines& Sequence() const { return lines_; }
  void Clear() { lines_.clear(); }

  // The name a line gives a window: its watched name, a dialog's "dlg" and
  // template id, a control's id, "none" for no window.
  std::string Name(HWND hwnd) const {
    if (!hwnd) return "none";
    auto it = Watched().find(hwnd);
    if (it != Watched().end()) return it->second.name;
    if (IsDialog(hwnd)) return DialogName(hwnd);
    if (vorn::wm::DialogTemplateId(hwnd)) return ControlName(hwnd);
    return "window";
  }

 private:
  struct Entry {
    std::string name;
    PFNWP proc = nullptr;
  };
  static std::map<HWND, Entry>& Watched() {
    static std::map<HWND, Entry> w;
    return w;
  }
  static inline MessageSpy* current_ = nullptr;

  static bool IsDialog(HWND hwnd) {
    ULONG id = vorn::wm::DialogTemplateId(hwnd);
    return id && vorn::wm::DialogTemplateId(WinQueryWindow(hwnd, QW_PARENT)) != id;
  }
  static std::string DialogName(HWND dlg) { return "dlg" + std::to_string(vorn::wm::DialogTemplateId(dlg)); }
  static std::string ControlName(HWND c) {
    switch (vorn::wm::ControlId(c)) {
      case FID_SYSMENU: return "sysmenu";
      case FID_TITLEBAR: return "titlebar";
      case FID_MINMAX: return "minmax";
    }
    return std::to_string(vorn::wm::ControlId(c));
  }
  static bool Named(HWND hwnd) { return Watched().count(hwnd) != 0; }

  static std::string OnOff(MPARAM mp) { return SHORT1FROMMP(mp) ? "on" : "off"; }

  std::string Describe(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) const {
    std::string s = MessageName(msg);
    switch (msg) {
      case WM_SHOW:
      case WM_ENABLE:
      case BM_SETDEFAULT: return s + " " + OnOff(mp1);
      case WM_ACTIVATE: return s + " " + OnOff(mp1);
      case WM_SETFOCUS:
        return s + (SHORT1FROMMP(mp2) ? " on from=" : " off to=") + Name(HWNDFROMMP(mp1));
      case WM_COMMAND:
      case WM_HELP:
        return s + " " + std::to_string(SHORT1FROMMP(mp1)) + " " + SourceName(SHORT1FROMMP(mp2)) +
               (SHORT2FROMMP(mp2) ? " pointer" : "");
      case WM_SYSCOMMAND: return s + " " + SysCommandName(SHORT1FROMMP(mp1)) + " " + SourceName(SHORT1FROMMP(mp2));
      case WM_CONTROL: {
        USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        // Named for a control of the window told, not for a part of a
        // control telling the control (a combo box's list has its id).
        auto names = codes_.find(id);
        if (WinQueryWindow(HWNDFROMMP(mp2), QW_PARENT) != hwnd) names = codes_.end();
        const char* name = nullptr;
        if (names != codes_.end())
          if (auto c = names->second->find(code); c != names->second->end()) name = c->second;
        return s + " " + std::to_string(id) + " " + (name ? name : std::to_string(code));
      }
      case WM_CHAR:
        return s + " " + KeyName(SHORT1FROMMP(mp1), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
      case WM_MINMAXFRAME: {
        ULONG fl = mp1 ? ((PSWP)mp1)->fl : 0;
        return s + ((fl & SWP_MINIMIZE) ? " minimize" : "") + ((fl & SWP_RESTORE) ? " restore" : "");
      }
      case WM_TIMER: return s + " " + std::to_string(SHORT1FROMMP(mp1));
    }
    return s;
  }

  static MRESULT SpyProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto it = Watched().find(hwnd);
    PFNWP proc = it != Watched().end() ? it->second.proc : nullptr;
    if (current_) current_->Record(hwnd, msg, mp1, mp2);
    MRESULT r = proc ? proc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
    if (msg == WM_DESTROY) Watched().erase(hwnd);
    return r;
  }

  std::set<ULONG> record_;
  std::map<USHORT, const CodeNames*> codes_;
  vorntest::Lines lines_;
};

}  // namespace vorntest
