// PNG files to surfaces with libpng, for the tests that compare screenshots;
// the installer program itself only writes PNG files (png.cpp). A PNG's first
// row is the surface's top. libpng reports errors by longjmp; the functions
// below hold no C++ object that would need destroying between setjmp and the
// jump.
#include <png.h>

#include <cstdio>

#include "platform/gpi/gfx.h"

namespace vorn::gpi {

namespace {
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}
}  // namespace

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

}  // namespace vorn::gpi
