// A free-standing surface with a presentation space on it, for the drawing
// tests: no window is needed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gpi/gfx.h"
#include "platform/pmgpi.h"
#include "platform/pmwin.h"
#include "tests/support/tempdir.h"

namespace gpitest {

constexpr uint32_t kPaper = 0x123456;  // what the surface holds before drawing

struct Canvas {
  vorn::gpi::Surface surface;
  HPS hps = 0;

  // A surface of w x h; the window's lower left at (orgX, orgY); clip in
  // surface coordinates (the whole surface when not given).
  Canvas(int w, int h, LONG orgX = 0, LONG orgY = 0, RECTL clip = RECTL{0, 0, 0, 0}) {
    surface.Resize(w, h, kPaper);
    vorn::gpi::PresentationSpace ps;
    ps.target = &surface;
    ps.orgX = orgX;
    ps.orgY = orgY;
    ps.clip = (clip.xRight > clip.xLeft) ? clip : RECTL{0, 0, w, h};
    hps = vorn::gpi::CreatePS(ps);
  }
  ~Canvas() { vorn::gpi::DestroyPS(hps); }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  uint32_t At(int x, int y) const { return surface.At(x, y); }

  // The smallest rectangle (exclusive at right and top) holding every pixel
  // that is no longer paper; empty when nothing was drawn.
  RECTL Ink(uint32_t background = kPaper) const {
    RECTL r{surface.cx, surface.cy, 0, 0};
    for (int y = 0; y < surface.cy; y++)
      for (int x = 0; x < surface.cx; x++)
        if (surface.At(x, y) != background) {
          r.xLeft = std::min<LONG>(r.xLeft, x), r.xRight = std::max<LONG>(r.xRight, x + 1);
          r.yBottom = std::min<LONG>(r.yBottom, y), r.yTop = std::max<LONG>(r.yTop, y + 1);
        }
    if (r.xRight == 0) return RECTL{0, 0, 0, 0};
    return r;
  }

  int CountColour(uint32_t rgb) const {
    int n = 0;
    for (uint32_t p : surface.px) n += p == rgb;
    return n;
  }
};

// True when a rectangle is exactly the one expected; a mismatch names both as
// (xLeft, yBottom)-(xRight, yTop).
inline ::testing::AssertionResult SameRect(const RECTL& got, const RECTL& want) {
  if (got.xLeft == want.xLeft && got.yBottom == want.yBottom && got.xRight == want.xRight && got.yTop == want.yTop)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.xLeft << ", " << got.yBottom << ")-(" << got.xRight << ", "
                                       << got.yTop << "), expected (" << want.xLeft << ", " << want.yBottom << ")-("
                                       << want.xRight << ", " << want.yTop << ")";
}

// A temporary directory under /tmp, removed with its files at the end.
struct TempDir {
  vorntest::TempDir dir{"gfx"};
  std::string path = dir.path();
};

}  // namespace gpitest
