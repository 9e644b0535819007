// Screenshots: surfaces to and from PNG files with libpng. A surface's row 0
// is its bottom and a PNG's first row is its top, so rows are flipped both
// ways. libpng reports errors by longjmp; the functions below hold no C++
// object that would need destroying between setjmp and the jump.
#include <png.h>

#include <cstdio>

#include "platform/gpi/gfx.h"

namespace vorn::gfx {

namespace {
// libpng's errors end in a jump back to the caller, without a message on
// standard error; warnings are dropped.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}
}  // namespace

bool WritePng(const Surface& s, const std::string& hostPath) {
  if (s.cx <= 0 || s.cy <= 0 || s.px.size() < (size_t)s.cx * s.cy) return false;
  std::vector<png_byte> row((size_t)s.cx * 3);
  FILE* file = std::fopen(hostPath.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    std::remove(hostPath.c_str());
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, (png_uint_32)s.cx, (png_uint_32)s.cy, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = s.cy - 1; y >= 0; y--) {
    const uint32_t* src = s.Row(y);
    for (int x = 0; x < s.cx; x++) {
      row[(size_t)x * 3] = (png_byte)(src[x] >> 16);
      row[(size_t)x * 3 + 1] = (png_byte)(src[x] >> 8);
      row[(size_t)x * 3 + 2] = (png_byte)src[x];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

namespace {

// Reads the whole image as 8-bit RGBA rows into `pixels` (sized by the caller
// after the header is known); false on any libpng error.
bool ReadRows(png_structp png, png_infop info, FILE* file, std::vector<png_byte>& pixels, png_uint_32& w,
              png_uint_32& h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  w = png_get_image_width(png, info);
  h = png_get_image_height(png, info);
  if (w == 0 || h == 0 || w > 16384 || h > 16384) return false;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != (size_t)w * 4) return false;
  pixels.resize((size_t)w * h * 4);
  for (int pass = 0; pass < passes; pass++)
    for (png_uint_32 y = 0; y < h; y++) png_read_row(png, pixels.data() + (size_t)y * w * 4, nullptr);
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool ReadPng(const std::string& hostPath, Surface& out) {
  FILE* file = std::fopen(hostPath.c_str(), "rb");
  if (!file) return false;
  png_byte signature[8];
  if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    std::fclose(file);
    return false;
  }
  std::rewind(file);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> pixels;
  png_uint_32 w = 0, h = 0;
  bool ok = png && info && ReadRows(png, info, file, pixels, w, h);
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  std::fclose(file);
  if (!ok) return false;
  out.Resize((int)w, (int)h);
  for (png_uint_32 y = 0; y < h; y++) {
    const png_byte* src = pixels.data() + (size_t)y * w * 4;
    uint32_t* dst = out.Row((int)(h - 1 - y));
    for (png_uint_32 x = 0; x < w; x++)
      dst[x] = ((uint32_t)src[x * 4] << 16) | ((uint32_t)src[x * 4 + 1] << 8) | src[x * 4 + 2];
  }
  return true;
}

}  // namespace vorn::gfx
