// The built-in glyph tables, generated at build time by fontgen/ from DejaVu
// Sans standing in for "Helv": one face per pixel size, each with the 256
// characters of code page 850. A glyph's coverage is `rows` rows of `width`
// bytes (0 = none, 255 = full), top row first; `top` is its first row's
// height above the baseline and `left` its offset from the pen.
#pragma once

#include <cstdint>

namespace vorn::gpi::glyphs {

struct Glyph {
  uint32_t offset;  // into the face's coverage
  int16_t left, top;
  uint8_t width, rows, advance;
};

struct Face {
  int points, pixels;  // the point size it was made for, and its pixel size
  int ascent, descent, height, averageWidth;
  const Glyph* glyphs;  // 256 of them
  const uint8_t* coverage;
};

// Ordered by pixel size, smallest first.
extern const Face kFaces[];
extern const int kFaceCount;

}  // namespace vorn::gpi::glyphs
