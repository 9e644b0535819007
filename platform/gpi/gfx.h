// Surfaces and presentation spaces: what the GPI calls draw into. Every
// top-level window has a surface of its own (so covered areas come back
// without a repaint); the screen is composed from them in z-order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/rect.h"
#include "platform/os2def.h"
#include "platform/pmwin.h"

namespace vorn::gpi {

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

// Handles follow base::HandleTable's rule: once destroyed, a handle stays
// unknown even when its slot is reused. CreatePS answers 0 when 65535 spaces
// are open at once.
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
// `over` laid on `under` with an opacity of alpha / 256 (alpha 0..256), each
// channel of 0xRRGGBB on its own; the top byte of the result is 0.
inline uint32_t BlendPixel(uint32_t under, uint32_t over, uint32_t alpha) {
  uint32_t inv = 256 - alpha;
  uint32_t rb = ((under & 0xFF00FF) * inv + (over & 0xFF00FF) * alpha) >> 8;
  uint32_t g = ((under & 0x00FF00) * inv + (over & 0x00FF00) * alpha) >> 8;
  return (rb & 0xFF00FF) | (g & 0x00FF00);
}
// Blends a colour over a rectangle with an opacity of alpha / 256 (256 = fill).
void BlendRect(Surface& s, const RECTL& r, uint32_t rgb, int alpha, const RECTL& clip);
// A line from (x0, y0) to (x1, y1), both ends included (Bresenham), clipped.
void DrawLine(Surface& s, int x0, int y0, int x1, int y1, uint32_t rgb, const RECTL& clip);
// A window coordinate moved by an origin, held within +-kMaxCoord so that no
// caller's value, however wild, overflows the drawing arithmetic.
inline LONG Shift(LONG v, LONG origin) {
  int64_t r = (int64_t)v + origin;
  return (LONG)(r < -base::kMaxCoord ? -base::kMaxCoord : r > base::kMaxCoord ? base::kMaxCoord : r);
}
inline RECTL Shift(const RECTL& r, LONG orgX, LONG orgY) {
  return RECTL{Shift(r.xLeft, orgX), Shift(r.yBottom, orgY), Shift(r.xRight, orgX), Shift(r.yTop, orgY)};
}
using base::Intersect;

// Text with the sans-serif face standing in for "Helv", at a point size
// (pixels = points * 1.5 at our 2 pixels per dialog unit), from the glyph
// tables built into the program. Text is CP850.
struct FontMetrics {
  int ascent, descent, height, averageWidth;
};
FontMetrics Metrics(int points);
int TextWidth(int points, const char* cp850, int len);
// Draws the text with its baseline at (x, y) in target coordinates, clipped;
// halftone text is blended at half strength (the look of a disabled control).
// Returns the x just behind the text.
int DrawTextAt(Surface& s, int points, int x, int y, const char* cp850, int len, uint32_t rgb, const RECTL& clip,
               bool halftone = false);
// Pixel size of a point size: points * 1.5, rounded (8 points = 12 pixels),
// held within 1..300.
int PixelSize(int points);

// Icons: a 32 x 32 (or cx x cy) RGBA image, 0xAARRGGBB, alpha 0 transparent.
struct Image {
  int cx = 0, cy = 0;
  std::vector<uint32_t> rgba;  // row 0 at the TOP
};
// Blends the image with its lower left corner at (x, y) of the target, clipped;
// a half-toned image is blended at half its alpha.
void DrawImage(Surface& s, int x, int y, const Image& img, const RECTL& clip, bool halftone = false);
// The image of system pointer iptr (SPTR_*); nullptr for an unknown one.
const Image* SystemPointerImage(LONG iptr);
// System pointers beyond those of pmwin.h: the desktop's icons for a data
// file, a folder and a program object (the desktop export shows them).
#define SPTR_FILE 19
#define SPTR_FOLDER 20
#define SPTR_PROGRAM 22

// Writes the surface as an 8-bit RGB PNG (top row first); false when the
// file cannot be written, with the reason in `why` when given (the system's
// text, or "it is a FIFO, not a regular file" for what may not be replaced).
bool WritePng(const Surface& s, const std::string& hostPath, std::string* why = nullptr);
// The image as an 8-bit RGBA PNG (top row first) in `out`; false when it
// cannot be encoded.
bool EncodePng(const Image& img, std::string& out);
// Reads a PNG of any colour type into a surface (alpha dropped); false for a
// missing or malformed file.
bool ReadPng(const std::string& hostPath, Surface& out);

}  // namespace vorn::gpi
