// The script runner: actions of a person at the mouse and keyboard, taken one
// at a time whenever the program waits for input, in the active window.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "doscalls.h"
#include "internal/paths.h"
#include "internal/trace.h"
#include "wm_core.h"

namespace vorn::wm {
namespace {

struct Action {
  enum Kind { Click, Fill, Type, Key, Select, Open, Wait, Shot, Dump } kind;
  int line = 0;
  ULONG id = 0;
  std::string text;  // CP850 (shot: the host path, UTF-8)
  InputEvent key;
  uint64_t ms = 0;
};

struct Script {
  bool loaded = false;
  std::string name;
  std::vector<Action> actions;
  size_t next = 0;
  std::deque<std::function<void()>> steps;
  bool waiting = false;
  uint64_t waitUntil = 0;
} g_script;

struct KeyName {
  const char* name;
  uint16_t vkey, ch, kc;
};
const KeyName kKeys[] = {
    {"enter", VK_NEWLINE, '\r', 0}, {"esc", VK_ESC, 0x1B, 0},       {"tab", VK_TAB, '\t', 0},
    {"backtab", VK_BACKTAB, 0, KC_SHIFT}, {"up", VK_UP, 0, 0},      {"down", VK_DOWN, 0, 0},
    {"left", VK_LEFT, 0, 0},          {"right", VK_RIGHT, 0, 0},    {"home", VK_HOME, 0, 0},
    {"end", VK_END, 0, 0},            {"backspace", VK_BACKSPACE, 8, 0}, {"delete", VK_DELETE, 0, 0},
    {"space", VK_SPACE, ' ', 0},      {"f1", VK_F1, 0, 0},
};

bool ParseKey(const std::string& name, InputEvent& ev) {
  ev = InputEvent{};
  ev.kind = InputEvent::Key;
  for (const KeyName& k : kKeys)
    if (name == k.name) {
      ev.vkey = k.vkey;
      ev.ch = k.ch;
      ev.kc = k.kc;
      return true;
    }
  if (name.rfind("alt+", 0) == 0) {
    std::string rest = name.substr(4);
    ev.kc = KC_ALT;
    if (rest == "f4") {
      ev.vkey = VK_F4;
      return true;
    }
    if (rest == "space") {
      ev.vkey = VK_SPACE;
      ev.ch = ' ';
      return true;
    }
    if (rest.size() == 1 && rest[0] > ' ' && (unsigned char)rest[0] < 0x7F) {
      ev.kind = InputEvent::Char;
      ev.ch = (unsigned char)rest[0];
      return true;
    }
  }
  return false;
}

bool ParseId(const std::string& s, ULONG& id) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  id = (ULONG)atol(s.c_str());
  return id <= 0xFFFF;
}

// Parses one line; false with `error` set for a malformed line.
bool ParseLine(std::string line, int number, std::vector<Action>& out, std::string& error) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line[start] == '#') return true;
  line = line.substr(start);
  size_t sp = line.find(' ');
  std::string verb = line.substr(0, sp), rest = sp == std::string::npos ? "" : line.substr(sp + 1);
  Action a{};
  a.line = number;
  auto idAndText = [&](bool needText) {
    size_t s2 = rest.find(' ');
    std::string idPart = rest.substr(0, s2);
    a.text = s2 == std::string::npos ? "" : rest.substr(s2 + 1);
    if (!ParseId(idPart, a.id)) {
      error = verb + " needs a control id (0 to 65535)";
      return false;
    }
    if (needText && a.text.empty()) {
      error = verb + " needs the item's text after the id";
      return false;
    }
    return true;
  };
  if (verb == "click") {
    a.kind = Action::Click;
    if (!ParseId(rest, a.id)) {
      error = "click needs a control id (0 to 65535)";
      return false;
    }
  } else if (verb == "fill") {
    a.kind = Action::Fill;
    if (!idAndText(false)) return false;
  } else if (verb == "select" || verb == "open") {
    a.kind = verb == "select" ? Action::Select : Action::Open;
    if (!idAndText(true)) return false;
  } else if (verb == "type") {
    a.kind = Action::Type;
    a.text = rest;
  } else if (verb == "key") {
    a.kind = Action::Key;
    if (!ParseKey(rest, a.key)) {
      error = "unknown key name \"" + rest + "\"";
      return false;
    }
  } else if (verb == "wait") {
    a.kind = Action::Wait;
    ULONG ms = 0;
    bool ok = !rest.empty() && rest.size() <= 9 && rest.find_first_not_of("0123456789") == std::string::npos;
    if (ok) ms = (ULONG)atol(rest.c_str());
    if (!ok) {
      error = "wait needs a number of milliseconds";
      return false;
    }
    a.ms = ms;
  } else if (verb == "shot") {
    a.kind = Action::Shot;
    a.text = rest;
    if (rest.empty()) {
      error = "shot needs a file name";
      return false;
    }
    out.push_back(a);
    return true;
  } else if (verb == "dump") {
    a.kind = Action::Dump;
    if (!rest.empty()) {
      error = "dump takes nothing after it";
      return false;
    }
  } else {
    error = "unknown action \"" + verb + "\"";
    return false;
  }
  if (!a.text.empty()) {
    auto cp = paths::Utf8ToCp850(a.text);
    if (!cp) {
      error = "the text has characters without a code page 850 form";
      return false;
    }
    a.text = *cp;
  }
  out.push_back(a);
  return true;
}

void Refuse(const Action& a, const std::string& why) {
  trace::Note("script line " + std::to_string(a.line) + ": " + why);
}

HWND FindControl(HWND parent, ULONG id) {
  if (HWND h = WinWindowFromID(parent, id)) return h;
  Window* w = Get(parent);
  if (!w) return 0;
  for (HWND c : w->children)
    if (HWND h = FindControl(c, id)) return h;
  return 0;
}

bool Reaches(HWND target, HWND hit) {
  for (Window* w = Get(hit); w && w->hwnd != HWND_DESKTOP; w = Get(w->parent ? w->parent : 0)) {
    if (w->hwnd == target || IsAncestor(target, w->hwnd)) return true;
    if (w->parent == HWND_DESKTOP && w->owner) {
      if (IsAncestor(target, w->owner)) return true;
      w = Get(w->owner);
      if (!w) break;
      if (w->hwnd == target) return true;
    }
  }
  return false;
}

void PushMouse(LONG x, LONG y, int clicks) {
  for (int i = 0; i < 2; i++) {
    InputEvent ev;
    ev.kind = i == 0 ? InputEvent::ButtonDown : InputEvent::ButtonUp;
    ev.x = x;
    ev.y = y;
    ev.clicks = clicks;
    g_script.steps.push_back([ev] { RouteInput(ev); });
  }
}

void PushText(const std::string& text) {
  for (unsigned char c : text) {
    InputEvent ev;
    ev.kind = InputEvent::Char;
    ev.ch = c;
    g_script.steps.push_back([ev] { RouteInput(ev); });
  }
}

// The control of the active window that a click at its centre would reach;
// 0 (and a note) when there is none, it is hidden, disabled or covered.
HWND Clickable(const Action& a, LONG& x, LONG& y) {
  HWND active = ActiveWindow();
  if (!active) {
    Refuse(a, "no window is active");
    return 0;
  }
  HWND c = FindControl(active, a.id);
  std::string where = "control " + std::to_string(a.id) + " of dialog " + std::to_string(DialogTemplateId(active));
  if (!c) {
    Refuse(a, "there is no " + where);
    return 0;
  }
  if (!WinIsWindowVisible(c)) {
    Refuse(a, where + " is hidden");
    return 0;
  }
  if (!IsEffectivelyEnabled(c)) {
    Refuse(a, where + " is disabled");
    return 0;
  }
  RECTL r = ScreenRect(c);
  x = (r.xLeft + r.xRight) / 2;
  y = (r.yBottom + r.yTop) / 2;
  if (!Reaches(c, WindowFromScreenPoint(x, y))) {
    Refuse(a, where + " is covered");
    return 0;
  }
  return c;
}

const char* ClassName(const Window* w) {
  static const char* names[] = {"", "frame", "combobox", "button", "menu", "static", "entryfield", "listbox",
                                "scrollbar", "titlebar"};
  if (!w->cls) return "";
  const std::string& n = w->cls->name;
  if (n.size() == 2 && n[0] == '#' && n[1] >= '1' && n[1] <= '9') return names[n[1] - '0'];
  return n.c_str();
}

void Dump(const Action& a) {
  HWND active = ActiveWindow();
  Window* d = Get(active);
  if (!d) {
    Refuse(a, "dump: no window is active");
    return;
  }
  for (HWND c : std::vector<HWND>(d->children)) {
    Window* w = Get(c);
    if (!w || w->frameControl) continue;
    char text[1024];
    WinQueryWindowText(c, sizeof text, text);
    std::string state;
    if (WinIsWindowVisible(c)) state += "visible";
    if (IsEffectivelyEnabled(c)) state += state.empty() ? "enabled" : " enabled";
    if (FocusWindow() && IsAncestor(c, FocusWindow())) state += state.empty() ? "focused" : " focused";
    std::string extra;
    WinSendMsg(c, WM_VORN_DUMPSTATE, &extra, 0);
    if (!(w = Get(c))) continue;
    trace::Event("dump", {d->templateId, w->id, ClassName(w), text, state, extra});
  }
}

void ItemClick(const Action& a, int clicks) {
  LONG x, y;
  HWND c = Clickable(a, x, y);
  if (!c) return;
  RECTL r{0, 0, 0, 0};
  if (!WinSendMsg(c, WM_VORN_ITEMRECT, (MPARAM)a.text.c_str(), &r)) {
    Refuse(a, "control " + std::to_string(a.id) + " has no item \"" + a.text + "\"");
    return;
  }
  x = (r.xLeft + r.xRight) / 2;
  y = (r.yBottom + r.yTop) / 2;
  if (!Reaches(c, WindowFromScreenPoint(x, y))) {
    Refuse(a, "the item \"" + a.text + "\" of control " + std::to_string(a.id) + " is covered");
    return;
  }
  PushMouse(x, y, 1);
  if (clicks == 2) PushMouse(x, y, 2);
}

void Run(const Action& a) {
  LONG x, y;
  switch (a.kind) {
    case Action::Click:
      if (Clickable(a, x, y)) PushMouse(x, y, 1);
      break;
    case Action::Fill: {
      HWND c = Clickable(a, x, y);
      if (!c) break;
      PushMouse(x, y, 1);
      g_script.steps.push_back([c] {
        if (Get(c)) WinSendMsg(c, EM_SETSEL, MPFROM2SHORT(0, 0xFFFF), 0);
      });
      PushText(a.text);
      break;
    }
    case Action::Type: PushText(a.text); break;
    case Action::Key: {
      InputEvent ev = a.key;
      g_script.steps.push_back([ev] { RouteInput(ev); });
      break;
    }
    case Action::Select: ItemClick(a, 1); break;
    case Action::Open: ItemClick(a, 2); break;
    case Action::Wait:
      g_script.waiting = true;
      g_script.waitUntil = NowMs() + a.ms;
      break;
    case Action::Shot:
      ComposeScreen();
      if (!gfx::WritePng(Screen(), a.text)) Refuse(a, "cannot write the screen to " + a.text);
      break;
    case Action::Dump: Dump(a); break;
  }
}

}  // namespace

bool LoadScriptText(const std::string& text, const std::string& name, std::string& error) {
  std::vector<Action> actions;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    std::string why;
    if (!ParseLine(line, number, actions, why)) {
      error = name + ":" + std::to_string(number) + ": " + why;
      return false;
    }
  }
  g_script = Script{};
  g_script.loaded = true;
  g_script.name = name;
  g_script.actions = std::move(actions);
  return true;
}

bool LoadScriptFile(const std::string& hostPath, std::string& error) {
  std::ifstream f(hostPath, std::ios::binary);
  if (!f) {
    error = hostPath + ": the script cannot be read";
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  return LoadScriptText(ss.str(), hostPath, error);
}

void ClearScript() { g_script = Script{}; }

bool ScriptLoaded() { return g_script.loaded; }

bool ScriptStep() {
  if (!g_script.steps.empty()) {
    auto step = std::move(g_script.steps.front());
    g_script.steps.pop_front();
    step();
    return true;
  }
  if (g_script.waiting) {
    uint64_t now = NowMs();
    if (now < g_script.waitUntil) {
      uint64_t next = std::min(NextTimerDue(), g_script.waitUntil);
      if (next <= now) next = g_script.waitUntil;
      CurrentDisplay().Advance(next - now);
      return true;
    }
    g_script.waiting = false;
  }
  if (g_script.next >= g_script.actions.size()) return false;
  Run(g_script.actions[g_script.next++]);
  return true;
}

// Nobody is left to give input: the process ends with 70.
void ScriptExhausted() {
  HWND a = ActiveWindow();
  Window* w = Get(a);
  std::string who = "the program";
  if (w) {
    if (w->templateId == MSGBOX_TEMPLATE_ID)
      who = "a message box";
    else if (w->templateId)
      who = "dialog " + std::to_string(w->templateId);
    else
      who = w->isDialog ? "a dialog" : "a window";
    if (!w->text.empty()) who += " (\"" + paths::Cp850ToUtf8(w->text) + "\")";
  }
  fprintf(stderr, "vorn: the script ran out while %s waits for input\n", who.c_str());
  fflush(stderr);
  DosExit(EXIT_PROCESS, 70);
}

}  // namespace vorn::wm
