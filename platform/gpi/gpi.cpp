// The GPI calls: colours, the current position, lines, boxes and text of a
// presentation space. Coordinates are the window's, origin at its lower left;
// everything is clipped to the space's clip rectangle. An unknown or stale
// presentation-space handle makes every call fail without drawing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gpi/gfx.h"
#include "platform/pmgpi.h"

using vorn::gpi::FromHPS;
using vorn::gpi::PresentationSpace;
using vorn::gpi::Shift;

BOOL GpiSetColor(HPS hps, LONG lColor) {
  PresentationSpace* ps = FromHPS(hps);
  if (!ps) return FALSE;
  ps->color = lColor;
  return TRUE;
}

// CLR_ERROR for a bad handle.
LONG GpiQueryColor(HPS hps) {
  PresentationSpace* ps = FromHPS(hps);
  return ps ? ps->color : CLR_ERROR;
}

BOOL GpiSetBackColor(HPS hps, LONG lColor) {
  PresentationSpace* ps = FromHPS(hps);
  if (!ps) return FALSE;
  ps->backColor = lColor;
  return TRUE;
}

BOOL GpiSetCurrentPosition(HPS hps, PPOINTL pptlPoint) {
  PresentationSpace* ps = FromHPS(hps);
  if (!ps || !pptlPoint) return FALSE;
  ps->pos = *pptlPoint;
  return TRUE;
}

BOOL GpiQueryCurrentPosition(HPS hps, PPOINTL pptlPoint) {
  PresentationSpace* ps = FromHPS(hps);
  if (!ps || !pptlPoint) return FALSE;
  *pptlPoint = ps->pos;
  return TRUE;
}

LONG GpiLine(HPS hps, PPOINTL pptlEndPoint) {
  PresentationSpace* ps = FromHPS(hps);
  if (!ps || !pptlEndPoint) return GPI_ERROR;
  if (ps->target)
    vorn::gpi::DrawLine(*ps->target, Shift(ps->pos.x, ps->orgX), Shift(ps->pos.y, ps->orgY),
                        Shift(pptlEndPoint->x, ps->orgX), Shift(pptlEndPoint->y, ps->orgY), vorn::gpi::Rgb(ps->color),
                        ps->clip);
  ps->pos = *pptlEndPoint;
  return GPI_OK;
}

namespace {

// Fills the rows of a box with corners rounded to quarter ellipses of radii
// rx, ry (both corners of the box inclusive, in target coordinates).
void FillRoundBox(vorn::gpi::Surface& s, LONG x0, LONG y0, LONG x1, LONG y1, LONG rx, LONG ry, uint32_t rgb,
                  const RECTL& clip) {
  for (LONG y = std::max(y0, clip.yBottom), last = std::min(y1, clip.yTop - 1); y <= last; y++) {
    LONG inset = 0;
    LONG dy = y < y0 + ry ? y0 + ry - y : (y > y1 - ry ? y - (y1 - ry) : 0);
    if (dy > 0) {
      double f = 1.0 - (double)dy * dy / ((double)ry * ry);
      inset = rx - (LONG)(rx * std::sqrt(std::max(0.0, f)) + 0.5);
    }
    vorn::gpi::FillRect(s, RECTL{x0 + inset, y, x1 + 1 - inset, y + 1}, rgb, clip);
  }
}

}  // namespace

// A box between the current position and the point, both corners inclusive, in
// any order. DRO_OUTLINE draws its one-pixel frame, DRO_FILL and
// DRO_OUTLINEFILL fill it (line and area share the one colour). Non-zero
// rounding values are the full widths of the corner ellipses. The current
// position does not move.
LONG GpiBox(HPS hps, LONG lControl, PPOINTL pptlPoint, LONG lHRound, LONG lVRound) {
  PresentationSpace* ps = FromHPS(hps);
  if (!ps || !pptlPoint) return GPI_ERROR;
  if (lControl != DRO_FILL && lControl != DRO_OUTLINE && lControl != DRO_OUTLINEFILL) return GPI_ERROR;
  if (!ps->target) return GPI_OK;
  LONG x0 = Shift(std::min(ps->pos.x, pptlPoint->x), ps->orgX), x1 = Shift(std::max(ps->pos.x, pptlPoint->x), ps->orgX);
  LONG y0 = Shift(std::min(ps->pos.y, pptlPoint->y), ps->orgY), y1 = Shift(std::max(ps->pos.y, pptlPoint->y), ps->orgY);
  uint32_t rgb = vorn::gpi::Rgb(ps->color);
  LONG rx = std::clamp<LONG>(lHRound / 2, 0, (x1 - x0) / 2), ry = std::clamp<LONG>(lVRound / 2, 0, (y1 - y0) / 2);
  vorn::gpi::Surface& s = *ps->target;
  if (lControl != DRO_OUTLINE) {
    if (rx > 0 && ry > 0)
      FillRoundBox(s, x0, y0, x1, y1, rx, ry, rgb, ps->clip);
    else
      vorn::gpi::FillRect(s, RECTL{x0, y0, x1 + 1, y1 + 1}, rgb, ps->clip);
    return GPI_OK;
  }
  // Outline: the four edges, corners cut by the rounding when there is one.
  LONG ix = (rx > 0 && ry > 0) ? rx : 0, iy = (rx > 0 && ry > 0) ? ry : 0;
  vorn::gpi::FillRect(s, RECTL{x0 + ix, y0, x1 + 1 - ix, y0 + 1}, rgb, ps->clip);
  vorn::gpi::FillRect(s, RECTL{x0 + ix, y1, x1 + 1 - ix, y1 + 1}, rgb, ps->clip);
  vorn::gpi::FillRect(s, RECTL{x0, y0 + iy, x0 + 1, y1 + 1 - iy}, rgb, ps->clip);
  vorn::gpi::FillRect(s, RECTL{x1, y0 + iy, x1 + 1, y1 + 1 - iy}, rgb, ps->clip);
  if (ix > 0) {  // the quarter ellipses, plotted by angle
    const int steps = (int)std::min<LONG>(4 * (rx + ry) + 8, 8192);
    for (int i = 0; i <= steps; i++) {
      double t = (double)i / steps * 1.5707963267948966;
      LONG dx = (LONG)(rx * (1 - std::cos(t)) + 0.5), dy = (LONG)(ry * (1 - std::sin(t)) + 0.5);
      vorn::gpi::DrawLine(s, x0 + dx, y0 + dy, x0 + dx, y0 + dy, rgb, ps->clip);
      vorn::gpi::DrawLine(s, x1 - dx, y0 + dy, x1 - dx, y0 + dy, rgb, ps->clip);
      vorn::gpi::DrawLine(s, x0 + dx, y1 - dy, x0 + dx, y1 - dy, rgb, ps->clip);
      vorn::gpi::DrawLine(s, x1 - dx, y1 - dy, x1 - dx, y1 - dy, rgb, ps->clip);
    }
  }
  return GPI_OK;
}

// Draws the text in the space's colour and font with its baseline at the
// point; the current position moves to the end of the text. lCount < 0 is
// refused.
LONG GpiCharStringAt(HPS hps, PPOINTL pptlPoint, LONG lCount, PCCH pchString) {
  PresentationSpace* ps = FromHPS(hps);
  if (!ps || !pptlPoint || lCount < 0 || (lCount > 0 && !pchString)) return GPI_ERROR;
  LONG end = Shift(pptlPoint->x, vorn::gpi::TextWidth(ps->fontPoints, pchString, lCount));
  if (ps->target && lCount > 0)
    vorn::gpi::DrawTextAt(*ps->target, ps->fontPoints, Shift(pptlPoint->x, ps->orgX), Shift(pptlPoint->y, ps->orgY),
                          pchString, lCount, vorn::gpi::Rgb(ps->color), ps->clip);
  ps->pos = POINTL{end, pptlPoint->y};
  return GPI_OK;
}

// Fills at most lMetricsLength bytes of the record.
BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, FONTMETRICS* pfmMetrics) {
  PresentationSpace* ps = FromHPS(hps);
  if (!ps || !pfmMetrics || lMetricsLength < 0) return FALSE;
  vorn::gpi::FontMetrics m = vorn::gpi::Metrics(ps->fontPoints);
  FONTMETRICS fm{m.ascent, m.descent, m.height, m.averageWidth};
  std::memcpy(pfmMetrics, &fm, std::min<size_t>((size_t)lMetricsLength, sizeof fm));
  return TRUE;
}
