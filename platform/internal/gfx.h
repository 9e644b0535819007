// Surfaces and presentation spaces: what the GPI calls draw into. Every
// top-level window has a surface of its own (so covered areas come back
// without a repaint); the screen is composed from them in z-order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../os2def.h"

namespace vorn::gfx {

// RGB pixels 0x00RRGGBB, row-major, row 0 at the BOTTOM (y grows upward, as in
// window coordinates).
struct Surface {
  int cx = 0, cy = 0;
  std::vector<uint32_t> px;
  void Resize(int w, int h, uint32_t fill = 0);
  uint32_t* Row(int y) { return px.data() + (size_t)y * cx; }
  const uint32_t* Row(int y) const { return px.data() + (size_t)y * cx; }
  uint32_t At(int x, int y) const { return px[(size_t)y * cx + x]; }
};

// A presentation space: a window's view of a surface. The window's lower left
// corner lies at (orgX, orgY) of the target; drawing is clipped to `clip`
// (target coordinates, exclusive at right and top).
struct PresentationSpace {
  HWND hwnd = 0;
  Surface* target = nullptr;
  LONG orgX = 0, orgY = 0;
  RECTL clip{0, 0, 0, 0};
  LONG color = -3;      // CLR_DEFAULT
  LONG backColor = -3;  // CLR_DEFAULT
  POINTL pos{0, 0};
  int fontPoints = 8;   // from the window's "size.face" presentation parameter
};

HPS CreatePS(const PresentationSpace& init);
PresentationSpace* FromHPS(HPS hps);  // nullptr for an unknown handle
void DestroyPS(HPS hps);

// Colour index, system colour or RGB (values >= 0x01000000 never occur; a
// value above CLR_PALEGRAY is taken as 0xRRGGBB) to 0xRRGGBB. CLR_DEFAULT is
// the foreground (black), for backgrounds SYSCLR_WINDOW is used by callers.
uint32_t Rgb(LONG color);

// Primitive fills in target coordinates, clipped.
void FillRect(Surface& s, const RECTL& r, uint32_t rgb, const RECTL& clip);
void Blit(Surface& dst, int x, int y, const Surface& src);

// Text with the sans-serif face standing in for "Helv", at a point size
// (pixels = points * 1.5 at our 2 pixels per dialog unit). Text is CP850.
struct FontMetrics {
  int ascent, descent, height, averageWidth;
};
FontMetrics Metrics(int points);
int TextWidth(int points, const char* cp850, int len);
// Draws the text with its baseline at (x, y) in target coordinates, clipped.
void DrawTextAt(Surface& s, int points, int x, int y, const char* cp850, int len, uint32_t rgb, const RECTL& clip);

// Icons: a 32 x 32 (or cx x cy) RGBA image, 0xAARRGGBB, alpha 0 transparent.
struct Image {
  int cx = 0, cy = 0;
  std::vector<uint32_t> rgba;  // row 0 at the TOP
};
void DrawImage(Surface& s, int x, int y, const Image& img, const RECTL& clip, bool halftone = false);

// Writes the surface as a PNG; false on failure.
bool WritePng(const Surface& s, const std::string& hostPath);

}  // namespace vorn::gfx
