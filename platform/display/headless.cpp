// The headless front end (a virtual clock that moves only when told to), the
// current display, and the screen-size setting.
#include <cstdio>
#include <cstdlib>

#include "wm_core.h"

namespace vorn {
namespace {

class HeadlessDisplay final : public Display {
 public:
  uint64_t NowMs() override { return now_; }
  void Advance(uint64_t ms) override { now_ += ms; }
  // Nobody will type: a wait for a timer jumps the clock to it.
  void Wait(uint64_t untilMs) override {
    if (untilMs != UINT64_MAX && untilMs > now_) now_ = untilMs;
  }
  bool Headless() const override { return true; }

 private:
  uint64_t now_ = 0;
};

std::unique_ptr<Display>& Current() {
  static std::unique_ptr<Display> d;
  return d;
}

}  // namespace

Display& CurrentDisplay() {
  auto& d = Current();
  if (!d) d = CreateHeadlessDisplay();
  return *d;
}

void SetDisplay(std::unique_ptr<Display> display) {
  Current() = std::move(display);
  wm::MarkScreenDirty();
  wm::MarkTopLevelsChanged();
}

std::unique_ptr<Display> CreateHeadlessDisplay() { return std::make_unique<HeadlessDisplay>(); }

#ifndef VORN_HAVE_SDL
std::unique_ptr<Display> CreateSdlDisplay(std::string& error) {
  error = "this build has no window front end";
  return nullptr;
}
#endif

namespace wm {
namespace {

// VORN_SCREEN=WxH, each between 320 and 8192; anything else is 1024 x 768.
void ReadScreenSize(int& w, int& h) {
  w = 1024;
  h = 768;
  const char* s = getenv("VORN_SCREEN");
  if (!s) return;
  int a = 0, b = 0;
  char x = 0, extra = 0;
  if (sscanf(s, "%d%c%d%c", &a, &x, &b, &extra) == 3 && (x == 'x' || x == 'X') && a >= 320 && b >= 240 &&
      a <= 8192 && b <= 8192) {
    w = a;
    h = b;
  }
}

int g_w = 0, g_h = 0;

}  // namespace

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

}  // namespace wm
}  // namespace vorn
