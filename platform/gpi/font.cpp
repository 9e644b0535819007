// Text: the sans-serif face that stands in for "Helv", from the glyph tables
// built into the program (glyphs.h), blended onto the surface. No font file
// is read at run time, so every machine draws the same pixels. A point size
// without a table of its own is drawn with the table nearest in pixel size.
#include <algorithm>
#include <cstdlib>

#include "platform/gpi/gfx.h"
#include "platform/gpi/glyphs.h"

namespace vorn::gpi {

namespace {

using glyphs::Face;
using glyphs::Glyph;

// The table for a pixel size: its own, else the nearest (the smaller of two
// equally near).
const Face& FaceFor(int points) {
  int pixels = PixelSize(points);
  const Face* best = &glyphs::kFaces[0];
  for (int i = 1; i < glyphs::kFaceCount; i++) {
    const Face& f = glyphs::kFaces[i];
    if (std::abs(f.pixels - pixels) < std::abs(best->pixels - pixels)) best = &f;
  }
  return *best;
}

void BlendGlyph(Surface& s, const Face& f, const Glyph& g, int penX, int baseY, uint32_t rgb, const RECTL& c,
                bool halftone) {
  int x0 = penX + g.left;
  int yTop = baseY + g.top - 1;  // surface row of the bitmap's first row
  for (int r = 0; r < g.rows; r++) {
    int y = yTop - r;
    if (y < c.yBottom || y >= c.yTop) continue;
    const uint8_t* cov = f.coverage + g.offset + (size_t)r * g.width;
    uint32_t* row = s.Row(y);
    int from = std::max(0, (int)c.xLeft - x0), to = std::min((int)g.width, (int)c.xRight - x0);
    for (int i = from; i < to; i++) {
      uint32_t a = cov[i];
      if (a == 0) continue;
      a += a >> 7;  // 0..256
      if (halftone) a >>= 1;
      row[x0 + i] = a == 256 ? rgb : BlendPixel(row[x0 + i], rgb, a);
    }
  }
}

}  // namespace

int PixelSize(int points) { return std::clamp((std::clamp(points, 0, 200) * 3 + 1) / 2, 1, 300); }

FontMetrics Metrics(int points) {
  const Face& f = FaceFor(points);
  return FontMetrics{f.ascent, f.descent, f.height, f.averageWidth};
}

int TextWidth(int points, const char* cp850, int len) {
  if (!cp850 || len <= 0) return 0;
  const Face& f = FaceFor(points);
  int w = 0;
  for (int i = 0; i < len; i++) w += f.glyphs[(unsigned char)cp850[i]].advance;
  return w;
}

int DrawTextAt(Surface& s, int points, int x, int y, const char* cp850, int len, uint32_t rgb, const RECTL& clip,
               bool halftone) {
  if (!cp850 || len <= 0) return x;
  const Face& f = FaceFor(points);
  RECTL c = Intersect(clip, RECTL{0, 0, s.cx, s.cy});
  bool visible = !base::IsEmpty(c);
  int pen = x;
  for (int i = 0; i < len; i++) {
    const Glyph& g = f.glyphs[(unsigned char)cp850[i]];
    if (visible && g.rows > 0 && pen + g.left < c.xRight && pen + g.left + g.width > c.xLeft)
      BlendGlyph(s, f, g, pen, y, rgb & 0xFFFFFF, c, halftone);
    pen += g.advance;
  }
  return pen;
}

}  // namespace vorn::gpi
