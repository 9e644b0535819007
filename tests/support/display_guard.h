// Puts a test's own display in place for one scope and the headless one back
// when the scope ends, whatever way it ends: a failed ASSERT cannot leave the
// next test drawing on a display that belongs to this one.
//   DisplayGuard<ToneDisplay> screen;   // screen->tones, screen.get()
#pragma once

#include <memory>
#include <utility>

#include "platform/display/frontends.h"
#include "platform/win/display.h"

namespace vorntest {

template <class D>
class DisplayGuard {
 public:
  template <class... Args>
  explicit DisplayGuard(Args&&... args) {
    auto owned = std::make_unique<D>(std::forward<Args>(args)...);
    display_ = owned.get();
    vorn::SetDisplay(std::move(owned));
  }
  ~DisplayGuard() { vorn::SetDisplay(vorn::display::CreateHeadlessDisplay()); }
  DisplayGuard(const DisplayGuard&) = delete;
  DisplayGuard& operator=(const DisplayGuard&) = delete;

  D* get() const { return display_; }
  D* operator->() const { return display_; }

 private:
  D* display_;  // owned by the window system while the guard lives
};

}  // namespace vorntest
