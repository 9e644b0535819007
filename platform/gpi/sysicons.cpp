// The system pointers and icons, drawn once on first use: 32 x 32 images built
// from a few shapes, each pixel sampled 4 x 4 times so that the edges are
// smooth. The message box icons keep the flat, bright look of the platform's
// sixteen-colour desktop: a yellow warning triangle, a red error disc, blue
// information and question discs.
#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <map>
#include <utility>

#include "platform/gpi/gfx.h"

namespace vorn::gpi {

namespace {

constexpr int kSize = 32;
using Shape = std::function<bool(double x, double y)>;  // image coordinates, y downward

// An image being painted: premultiplied colour and coverage, in floats.
struct Canvas {
  double r[kSize * kSize] = {}, g[kSize * kSize] = {}, b[kSize * kSize] = {}, a[kSize * kSize] = {};

  // Paints `rgb` over everything where the shape is.
  void Paint(uint32_t rgb, const Shape& inside) {
    const double cr = ((rgb >> 16) & 0xFF) / 255.0, cg = ((rgb >> 8) & 0xFF) / 255.0, cb = (rgb & 0xFF) / 255.0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        int hits = 0;
        for (int sy = 0; sy < 4; sy++)
          for (int sx = 0; sx < 4; sx++) hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
        if (hits == 0) continue;
        double cov = hits / 16.0, keep = 1 - cov;
        int i = y * kSize + x;
        r[i] = cr * cov + r[i] * keep, g[i] = cg * cov + g[i] * keep, b[i] = cb * cov + b[i] * keep;
        a[i] = cov + a[i] * keep;
      }
  }

  Image ToImage() const {
    Image img;
    img.cx = img.cy = kSize;
    img.rgba.resize(kSize * kSize);
    for (int i = 0; i < kSize * kSize; i++) {
      if (a[i] <= 0) continue;
      auto channel = [&](double v) { return (uint32_t)std::lround(std::min(1.0, v / a[i]) * 255); };
      img.rgba[i] = ((uint32_t)std::lround(a[i] * 255) << 24) | (channel(r[i]) << 16) | (channel(g[i]) << 8) |
                    channel(b[i]);
    }
    return img;
  }
};

Shape Disc(double cx, double cy, double radius) {
  return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius; };
}

using Points = std::vector<std::pair<double, double>>;

// Squared distance from (x, y) to the segment from a to b.
double SegmentDistance2(double x, double y, std::pair<double, double> a, std::pair<double, double> b) {
  double dx = b.first - a.first, dy = b.second - a.second, len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? std::clamp(((x - a.first) * dx + (y - a.second) * dy) / len2, 0.0, 1.0) : 0.0;
  double px = a.first + t * dx - x, py = a.second + t * dy - y;
  return px * px + py * py;
}

// A stroke of the given half width along the segments of a polyline.
Shape StrokePath(Points pts, double halfWidth) {
  return [pts = std::move(pts), w2 = halfWidth * halfWidth](double x, double y) {
    for (size_t i = 0; i + 1 < pts.size(); i++)
      if (SegmentDistance2(x, y, pts[i], pts[i + 1]) <= w2) return true;
    return false;
  };
}

Shape Stroke(std::initializer_list<std::pair<double, double>> points, double halfWidth) {
  return StrokePath(Points(points), halfWidth);
}

// A convex polygon, its corners listed clockwise on screen (y downward).
Shape Polygon(std::vector<std::pair<double, double>> pts) {
  return [pts](double x, double y) {
    for (size_t i = 0; i < pts.size(); i++) {
      auto [ax, ay] = pts[i];
      auto [bx, by] = pts[(i + 1) % pts.size()];
      if ((bx - ax) * (y - ay) - (by - ay) * (x - ax) < 0) return false;
    }
    return true;
  };
}

Shape Box(double x0, double y0, double x1, double y1) {
  return [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

// Points along an arc of a circle, angles in degrees, 0 to the right, growing clockwise.
std::vector<std::pair<double, double>> Arc(double cx, double cy, double radius, double from, double to, int steps) {
  std::vector<std::pair<double, double>> pts;
  for (int i = 0; i <= steps; i++) {
    double t = (from + (to - from) * i / steps) * 3.14159265358979 / 180;
    pts.push_back({cx + radius * std::cos(t), cy + radius * std::sin(t)});
  }
  return pts;
}

Image WarningIcon() {
  Canvas c;
  c.Paint(0x000000, Polygon({{16, 1.5}, {31, 29.5}, {1, 29.5}}));
  c.Paint(0xFFFF00, Polygon({{16, 4.8}, {28.4, 28}, {3.6, 28}}));
  c.Paint(0x000000, Stroke({{16, 11.5}, {16, 20}}, 1.7));
  c.Paint(0x000000, Disc(16, 24.3, 1.9));
  return c.ToImage();
}

Image ErrorIcon() {
  Canvas c;
  c.Paint(0x800000, Disc(16, 16, 15.2));
  c.Paint(0xFF0000, Disc(16, 16, 13.8));
  c.Paint(0xFFFFFF, Stroke({{10.5, 10.5}, {21.5, 21.5}}, 2.2));
  c.Paint(0xFFFFFF, Stroke({{21.5, 10.5}, {10.5, 21.5}}, 2.2));
  return c.ToImage();
}

Image InformationIcon() {
  Canvas c;
  c.Paint(0x000080, Disc(16, 16, 15.2));
  c.Paint(0x0000FF, Disc(16, 16, 13.8));
  c.Paint(0xFFFFFF, Disc(16, 8.8, 2.2));
  c.Paint(0xFFFFFF, Box(14.2, 13, 17.9, 24));
  c.Paint(0xFFFFFF, Box(12.6, 13, 17.9, 15));
  c.Paint(0xFFFFFF, Box(12.6, 22.2, 19.6, 24.4));
  return c.ToImage();
}

Image QuestionIcon() {
  Canvas c;
  c.Paint(0x000080, Disc(16, 16, 15.2));
  c.Paint(0x0000FF, Disc(16, 16, 13.8));
  std::vector<std::pair<double, double>> path = Arc(16, 12.2, 4.6, 180, 405, 24);
  path.push_back({16, 17.5});
  path.push_back({16, 19.2});
  c.Paint(0xFFFFFF, StrokePath(path, 1.7));
  c.Paint(0xFFFFFF, Disc(16, 24, 1.9));
  return c.ToImage();
}

// A small window: grey frame, navy title bar, white client area.
Image ApplicationIcon() {
  Canvas c;
  c.Paint(0x000000, Box(2, 4, 30, 28));
  c.Paint(0xCCCCCC, Box(3, 5, 29, 27));
  c.Paint(0x000080, Box(5, 7, 27, 11));
  c.Paint(0xFFFFFF, Box(5, 12, 27, 25));
  c.Paint(0x808080, Box(7, 14, 22, 15.2));
  c.Paint(0x808080, Box(7, 17, 25, 18.2));
  c.Paint(0x808080, Box(7, 20, 18, 21.2));
  return c.ToImage();
}

// A sheet of paper with its top right corner folded and lines of text: a
// data file.
Image FileIcon() {
  Canvas c;
  c.Paint(0x000000, Polygon({{6, 2}, {20, 2}, {26, 8}, {26, 30}, {6, 30}}));
  c.Paint(0xFFFFFF, Polygon({{7, 3}, {19.4, 3}, {25, 8.6}, {25, 29}, {7, 29}}));
  c.Paint(0x000000, Box(19.4, 3, 20.4, 8.6));
  c.Paint(0x000000, Box(19.4, 7.6, 25, 8.6));
  c.Paint(0xC0C0C0, Polygon({{20.4, 3.6}, {24.4, 7.6}, {20.4, 7.6}}));
  for (double y : {12.0, 15.5, 19.0, 22.5})
    c.Paint(0x000080, Box(9.5, y, y == 22.5 ? 17.5 : 22.5, y + 1.3));
  return c.ToImage();
}

// A yellow folder with its tab at the top left.
Image FolderIcon() {
  Canvas c;
  c.Paint(0x000000, Polygon({{2, 6}, {12, 6}, {14.5, 9}, {2, 9}}));
  c.Paint(0x000000, Box(2, 9, 30, 27));
  c.Paint(0xE0C040, Polygon({{3, 7}, {11.5, 7}, {14, 10}, {3, 10}}));
  c.Paint(0xE0C040, Box(3, 10, 29, 26));
  c.Paint(0x000000, Box(3, 12, 29, 13));
  c.Paint(0xFFFF80, Box(3, 13, 29, 26));
  return c.ToImage();
}

// The arrow, its hot spot at the image's top left corner.
Image ArrowPointer() {
  Canvas c;
  std::vector<std::pair<double, double>> outline{{1, 1}, {1, 23}, {6.5, 18}, {10, 26}, {13.5, 24.5}, {10, 17},
                                                 {17, 17}, {1, 1}};
  c.Paint(0xFFFFFF, Polygon({{1, 1}, {17, 17}, {1, 23}}));
  c.Paint(0xFFFFFF, Polygon({{6.5, 18}, {10, 17}, {13.5, 24.5}, {10, 26}}));
  c.Paint(0xFFFFFF, Polygon({{1, 1}, {10, 17}, {6.5, 18}}));
  c.Paint(0x000000, StrokePath(outline, 0.7));
  return c.ToImage();
}

Image TextPointer() {
  Canvas c;
  c.Paint(0x000000, Box(15.2, 5, 16.8, 27));
  c.Paint(0x000000, Box(11, 4, 21, 5.6));
  c.Paint(0x000000, Box(11, 26.4, 21, 28));
  return c.ToImage();
}

Image WaitPointer() {
  Canvas c;
  c.Paint(0x000000, Box(7, 2, 25, 4.5));
  c.Paint(0x000000, Box(7, 27.5, 25, 30));
  c.Paint(0x000000, Polygon({{8.5, 4.5}, {23.5, 4.5}, {16, 16}}));
  c.Paint(0x000000, Polygon({{16, 16}, {23.5, 27.5}, {8.5, 27.5}}));
  c.Paint(0xFFFFFF, Polygon({{11, 6}, {21, 6}, {16, 13.6}}));
  c.Paint(0xFFFFFF, Polygon({{16, 20}, {21, 26}, {11, 26}}));
  return c.ToImage();
}

}  // namespace

// The image of system pointer iptr (SPTR_*), nullptr for an unknown one.
const Image* SystemPointerImage(LONG iptr) {
  static std::map<LONG, Image> images;
  auto it = images.find(iptr);
  if (it != images.end()) return &it->second;
  Image img;
  switch (iptr) {
    case SPTR_ARROW: img = ArrowPointer(); break;
    case SPTR_TEXT: img = TextPointer(); break;
    case SPTR_WAIT: img = WaitPointer(); break;
    case SPTR_APPICON:
    case SPTR_PROGRAM: img = ApplicationIcon(); break;
    case SPTR_FILE: img = FileIcon(); break;
    case SPTR_FOLDER: img = FolderIcon(); break;
    case SPTR_ICONINFORMATION: img = InformationIcon(); break;
    case SPTR_ICONQUESTION: img = QuestionIcon(); break;
    case SPTR_ICONERROR: img = ErrorIcon(); break;
    case SPTR_ICONWARNING: img = WarningIcon(); break;
    default: return nullptr;
  }
  return &images.emplace(iptr, std::move(img)).first->second;
}

}  // namespace vorn::gpi
