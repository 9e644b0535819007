// Rectangles and points of window coordinates: exclusive at the right and the
// top, so a rectangle whose right edge is not beyond its left edge (or whose
// top is not above its bottom) holds no point at all.
#pragma once

#include <algorithm>

#include "platform/os2def.h"

namespace vorn::base {

// Positions and sizes are held within this many pixels of the origin, so that
// no sum or difference of two of them overflows a LONG.
constexpr LONG kMaxCoord = 1 << 20;

inline bool IsEmpty(const RECTL& r) { return r.xRight <= r.xLeft || r.yTop <= r.yBottom; }

// True when (x, y) lies inside r: the left and bottom edges belong to it, the
// right and top edges do not.
inline bool Contains(const RECTL& r, LONG x, LONG y) {
  return x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop;
}

// The rectangle of size cx x cy whose lower left corner is (x, y).
inline RECTL RectAt(LONG x, LONG y, LONG cx, LONG cy) { return RECTL{x, y, x + cx, y + cy}; }

// The common part of two rectangles. When they do not meet the result is
// empty and collapsed onto its lower left corner (xRight == xLeft or
// yTop == yBottom), never inverted.
inline RECTL Intersect(const RECTL& a, const RECTL& b) {
  RECTL r{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom), std::min(a.xRight, b.xRight),
          std::min(a.yTop, b.yTop)};
  if (r.xRight < r.xLeft) r.xRight = r.xLeft;
  if (r.yTop < r.yBottom) r.yTop = r.yBottom;
  return r;
}

// The smallest rectangle holding both; an empty rectangle adds nothing.
inline RECTL Union(const RECTL& a, const RECTL& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return RECTL{std::min(a.xLeft, b.xLeft), std::min(a.yBottom, b.yBottom), std::max(a.xRight, b.xRight),
               std::max(a.yTop, b.yTop)};
}

}  // namespace vorn::base
