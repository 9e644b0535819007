// WinDrawText: alignment, word breaking and its character counts, mnemonics,
// half-tone, erasing, clipping; and the built-in glyph tables.
#include <cstring>

#include "gfx_fixture.h"
#include "platform/gpi/glyphs.h"

namespace {

using gpitest::Canvas;
constexpr uint32_t kWhite = 0xFFFFFF;

int Width(const char* s) { return vorn::gpi::TextWidth(8, s, (int)std::strlen(s)); }
int LineHeight() { return vorn::gpi::Metrics(8).height; }

struct AlignCase {
  const char* name;
  ULONG flags;
};

// The extent that DT_QUERYEXTENT reports is where the text is drawn, and it
// lies where the flags put it in the rectangle.
TEST(GfxText, AlignmentInTheRectangle) {
  const AlignCase cases[] = {
      {"left top", DT_LEFT | DT_TOP},         {"centre top", DT_CENTER | DT_TOP},
      {"right top", DT_RIGHT | DT_TOP},       {"left centre", DT_LEFT | DT_VCENTER},
      {"centre centre", DT_CENTER | DT_VCENTER}, {"right bottom", DT_RIGHT | DT_BOTTOM},
      {"left bottom, word break", DT_LEFT | DT_BOTTOM | DT_WORDBREAK},
  };
  // The box is 180 wide and 51 high, and both numbers are repeated in the expected positions
  // below; they must change together.
  const RECTL box{10, 10, 190, 61};
  const char* text = "Hello World";
  const int w = Width(text), h = LineHeight();
  for (const AlignCase& t : cases) {
    SCOPED_TRACE(t.name);
    RECTL r = box;
    Canvas q(200, 70);
    // WinDrawText writes the extent back into r, which is why each case starts from a fresh copy
    // of the box. The result is the number of characters handled, 11 here, for a query as for real
    // drawing.
    EXPECT_EQ(WinDrawText(q.hps, -1, text, &r, CLR_BLACK, CLR_WHITE, t.flags | DT_QUERYEXTENT), 11);
    EXPECT_EQ(q.Ink().xRight, 0);  // a query draws nothing
    EXPECT_EQ(r.xRight - r.xLeft, w);
    EXPECT_EQ(r.yTop - r.yBottom, h);
    LONG left = (t.flags & DT_RIGHT) ? box.xRight - w : (t.flags & DT_CENTER) ? box.xLeft + (180 - w) / 2 : box.xLeft;
    // Halves are rounded down. With a line height of 14, (51 - 14) / 2 = 18, so the text would
    // span y 28 to 42, leaving 18 rows below it and 19 above.
    LONG top = (t.flags & DT_BOTTOM) ? box.yBottom + h : (t.flags & DT_VCENTER) ? box.yBottom + (51 - h) / 2 + h : box.yTop;
    EXPECT_EQ(r.xLeft, left);
    EXPECT_EQ(r.yTop, top);

    Canvas c(200, 70);
    RECTL d = box;
    EXPECT_EQ(WinDrawText(c.hps, -1, text, &d, CLR_BLACK, CLR_WHITE, t.flags), 11);
    RECTL ink = c.Ink();
    // The extent is made of character widths and line height, while ink is only the painted
    // pixels, so the two may differ by a few pixels. The limits allow for the space round the
    // glyphs but still catch text put in the wrong place.
    EXPECT_GE(ink.xLeft, r.xLeft);
    EXPECT_LE(ink.xLeft, r.xLeft + 2);
    EXPECT_LE(ink.xRight, r.xRight + 1);
    EXPECT_GE(ink.xRight, r.xRight - 3);
    EXPECT_GE(ink.yBottom, r.yBottom);
    EXPECT_LE(ink.yTop, r.yTop);
    EXPECT_GE(ink.yTop, r.yTop - 4);
  }
}

struct BreakCase {
  const char* name;
  const char* text;
  const char* widthOf;  // the rectangle is exactly as wide as this text (nullptr: 1000)
  int heightInLines;    // 0: three pixels, less than one line
  ULONG flags;
  int lines;
  // Characters used up by the lines that were laid out, including the blanks and line ends
  // swallowed at a break.
  LONG count;
};

TEST(GfxText, WordBreakLinesAndCounts) {
  // In the first three cases a full line takes "xxxx xxxx " with its blank, 10 characters, so two
  // lines give 20 and the third adds the last 4 for 24. The line feed case is 4 + 1 + 9 = 14.
  // Without word break the line feed is still counted, 9 + 1 = 10, but nothing after it.
  const BreakCase cases[] = {
      {"all lines fit", "xxxx xxxx xxxx xxxx xxxx", "xxxx xxxx", 10, DT_WORDBREAK, 3, 24},
      {"two of three lines fit", "xxxx xxxx xxxx xxxx xxxx", "xxxx xxxx", 2, DT_WORDBREAK, 2, 20},
      {"lower than one line", "xxxx xxxx xxxx xxxx xxxx", "xxxx xxxx", 0, DT_WORDBREAK, 1, 10},
      {"blanks at the break are skipped", "xxxx    xxxx", "xxxx x", 5, DT_WORDBREAK, 2, 12},
      {"line feed", "xxxx\nxxxx xxxx", nullptr, 5, DT_WORDBREAK, 2, 14},
      {"CR LF is one break", "ab\r\ncd", nullptr, 5, DT_WORDBREAK, 2, 6},
      {"a word wider than the line", "xxxxxxxxxxxx", "xxxx", 5, DT_WORDBREAK, 3, 12},
      {"no word break: first line only", "xxxx xxxx\nyyy", nullptr, 5, 0, 1, 10},
      {"empty text", "", nullptr, 5, DT_WORDBREAK, 1, 0},
      {"mnemonics count as written", "~Next x~x", "Next", 5, DT_WORDBREAK | DT_MNEMONIC, 2, 9},
  };
  for (const BreakCase& t : cases) {
    SCOPED_TRACE(t.name);
    Canvas c(1100, 200);
    int w = t.widthOf ? Width(t.widthOf) : 1000;
    int h = t.heightInLines ? t.heightInLines * LineHeight() : 3;
    // The top stays at 190 and the rectangle grows downwards, so a smaller height cuts off the
    // last lines and not the first.
    RECTL r{5, 190 - h, 5 + w, 190};
    LONG n = WinDrawText(c.hps, -1, t.text, &r, CLR_BLACK, CLR_WHITE, t.flags | DT_QUERYEXTENT);
    EXPECT_EQ(n, t.count);
    // The height is that of the lines laid out, not of the rectangle. In the three pixel case it
    // is a whole line, taller than the space given.
    EXPECT_EQ(r.yTop - r.yBottom, t.lines * LineHeight());
    EXPECT_LE(r.xRight - r.xLeft, w);
    RECTL d{5, 190 - h, 5 + w, 190};
    EXPECT_EQ(WinDrawText(c.hps, -1, t.text, &d, CLR_BLACK, CLR_WHITE, t.flags), t.count);
  }
}

// A counted text stops at its count, whatever follows.
TEST(GfxText, CountedText) {
  Canvas c(200, 40);
  RECTL r{0, 0, 200, 40};
  // A count of -1 means that the text ends at its null character; from 0 up the count itself is
  // the limit, so 0 draws nothing even though text is there.
  EXPECT_EQ(WinDrawText(c.hps, 3, "abcdef", &r, CLR_BLACK, 0, DT_QUERYEXTENT), 3);
  EXPECT_EQ(r.xRight - r.xLeft, Width("abc"));
  RECTL s{0, 0, 200, 40};
  EXPECT_EQ(WinDrawText(c.hps, 0, "abc", &s, CLR_BLACK, 0, 0), 0);
  EXPECT_EQ(c.Ink().xRight, 0);
  // Without a presentation space or a rectangle the call answers 0, the same as for no text.
  EXPECT_EQ(WinDrawText(0, -1, "abc", &s, CLR_BLACK, 0, 0), 0);
  EXPECT_EQ(WinDrawText(c.hps, -1, "abc", nullptr, CLR_BLACK, 0, 0), 0);
}

// "~Next" draws "Next" with only its N underlined, on a row below the baseline.
TEST(GfxText, MnemonicUnderlinesOneCharacter) {
  Canvas plain(100, 30), marked(100, 30);
  RECTL a{4, 4, 100, 26}, b = a;
  WinDrawText(plain.hps, -1, "Next", &a, CLR_BLACK, CLR_WHITE, DT_MNEMONIC);
  EXPECT_EQ(WinDrawText(marked.hps, -1, "~Next", &b, CLR_BLACK, CLR_WHITE, DT_MNEMONIC), 5);
  int baseline = 26 - vorn::gpi::Metrics(8).ascent;
  int nWidth = Width("N");
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 100; x++) {
      bool underline = y == baseline - 2 && x >= 4 && x < 4 + nWidth;
      if (underline)
        ASSERT_EQ(marked.At(x, y), 0x000000u) << x << "," << y;
      else
        ASSERT_EQ(marked.At(x, y), plain.At(x, y)) << x << "," << y;
    }
  // "~~" is a tilde; without DT_MNEMONIC a tilde is an ordinary character.
  RECTL q{0, 0, 100, 30};
  WinDrawText(plain.hps, -1, "a~~b", &q, CLR_BLACK, 0, DT_MNEMONIC | DT_QUERYEXTENT);
  EXPECT_EQ(q.xRight - q.xLeft, Width("a~b"));
  RECTL u{0, 0, 100, 30};
  WinDrawText(plain.hps, -1, "~Next", &u, CLR_BLACK, 0, DT_QUERYEXTENT);
  EXPECT_EQ(u.xRight - u.xLeft, Width("~Next"));
}

TEST(GfxText, HalftoneEraseDefaultColoursAndClipping) {
  auto darkest = [](const Canvas& c) {
    uint32_t best = 0xFF;
    for (uint32_t p : c.surface.px) best = std::min(best, p & 0xFF);
    return best;
  };
  Canvas normal(120, 30), grey(120, 30);
  RECTL r{0, 0, 120, 30}, g = r;
  WinDrawText(normal.hps, -1, "Disabled", &r, CLR_DEFAULT, CLR_WHITE, DT_ERASERECT);
  WinDrawText(grey.hps, -1, "Disabled", &g, CLR_DEFAULT, CLR_WHITE, DT_ERASERECT | DT_HALFTONE);
  EXPECT_EQ(darkest(normal), 0u);  // CLR_DEFAULT text is black
  EXPECT_GE(darkest(grey), 0x60u);
  EXPECT_LE(darkest(grey), 0xA0u);
  EXPECT_EQ(normal.At(119, 0), kWhite);  // erased to the background first
  EXPECT_EQ(normal.CountColour(gpitest::kPaper), 0);

  Canvas clip(200, 40);
  RECTL narrow{10, 5, 30, 35};
  WinDrawText(clip.hps, -1, "WWWWWWWWWW", &narrow, CLR_BLACK, 0, DT_LEFT | DT_VCENTER);
  RECTL ink = clip.Ink();
  EXPECT_GE(ink.xLeft, 10);
  EXPECT_EQ(ink.xRight, 30);
}

// The built-in tables: each made for its own pixel size; every printable
// character of code page 850 has a width, control characters none, the tab
// four spaces; a size without a table measures as the nearest one.
TEST(GfxText, BuiltInGlyphTables) {
  for (int i = 0; i < vorn::gpi::glyphs::kFaceCount; i++) {
    const vorn::gpi::glyphs::Face& f = vorn::gpi::glyphs::kFaces[i];
    SCOPED_TRACE(f.points);
    EXPECT_EQ(f.pixels, vorn::gpi::PixelSize(f.points));
    if (i > 0) {
      EXPECT_GT(f.pixels, vorn::gpi::glyphs::kFaces[i - 1].pixels);
    }
    EXPECT_EQ(f.height, vorn::gpi::Metrics(f.points).height);
    for (int c = 0; c < 256; c++) {
      SCOPED_TRACE(c);
      char ch = (char)c;
      int width = vorn::gpi::TextWidth(f.points, &ch, 1);
      if (c == '\t')
        EXPECT_EQ(width, 4 * vorn::gpi::TextWidth(f.points, " ", 1));
      else if (c < 0x20 || c == 0x7F)
        EXPECT_EQ(width, 0);
      else
        EXPECT_GT(width, 0);
      EXPECT_LE(f.glyphs[c].left + f.glyphs[c].width, f.pixels * 2);
    }
  }
  ASSERT_GE(vorn::gpi::glyphs::kFaceCount, 3);
  const char* text = "Helv sample Ag";
  int n = (int)std::strlen(text);
  EXPECT_EQ(vorn::gpi::TextWidth(9, text, n), vorn::gpi::TextWidth(10, text, n));  // 14 pixels: 15 is nearer than 12
  EXPECT_EQ(vorn::gpi::TextWidth(100, text, n), vorn::gpi::TextWidth(12, text, n));
  EXPECT_EQ(vorn::gpi::TextWidth(1, text, n), vorn::gpi::TextWidth(8, text, n));
  EXPECT_LT(vorn::gpi::TextWidth(8, text, n), vorn::gpi::TextWidth(12, text, n));
}

}  // namespace
