// The headless front end: a virtual clock that moves only when told to, and
// nobody in front of it, so that input comes from the script alone.
#include "platform/display/frontends.h"

namespace vorn {
namespace {

class HeadlessDisplay final : public Display {
 public:
  uint64_t NowMs() override { return now_; }
  void Advance(uint64_t ms) override { now_ += ms; }
  // Nobody will type: waiting for input is waiting for ever.
  void Wait(uint64_t untilMs) override { NoInputLeft(); }
  bool ShowsDrawingAtOnce() const override { return false; }

 private:
  uint64_t now_ = 0;
};

}  // namespace

std::unique_ptr<Display> CreateHeadlessDisplay() { return std::make_unique<HeadlessDisplay>(); }

#ifndef VORN_HAVE_SDL
WindowOpening CreateSdlDisplay() {
  WindowOpening result;
  result.failure = WindowFailure::NotInBuild;
  result.reason = "this build has no window front end";
  return result;
}
#endif

}  // namespace vorn
