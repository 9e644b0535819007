// The current display and scripted input source, the stand-in display used
// before one is chosen, and the screen-size setting.
#include "platform/win/display.h"

#include <cstdio>
#include <cstdlib>

#include "platform/doscalls.h"
#include "platform/exitcodes.h"
#include "platform/dos/kernel.h"
#include "platform/dos/paths.h"
#include "platform/win/wm_core.h"

namespace vorn {
namespace {

// A virtual clock and nobody in front of it: what the core talks to until the
// platform's start-up has chosen a front end, and the headless front end.
class VirtualClockDisplay final : public Display {
 public:
  uint64_t NowMs() override { return now_; }
  void Advance(uint64_t ms) override { now_ += ms; }
  void Wait(uint64_t untilMs) override { NoInputLeft(); }
  bool ShowsDrawingAtOnce() const override { return false; }

 private:
  uint64_t now_ = 0;
};

std::unique_ptr<Display>& Current() {
  static std::unique_ptr<Display> d;
  return d;
}

InputScript* g_script = nullptr;

void BeepOnDisplay(unsigned frequency, unsigned ms) { CurrentDisplay().Beep(frequency, ms); }

}  // namespace

Display& CurrentDisplay() {
  auto& d = Current();
  if (!d) {
    d = CreateVirtualClockDisplay();
    dos::SetBeepHandler(BeepOnDisplay);
  }
  return *d;
}

void SetDisplay(std::unique_ptr<Display> display) {
  Current() = std::move(display);
  dos::SetBeepHandler(BeepOnDisplay);
  wm::MarkScreenDirty();
  wm::MarkTopLevelsChanged();
}

std::unique_ptr<Display> CreateVirtualClockDisplay() { return std::make_unique<VirtualClockDisplay>(); }

InputScript* CurrentInputScript() { return g_script; }
void SetInputScript(InputScript* script) { g_script = script; }

void Display::NoInputLeft() {
  std::string who = wm::DescribeWindow(wm::ActiveWindow());
  fprintf(stderr, "vorn: the script ran out while %s waits for input\n", who.c_str());
  fflush(stderr);
  DosExit(EXIT_PROCESS, EXIT_INPUT_ENDED);
}

namespace wm {
namespace {

// VORN_SCREEN=WxH, width 320 to 8192 and height 240 to 8192; false when it
// is set and is no such size.
bool ParseScreenSize(int& w, int& h) {
  w = 1024;
  h = 768;
  const char* s = getenv("VORN_SCREEN");
  if (!s || !*s) return true;
  // Read by hand rather than with sscanf, which would bring the C library's
  // whole formatted-input machinery into the statically linked installer.
  char* x = nullptr;
  char* end = nullptr;
  long a = strtol(s, &x, 10);
  long b = x != s && (*x == 'x' || *x == 'X') ? strtol(x + 1, &end, 10) : 0;
  if (!end || end == x + 1 || *end != 0 || a < 320 || b < 240 || a > 8192 || b > 8192) return false;
  w = (int)a;
  h = (int)b;
  return true;
}

// The screen's size; 1024 x 768 when VORN_SCREEN is no size (the start-up
// refuses such a setting).
void ReadScreenSize(int& w, int& h) {
  if (!ParseScreenSize(w, h)) w = 1024, h = 768;
}

int g_w = 0, g_h = 0;

}  // namespace

bool ScreenSettingValid() {
  int w, h;
  return ParseScreenSize(w, h);
}

int ScreenWidth() {
  if (!g_w) ReadScreenSize(g_w, g_h);
  return g_w;
}
int ScreenHeight() {
  if (!g_w) ReadScreenSize(g_w, g_h);
  return g_h;
}
void ReloadSettings() {
  g_w = g_h = 0;
  MarkScreenDirty();
}

// "the program", "a message box", "dialog 100 (\"Title\")": the window that
// waits, as a person would name it in a message.
std::string DescribeWindow(HWND hwnd) {
  Window* w = Get(hwnd);
  if (!w) return "the program";
  std::string who;
  ULONG templateId = TemplateIdOf(w);
  if (templateId == MSGBOX_TEMPLATE_ID)
    who = "a message box";
  else if (templateId)
    who = "dialog " + std::to_string(templateId);
  else
    who = w->dialog ? "a dialog" : "a window";
  if (!w->text.empty()) who += " (\"" + paths::Cp850ToUtf8(w->text) + "\")";
  return who;
}

}  // namespace wm
}  // namespace vorn
