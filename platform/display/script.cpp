// The script runner: actions of a person at the mouse and keyboard, taken one
// at a time whenever the program waits for input, in the active window. It
// sees the windows only through the window system's automation calls and
// gives its input through RouteInput, as a front end does.
#include "platform/display/script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "platform/doscalls.h"
#include "platform/exitcodes.h"
#include "platform/dos/hostfile.h"
#include "platform/dos/paths.h"
#include "platform/dos/trace.h"
#include "platform/pmwin.h"
#include "platform/win/automation.h"
#include "platform/win/display.h"
#include "platform/win/wm.h"

namespace vorn::wm {
namespace {

// One script line after parsing. The kind decides which of the other fields count: wait uses ms,
// key uses key, shot uses text alone, and select uses id and text.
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
  unsigned timerSteps = 0;  // clock steps taken in the current wait
} g_script;

// The clock steps a wait takes from timer to timer before a virtual clock
// jumps to its end (see ScriptStep).
const unsigned kTimerSteps = 100;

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

// Table names match exactly, case included; anything else must start with "alt+". On failure ev
// may be partly filled, so the caller must drop it.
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
    // Alt with a printable character travels as a Char event with KC_ALT, not as a Key event:
    // "alt+o" gives ch 'o' and no vkey. The blank is excluded because it has its own name,
    // "alt+space".
    if (rest.size() == 1 && rest[0] > ' ' && (unsigned char)rest[0] < 0x7F) {
      ev.kind = InputEvent::Char;
      ev.ch = (unsigned char)rest[0];
      return true;
    }
  }
  return false;
}

// The length limit keeps atol from overflowing before the range check: "65535" passes, "65536"
// fails the last line, and "000007" is refused for its six digits.
bool ParseId(const std::string& s, ULONG& id) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  id = (ULONG)atol(s.c_str());
  return id <= 0xFFFF;
}

// The rest of a line after its verb, checked and stored into an action;
// false with `error` set when it is malformed.
using ParseRest = bool (*)(const std::string& verb, const std::string& rest, Action& a, std::string& error);

bool ParseIdOnly(const std::string& verb, const std::string& rest, Action& a, std::string& error) {
  if (ParseId(rest, a.id)) return true;
  error = verb + " needs a control id (0 to 65535)";
  return false;
}

bool ParseIdAndText(const std::string& verb, const std::string& rest, Action& a, std::string& error, bool needText) {
  // Only the first blank separates id from text, so "101  A" yields the text " A". Without a
  // blank, substr(0, npos) takes the whole rest as the id.
  size_t sp = rest.find(' ');
  a.text = sp == std::string::npos ? "" : rest.substr(sp + 1);
  if (!ParseId(rest.substr(0, sp), a.id)) {
    error = verb + " needs a control id (0 to 65535)";
    return false;
  }
  if (needText && a.text.empty()) {
    error = verb + " needs the item's text after the id";
    return false;
  }
  return true;
}

bool ParseFill(const std::string& verb, const std::string& rest, Action& a, std::string& error) {
  return ParseIdAndText(verb, rest, a, error, false);
}

bool ParseItem(const std::string& verb, const std::string& rest, Action& a, std::string& error) {
  return ParseIdAndText(verb, rest, a, error, true);
}

bool ParseText(const std::string&, const std::string& rest, Action& a, std::string&) {
  a.text = rest;
  return true;
}

bool ParseKeyName(const std::string&, const std::string& rest, Action& a, std::string& error) {
  if (ParseKey(rest, a.key)) return true;
  error = "unknown key name " + trace::Quoted(rest);
  return false;
}

// The longest `wait`: one hour.
const uint64_t kMaxWaitMs = 3600000;

bool ParseWait(const std::string&, const std::string& rest, Action& a, std::string& error) {
  if (rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos ||
      (a.ms = strtoull(rest.c_str(), nullptr, 10)) > kMaxWaitMs) {
    error = "wait needs a number of milliseconds, at most " + std::to_string(kMaxWaitMs);
    return false;
  }
  return true;
}

bool ParseShot(const std::string&, const std::string& rest, Action& a, std::string& error) {
  a.text = rest;
  if (!rest.empty()) return true;
  error = "shot needs a file name";
  return false;
}

bool ParseNothing(const std::string& verb, const std::string& rest, Action&, std::string& error) {
  if (rest.empty()) return true;
  error = verb + " takes nothing after it";
  return false;
}

struct Verb {
  const char* name;
  Action::Kind kind;
  ParseRest parse;
  // False for shot, whose text is a host path and has to stay UTF-8.
  bool textIsCp850;  // the text is typed or matched in the dialogs' code page
};
const Verb kVerbs[] = {
    {"click", Action::Click, ParseIdOnly, false}, {"fill", Action::Fill, ParseFill, true},
    {"select", Action::Select, ParseItem, true},  {"open", Action::Open, ParseItem, true},
    {"type", Action::Type, ParseText, true},      {"key", Action::Key, ParseKeyName, false},
    {"wait", Action::Wait, ParseWait, false},     {"shot", Action::Shot, ParseShot, false},
    {"dump", Action::Dump, ParseNothing, false},
};

// Parses one line; false with `error` set for a malformed line.
bool ParseLine(std::string line, int number, std::vector<Action>& out, std::string& error) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line[start] == '#') return true;
  line = line.substr(start);
  if (size_t nul = line.find('\0'); nul != std::string::npos) {
    error = "a NUL byte at column " + std::to_string(start + nul + 1) + " (no action takes one)";
    return false;
  }
  size_t sp = line.find(' ');
  std::string verb = line.substr(0, sp), rest = sp == std::string::npos ? "" : line.substr(sp + 1);
  const Verb* v = std::find_if(std::begin(kVerbs), std::end(kVerbs), [&](const Verb& k) { return verb == k.name; });
  if (v == std::end(kVerbs)) {
    error = "unknown action " + trace::Quoted(verb);
    size_t tab = verb.find('\t');
    if (tab != std::string::npos && std::find_if(std::begin(kVerbs), std::end(kVerbs), [&](const Verb& k) {
                                      return verb.compare(0, tab, k.name) == 0 && strlen(k.name) == tab;
                                    }) != std::end(kVerbs))
      error += " (a tab follows the action; a blank separates it from what follows)";
    return false;
  }
  Action a{};
  a.kind = v->kind;
  a.line = number;
  if (!v->parse(verb, rest, a, error)) return false;
  if (v->textIsCp850 && !a.text.empty()) {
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

// A refused action is noted in the trace and skipped; the script goes on with the next one.
void Refuse(const Action& a, const std::string& why) {
  trace::Note("script line " + std::to_string(a.line) + ": " + why);
}

// Queues a press and a release at a point fixed now. They are routed by two separate ScriptStep
// calls, so the program can handle the press before the release arrives.
void PushMouse(LONG x, LONG y, int clicks) {
  for (int i = 0; i < 2; i++) {
    InputEvent ev;
    ev.kind = i == 0 ? InputEvent::ButtonDown : InputEvent::ButtonUp;
    ev.x = x;
    ev.y = y;
    ev.clicks = clicks;
    g_script.steps.push_back([ev] { wm::RouteInput(ev); });
  }
}

// The step that types text[at] and puts the step for the next character in
// front of the queue before it: a line of any length is one queued step.
std::function<void()> TypeStep(const std::string* text, size_t at) {
  return [text, at] {
    InputEvent ev;
    ev.kind = InputEvent::Char;
    ev.ch = (unsigned char)(*text)[at];
    if (at + 1 < text->size()) g_script.steps.push_front(TypeStep(text, at + 1));
    wm::RouteInput(ev);
  };
}

// Queues the typing of `text`, which lives in the loaded script.
void PushText(const std::string& text) {
  if (!text.empty()) g_script.steps.push_back(TypeStep(&text, 0));
}

// Ends the run at the script's line `a` with EXIT_USAGE, as a malformed
// line would have ended it before the start: what the line asks cannot be
// done as written, and going on would take the program somewhere the script
// did not mean (a cut destination path).
[[noreturn]] void StopAtLine(const Action& a, const std::string& why) {
  Refuse(a, why);
  fprintf(stderr, "vorn: %s:%d: %s\n", trace::Shown(g_script.name, 4096).c_str(), a.line, why.c_str());
  fflush(stderr);
  DosExit(EXIT_PROCESS, EXIT_USAGE);
}

// Stops the run when `text` is longer than entry field `field` takes: the
// field would refuse the rest, and the text would go on cut.
void CheckFits(const Action& a, HWND field, const std::string& verb) {
  long limit = EntryFieldLimit(field);
  if (limit < 0 || a.text.size() <= (size_t)limit) return;
  StopAtLine(a, verb + " text of " + std::to_string(a.text.size()) + " characters is longer than the " +
                    std::to_string(limit) + " that entry field " + std::to_string(ControlId(field)) + " takes");
}

// The control `a` names, when a click at its centre reaches it; 0 and a note
// otherwise.
HWND Clickable(const Action& a, LONG& x, LONG& y) {
  std::string why;
  HWND c = ClickableControl(a.id, x, y, why);
  if (!c) Refuse(a, why);
  return c;
}

void ItemClick(const Action& a, int clicks) {
  LONG x, y;
  HWND c = Clickable(a, x, y);
  if (!c) return;
  std::string why;
  // Replaces the control's centre in x and y with the item's own point; the earlier check
  // established that the control can be clicked at all.
  if (!ItemPoint(c, a.id, a.text, x, y, why)) {
    Refuse(a, why);
    return;
  }
  TraceInput(c, (clicks == 2 ? "open " : "select ") + a.text);
  PushMouse(x, y, 1);
  // An open is four events in all: down and up with a click count of 1, then down and up with 2 at
  // the same point.
  if (clicks == 2) PushMouse(x, y, 2);
}

// The reverse of ParseKey, for the trace. The result may point into buffer, so the caller's string
// must outlive its use. Comparing kc as well keeps "alt+space" from being reported as "space".
const char* KeyNameOf(const InputEvent& key, std::string& buffer) {
  for (const KeyName& k : kKeys)
    if (k.vkey == key.vkey && k.kc == key.kc && key.kind == InputEvent::Key) return k.name;
  buffer = "alt+";
  if (key.vkey == VK_F4) return (buffer += "f4").c_str();
  if (key.vkey == VK_SPACE) return (buffer += "space").c_str();
  return (buffer += (char)key.ch).c_str();
}

void Run(const Action& a) {
  LONG x, y;
  switch (a.kind) {
    case Action::Click:
      if (HWND c = Clickable(a, x, y)) {
        TraceInput(c, "click");
        PushMouse(x, y, 1);
      }
      break;
    case Action::Fill: {
      HWND c = Clickable(a, x, y);
      if (!c) break;
      CheckFits(a, c, "fill");
      TraceInput(c, "fill " + a.text);
      PushMouse(x, y, 1);
      g_script.steps.push_back([c] {
        if (WinIsWindow(0, c)) WinSendMsg(c, EM_SETSEL, MPFROM2SHORT(0, 0xFFFF), 0);
      });
      PushText(a.text);
      break;
    }
    case Action::Type: {
      HWND focus = WinQueryFocus(HWND_DESKTOP);
      CheckFits(a, focus, "type");
      TraceInput(focus, "type " + a.text);
      PushText(a.text);
      break;
    }
    case Action::Key: {
      InputEvent ev = a.key;
      std::string buffer;
      TraceInput(WinQueryFocus(HWND_DESKTOP), std::string("key ") + KeyNameOf(ev, buffer));
      g_script.steps.push_back([ev] { wm::RouteInput(ev); });
      break;
    }
    case Action::Select: ItemClick(a, 1); break;
    case Action::Open: ItemClick(a, 2); break;
    case Action::Wait:
      g_script.waiting = true;
      g_script.waitUntil = NowMs() + a.ms;
      g_script.timerSteps = 0;
      break;
    case Action::Shot: {
      std::string why;
      if (WriteScreenPng(a.text, &why)) break;
      // A picture asked for and not written is said where the person who
      // runs the script sees it, too.
      Refuse(a, "cannot write the screen to " + a.text + ": " + why);
      fprintf(stderr, "vorn: %s:%d: cannot write the screen to %s: %s\n", trace::Shown(g_script.name, 4096).c_str(),
              a.line, trace::Shown(a.text, 4096).c_str(), why.c_str());
      break;
    }
    case Action::Dump:
      if (!DumpActiveWindow()) Refuse(a, "dump: no window is active");
      break;
  }
}

// Takes the next step of the script; false when it is exhausted.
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
      // Time passes from timer to timer, so that each fires at its own time.
      // A screen nobody watches (the headless front end's virtual clock)
      // jumps to the wait's end once kTimerSteps timers have fired in this
      // wait: a repeating timer then fires once more there, as it does when
      // a program comes back late to its queue, instead of the clock being
      // spun through every period of a long wait.
      uint64_t next = std::min(NextTimerDue(), g_script.waitUntil);
      if (next <= now) next = g_script.waitUntil;
      if (g_script.timerSteps++ >= kTimerSteps && !CurrentDisplay().ShowsDrawingAtOnce()) next = g_script.waitUntil;
      CurrentDisplay().Advance(next - now);
      return true;
    }
    g_script.waiting = false;
  }
  if (g_script.next >= g_script.actions.size()) return false;
  Run(g_script.actions[g_script.next++]);
  return true;
}

class ScriptInput final : public InputScript {
 public:
  bool Step() override { return ScriptStep(); }
} g_input;

}  // namespace

bool LoadScriptText(const std::string& text, const std::string& name, std::string& error) {
  std::vector<Action> actions;
  int number = 0;
  std::string_view body = text;
  // A byte-order mark, as some editors write at the start of a UTF-8 file,
  // is no part of the first line.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  for (std::string_view view : vorn::host::Lines(body)) {
    std::string line(view);
    number++;
    std::string why;
    if (!ParseLine(line, number, actions, why)) {
      error = trace::Shown(name, 4096) + ":" + std::to_string(number) + ": " + why;
      return false;
    }
  }
  g_script = Script{};
  g_script.loaded = true;
  g_script.name = name;
  g_script.actions = std::move(actions);
  SetInputScript(&g_input);
  return true;
}

bool LoadScriptFile(const std::string& hostPath, std::string& error) {
  std::string text, reason;
  // A script is a few hundred lines; a larger file is no script.
  if (!vorn::host::ReadWholeFile(hostPath, text, {.maxBytes = 4u << 20}, &reason)) {
    error = trace::Shown(hostPath, 4096) + ": the script cannot be read: " + reason;
    return false;
  }
  return LoadScriptText(text, hostPath, error);
}

void ClearScript() {
  g_script = Script{};
  // Another input script may have been installed since; that one stays in place.
  if (CurrentInputScript() == &g_input) SetInputScript(nullptr);
}

// Stays true after the last action has run, until ClearScript.
bool ScriptLoaded() { return g_script.loaded; }

}  // namespace vorn::wm
