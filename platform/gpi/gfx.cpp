// Surfaces, the presentation-space handle table, the colour table and the
// primitive fills, lines and image blits that every drawing call ends in.
#include "platform/gpi/gfx.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/base/handles.h"
#include "platform/pmgpi.h"

namespace vorn::gpi {

void Surface::Resize(int w, int h, uint32_t fill) {
  cx = std::max(0, w);
  cy = std::max(0, h);
  px.assign((size_t)cx * cy, fill);
}

// ---------------------------------------------------------------- handles
namespace {

base::HandleTable<PresentationSpace>& Spaces() {
  static base::HandleTable<PresentationSpace> spaces;
  return spaces;
}

}  // namespace

HPS CreatePS(const PresentationSpace& init) {
  return Spaces().Add(std::make_unique<PresentationSpace>(init));
}

PresentationSpace* FromHPS(HPS hps) { return Spaces().Find(hps); }

void DestroyPS(HPS hps) { Spaces().Remove(hps); }

// ---------------------------------------------------------------- colours
// The sixteen colour indices are the classic VGA set with a pale grey of
// 0xCCCCCC; the system colours give grey dialogs with 3-D buttons, a navy
// title bar, pale yellow entry fields and a teal desktop.
namespace {

constexpr uint32_t kIndexColours[16] = {
    0xFFFFFF,  // CLR_BACKGROUND
    0x0000FF,  // CLR_BLUE
    0xFF0000,  // CLR_RED
    0xFF00FF,  // CLR_PINK
    0x00FF00,  // CLR_GREEN
    0x00FFFF,  // CLR_CYAN
    0xFFFF00,  // CLR_YELLOW
    0x000000,  // CLR_NEUTRAL
    0x808080,  // CLR_DARKGRAY
    0x000080,  // CLR_DARKBLUE
    0x800000,  // CLR_DARKRED
    0x800080,  // CLR_DARKPINK
    0x008000,  // CLR_DARKGREEN
    0x008080,  // CLR_DARKCYAN
    0x808000,  // CLR_BROWN
    0xCCCCCC,  // CLR_PALEGRAY
};

// System colours from SYSCLR_SHADOWHILITEBGND (-50) up to SYSCLR_BACKGROUND (-11).
constexpr uint32_t kSystemColours[40] = {
    0x808080,  // -50 SYSCLR_SHADOWHILITEBGND
    0xFFFFFF,  // -49 SYSCLR_SHADOWHILITEFGND
    0x808080,  // -48 SYSCLR_SHADOWTEXT
    0xFFFFCC,  // -47 SYSCLR_ENTRYFIELD
    0x808080,  // -46 SYSCLR_MENUDISABLEDTEXT
    0xFFFFFF,  // -45 SYSCLR_MENUHILITE
    0x808080,  // -44 SYSCLR_MENUHILITEBGND
    0x808080,  // -43 SYSCLR_INACTIVETITLETEXTBGND
    0x000080,  // -42 SYSCLR_ACTIVETITLETEXTBGND_OLD
    0xFFFFFF,  // -41 SYSCLR_PAGEBACKGROUND
    0xFFFFFF,  // -40 SYSCLR_FIELDBACKGROUND
    0xFFFFFF,  // -39 SYSCLR_BUTTONLIGHT
    0xCCCCCC,  // -38 SYSCLR_BUTTONMIDDLE
    0x808080,  // -37 SYSCLR_BUTTONDARK
    0x000000,  // -36 SYSCLR_BUTTONDEFAULT
    0x808080,  // -35 SYSCLR_TITLEBOTTOM
    0xCCCCCC,  // -34 SYSCLR_DIALOGBACKGROUND
    0xFFFFFF,  // -33 SYSCLR_ICONTEXT
    0xFFFFFF,  // -32 SYSCLR_ACTIVETITLETEXT
    0xCCCCCC,  // -31 SYSCLR_INACTIVETITLETEXT
    0x000080,  // -30 SYSCLR_ACTIVETITLETEXTBGND
    0x008080,  // -29 SYSCLR_HELPHILITE
    0x000080,  // -28 SYSCLR_HELPTEXT
    0xFFFFFF,  // -27 SYSCLR_HELPBACKGROUND
    0x808080,  // -26 SYSCLR_SHADOW
    0xFFFFFF,  // -25 SYSCLR_HILITEFOREGROUND
    0x808080,  // -24 SYSCLR_HILITEBACKGROUND
    0xCCCCCC,  // -23 SYSCLR_INACTIVEBORDER
    0xCCCCCC,  // -22 SYSCLR_ACTIVEBORDER
    0xCCCCCC,  // -21 SYSCLR_APPWORKSPACE
    0x000080,  // -20 SYSCLR_WINDOWSTATICTEXT
    0x000000,  // -19 SYSCLR_WINDOWFRAME
    0x000000,  // -18 SYSCLR_WINDOWTEXT
    0x000000,  // -17 SYSCLR_MENUTEXT
    0xFFFFFF,  // -16 SYSCLR_TITLETEXT
    0xFFFFFF,  // -15 SYSCLR_WINDOW
    0xCCCCCC,  // -14 SYSCLR_MENU
    0x808080,  // -13 SYSCLR_INACTIVETITLE
    0x000080,  // -12 SYSCLR_ACTIVETITLE
    0x4080A0,  // -11 SYSCLR_BACKGROUND
};

}  // namespace

// CLR_DEFAULT, CLR_FALSE, CLR_ERROR and unknown negative values are black;
// CLR_TRUE is white; CLR_BACKGROUND (0) is the window colour, white.
uint32_t Rgb(LONG color) {
  if (color >= 16) return (uint32_t)color & 0xFFFFFF;
  if (color >= 0) return kIndexColours[color];
  if (color == CLR_WHITE || color == CLR_TRUE) return 0xFFFFFF;
  if (color >= SYSCLR_SHADOWHILITEBGND && color <= SYSCLR_BACKGROUND)
    return kSystemColours[color - SYSCLR_SHADOWHILITEBGND];
  return 0x000000;
}

// ---------------------------------------------------------------- primitives
namespace {
RECTL Bounds(const Surface& s) { return RECTL{0, 0, s.cx, s.cy}; }
}  // namespace

void FillRect(Surface& s, const RECTL& r, uint32_t rgb, const RECTL& clip) {
  RECTL c = Intersect(Intersect(r, clip), Bounds(s));
  if (base::IsEmpty(c)) return;
  for (LONG y = c.yBottom; y < c.yTop; y++) {
    uint32_t* row = s.Row(y);
    std::fill(row + c.xLeft, row + c.xRight, rgb);
  }
}

void Blit(Surface& dst, int x, int y, const Surface& src) {
  RECTL c = Intersect(base::RectAt(x, y, src.cx, src.cy), Bounds(dst));
  if (base::IsEmpty(c)) return;
  size_t count = (size_t)(c.xRight - c.xLeft);
  for (LONG row = c.yBottom; row < c.yTop; row++)
    std::memcpy(dst.Row(row) + c.xLeft, src.Row(row - y) + (c.xLeft - x), count * sizeof(uint32_t));
}

void DrawLine(Surface& s, int x0, int y0, int x1, int y1, uint32_t rgb, const RECTL& clip) {
  RECTL c = Intersect(clip, Bounds(s));
  if (base::IsEmpty(c)) return;
  auto plot = [&](int x, int y) {
    if (base::Contains(c, x, y)) s.Row(y)[x] = rgb;
  };
  if (y0 == y1) {  // the common case of borders and grooves: one clipped run
    RECTL run{std::min(x0, x1), y0, std::max(x0, x1) + 1, y0 + 1};
    FillRect(s, run, rgb, c);
    return;
  }
  long dx = std::labs((long)x1 - x0), dy = -std::labs((long)y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  long err = dx + dy;
  for (;;) {
    plot(x0, y0);
    if (x0 == x1 && y0 == y1) break;
    long e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

void BlendRect(Surface& s, const RECTL& r, uint32_t rgb, int alpha, const RECTL& clip) {
  if (alpha >= 256) return FillRect(s, r, rgb, clip);
  if (alpha <= 0) return;
  RECTL c = Intersect(Intersect(r, clip), Bounds(s));
  for (LONG y = c.yBottom; y < c.yTop; y++) {
    uint32_t* row = s.Row(y);
    for (LONG x = c.xLeft; x < c.xRight; x++) row[x] = BlendPixel(row[x], rgb, (uint32_t)alpha);
  }
}

// Image rows are stored top first; the surface's row 0 is its bottom, so image
// row r lands on surface row y + cy - 1 - r.
void DrawImage(Surface& s, int x, int y, const Image& img, const RECTL& clip, bool halftone) {
  if (img.cx <= 0 || img.cy <= 0 || img.rgba.size() < (size_t)img.cx * img.cy) return;
  RECTL c = Intersect(Intersect(RECTL{x, y, x + img.cx, y + img.cy}, clip), Bounds(s));
  for (LONG sy = c.yBottom; sy < c.yTop; sy++) {
    const uint32_t* src = img.rgba.data() + (size_t)(img.cy - 1 - (sy - y)) * img.cx;
    uint32_t* dst = s.Row(sy);
    for (LONG sx = c.xLeft; sx < c.xRight; sx++) {
      uint32_t p = src[sx - x];
      uint32_t a = p >> 24;
      if (halftone) a /= 2;
      if (a == 0) continue;
      dst[sx] = a == 255 ? (p & 0xFFFFFF) : BlendPixel(dst[sx], p & 0xFFFFFF, a + (a >> 7));
    }
  }
}

}  // namespace vorn::gpi
