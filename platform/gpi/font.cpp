// Text: the sans-serif face that stands in for "Helv", rendered by FreeType with
// hinting and grey-scale anti-aliasing, blended onto the surface. Glyphs are
// cached per pixel size for each of the 256 code page 850 characters. Without
// a readable face nothing is drawn, but text is still measured, with fixed
// metrics derived from the pixel size, so layouts stay deterministic.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>

#include "platform/gpi/gfx.h"
#include "platform/dos/paths.h"

namespace vorn::gfx {

namespace {

// Control characters have no glyph and no width, except the tab, which is as
// wide as four spaces (there are no tab stops).
inline bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

struct Glyph {
  bool loaded = false;
  int left = 0, top = 0, width = 0, rows = 0, advance = 0;
  std::vector<uint8_t> coverage;  // rows top first, `width` bytes a row
};

struct SizedFont {
  int pixels = 0;
  FontMetrics metrics{};
  std::array<Glyph, 256> glyphs;
};

struct FontState {
  bool initialised = false;
  std::string overridePath;  // from UseFontFile
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int facePixels = 0;  // the size the face is currently set to
  std::map<int, std::unique_ptr<SizedFont>> sizes;
};

FontState& State() {
  static FontState state;
  return state;
}

// The fontconfig match for "sans-serif"; empty when fontconfig finds nothing.
std::string MatchSansSerif() {
  std::string path;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return path;
  FcPattern* pattern = FcNameParse((const FcChar8*)"sans-serif");
  if (pattern) {
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) path = (const char*)file;
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return path;
}

bool OpenFace(FontState& st, const std::string& path) {
  if (path.empty()) return false;
  if (FT_New_Face(st.library, path.c_str(), 0, &st.face) != 0) {
    st.face = nullptr;
    return false;
  }
  if (!FT_IS_SCALABLE(st.face)) {
    FT_Done_Face(st.face);
    st.face = nullptr;
    return false;
  }
  return true;
}

void Initialise(FontState& st) {
  if (st.initialised) return;
  st.initialised = true;
  if (FT_Init_FreeType(&st.library) != 0) {
    st.library = nullptr;
    return;
  }
  if (!st.overridePath.empty()) {
    OpenFace(st, st.overridePath);
    return;
  }
  if (!OpenFace(st, MatchSansSerif())) OpenFace(st, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}

void ReleaseFaces(FontState& st) {
  st.sizes.clear();
  if (st.face) FT_Done_Face(st.face);
  if (st.library) FT_Done_FreeType(st.library);
  st.face = nullptr;
  st.library = nullptr;
  st.facePixels = 0;
  st.initialised = false;
}

bool SetPixels(FontState& st, int pixels) {
  if (!st.face) return false;
  if (st.facePixels == pixels) return true;
  if (FT_Set_Pixel_Sizes(st.face, 0, (FT_UInt)pixels) != 0) return false;
  st.facePixels = pixels;
  return true;
}

// Fixed metrics for text without a face: a glyph cell of 5/8 of the size.
int FallbackAdvance(int pixels) { return std::max(1, (pixels * 5 + 4) / 8); }

void LoadGlyph(FontState& st, SizedFont& f, unsigned char c) {
  Glyph& g = f.glyphs[c];
  g.loaded = true;
  if (c == '\t') {
    g.advance = 4 * (f.glyphs[' '].loaded ? f.glyphs[' '].advance : FallbackAdvance(f.pixels));
    return;
  }
  if (IsControl(c)) return;
  if (!SetPixels(st, f.pixels)) {
    g.advance = FallbackAdvance(f.pixels);
    return;
  }
  FT_ULong code = paths::Cp850CodePoint(c);
  if (FT_Load_Char(st.face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
    g.advance = FallbackAdvance(f.pixels);
    return;
  }
  FT_GlyphSlot slot = st.face->glyph;
  g.advance = (int)((slot->advance.x + 32) >> 6);
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = (int)bm.width;
  g.rows = (int)bm.rows;
  g.coverage.resize((size_t)g.width * g.rows);
  for (int r = 0; r < g.rows; r++)
    std::memcpy(g.coverage.data() + (size_t)r * g.width, bm.buffer + (ptrdiff_t)r * bm.pitch, (size_t)g.width);
}

SizedFont& Sized(int points) {
  FontState& st = State();
  Initialise(st);
  int pixels = PixelSize(points);
  auto& slot = st.sizes[pixels];
  if (slot) return *slot;
  slot = std::make_unique<SizedFont>();
  SizedFont& f = *slot;
  f.pixels = pixels;
  if (SetPixels(st, pixels)) {
    const FT_Size_Metrics& m = st.face->size->metrics;
    f.metrics.ascent = (int)((m.ascender + 63) >> 6);
    f.metrics.descent = (int)((-m.descender + 63) >> 6);
    f.metrics.ascent = std::max(1, f.metrics.ascent);
    f.metrics.descent = std::max(0, f.metrics.descent);
    f.metrics.height = std::max((int)((m.height + 32) >> 6), f.metrics.ascent + f.metrics.descent);
  } else {
    f.metrics.ascent = (pixels * 15 + 15) / 16;
    f.metrics.descent = (pixels + 3) / 4;
    f.metrics.height = f.metrics.ascent + f.metrics.descent;
  }
  int sum = 0;
  for (unsigned char c = 'a'; c <= 'z'; c++) {
    if (!f.glyphs[c].loaded) LoadGlyph(st, f, c);
    sum += f.glyphs[c].advance;
  }
  f.metrics.averageWidth = (sum + 13) / 26;
  return f;
}

inline const Glyph& GlyphOf(SizedFont& f, unsigned char c) {
  if (!f.glyphs[c].loaded) {
    if (c == '\t' && !f.glyphs[' '].loaded) LoadGlyph(State(), f, ' ');
    LoadGlyph(State(), f, c);
  }
  return f.glyphs[c];
}

void BlendGlyph(Surface& s, const Glyph& g, int penX, int baseY, uint32_t rgb, const RECTL& c, bool halftone) {
  int x0 = penX + g.left;
  int yTop = baseY + g.top - 1;  // surface row of the bitmap's first row
  for (int r = 0; r < g.rows; r++) {
    int y = yTop - r;
    if (y < c.yBottom || y >= c.yTop) continue;
    const uint8_t* cov = g.coverage.data() + (size_t)r * g.width;
    uint32_t* row = s.Row(y);
    int from = std::max(0, (int)c.xLeft - x0), to = std::min(g.width, (int)c.xRight - x0);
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

void UseFontFile(const std::string& hostPath) {
  FontState& st = State();
  ReleaseFaces(st);
  st.overridePath = hostPath;
}

FontMetrics Metrics(int points) { return Sized(points).metrics; }

int TextWidth(int points, const char* cp850, int len) {
  if (!cp850 || len <= 0) return 0;
  SizedFont& f = Sized(points);
  int w = 0;
  for (int i = 0; i < len; i++) w += GlyphOf(f, (unsigned char)cp850[i]).advance;
  return w;
}

int DrawTextAt(Surface& s, int points, int x, int y, const char* cp850, int len, uint32_t rgb, const RECTL& clip,
               bool halftone) {
  if (!cp850 || len <= 0) return x;
  SizedFont& f = Sized(points);
  RECTL c = Intersect(clip, RECTL{0, 0, s.cx, s.cy});
  bool visible = !base::IsEmpty(c) && State().face;
  int pen = x;
  for (int i = 0; i < len; i++) {
    const Glyph& g = GlyphOf(f, (unsigned char)cp850[i]);
    if (visible && g.rows > 0 && pen + g.left < c.xRight && pen + g.left + g.width > c.xLeft)
      BlendGlyph(s, g, pen, y, rgb & 0xFFFFFF, c, halftone);
    pen += g.advance;
  }
  return pen;
}

}  // namespace vorn::gfx
