// GPI calls on a free-standing surface: boxes and lines checked pixel by
// pixel, clipping, the current position, colours and stale handles.
#include "gfx_fixture.h"

namespace {

using gpitest::Canvas;
using gpitest::kPaper;

struct BoxCase {
  const char* name;
  POINTL from, to;
  RECTL expected;  // the pixels that must be filled, exclusive at right and top
};

// Both corners are inclusive, whichever order they come in.
TEST(GfxGpi, BoxFillsBothCornersInAnyOrder) {
  const BoxCase cases[] = {
      {"lower left to upper right", {3, 4}, {10, 8}, {3, 4, 11, 9}},
      {"upper right to lower left", {10, 8}, {3, 4}, {3, 4, 11, 9}},
      {"upper left to lower right", {3, 8}, {10, 4}, {3, 4, 11, 9}},
      {"a single pixel", {5, 5}, {5, 5}, {5, 5, 6, 6}},
      {"a one-pixel row", {2, 7}, {12, 7}, {2, 7, 13, 8}},
  };
  for (const BoxCase& t : cases) {
    SCOPED_TRACE(t.name);
    Canvas c(20, 16);
    GpiSetColor(c.hps, CLR_GREEN);
    POINTL from = t.from, to = t.to;
    GpiSetCurrentPosition(c.hps, &from);
    EXPECT_EQ(GpiBox(c.hps, DRO_FILL, &to, 0, 0), GPI_OK);
    EXPECT_TRUE(gpitest::SameRect(c.Ink(), t.expected));
    EXPECT_EQ(c.CountColour(0x00FF00), (t.expected.xRight - t.expected.xLeft) * (t.expected.yTop - t.expected.yBottom));
    POINTL now{};
    GpiQueryCurrentPosition(c.hps, &now);
    EXPECT_EQ(now.x, t.from.x);  // a box leaves the current position alone
    EXPECT_EQ(now.y, t.from.y);
  }
}

TEST(GfxGpi, BoxOutlineDrawsOnlyTheFrame) {
  Canvas c(20, 16);
  POINTL from{2, 3}, to{9, 12};
  GpiSetColor(c.hps, CLR_RED);
  GpiSetCurrentPosition(c.hps, &from);
  GpiBox(c.hps, DRO_OUTLINE, &to, 0, 0);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 20; x++) {
      bool inBox = x >= 2 && x <= 9 && y >= 3 && y <= 12;
      bool onEdge = inBox && (x == 2 || x == 9 || y == 3 || y == 12);
      ASSERT_EQ(c.At(x, y), onEdge ? 0xFF0000u : kPaper) << x << "," << y;
    }
}

// The window sits at (orgX, orgY) of the surface; drawing stays inside the
// clip rectangle, which is in surface coordinates.
TEST(GfxGpi, BoxIsOffsetByTheOriginAndClipped) {
  Canvas c(40, 30, 10, 5, RECTL{12, 8, 20, 14});
  POINTL from{-100, -100}, to{100, 100};
  GpiSetColor(c.hps, CLR_BLUE);
  GpiSetCurrentPosition(c.hps, &from);
  GpiBox(c.hps, DRO_FILL, &to, 0, 0);
  EXPECT_TRUE(gpitest::SameRect(c.Ink(), RECTL{12, 8, 20, 14}));

  Canvas d(40, 30, 10, 5);
  GpiSetColor(d.hps, CLR_BLUE);
  POINTL p{0, 0}, q{2, 1};
  GpiSetCurrentPosition(d.hps, &p);
  GpiBox(d.hps, DRO_FILL, &q, 0, 0);
  EXPECT_TRUE(gpitest::SameRect(d.Ink(), RECTL{10, 5, 13, 7}));
}

TEST(GfxGpi, RoundedBoxCutsItsCorners) {
  Canvas c(30, 30);
  POINTL from{0, 0}, to{19, 19};
  GpiSetColor(c.hps, CLR_BLACK);
  GpiSetCurrentPosition(c.hps, &from);
  GpiBox(c.hps, DRO_FILL, &to, 10, 10);
  EXPECT_EQ(c.At(0, 0), kPaper);
  EXPECT_EQ(c.At(19, 19), kPaper);
  EXPECT_EQ(c.At(10, 0), 0u);
  EXPECT_EQ(c.At(0, 10), 0u);
  EXPECT_EQ(c.At(10, 10), 0u);
}

struct LineCase {
  const char* name;
  POINTL from, to;
};

// Both ends are drawn, the pixels form one connected run, and the end point
// becomes the current position.
TEST(GfxGpi, LineDrawsBothEndsAndMovesTheCurrentPosition) {
  const LineCase cases[] = {
      {"horizontal", {2, 5}, {17, 5}},   {"horizontal backwards", {17, 5}, {2, 5}},
      {"vertical", {4, 1}, {4, 13}},     {"diagonal", {1, 1}, {13, 13}},
      {"shallow", {0, 2}, {19, 9}},      {"steep backwards", {15, 14}, {11, 0}},
      {"a single point", {7, 7}, {7, 7}},
  };
  for (const LineCase& t : cases) {
    SCOPED_TRACE(t.name);
    Canvas c(20, 15);
    POINTL from = t.from, to = t.to;
    GpiSetColor(c.hps, CLR_DARKGRAY);
    GpiSetCurrentPosition(c.hps, &from);
    EXPECT_EQ(GpiLine(c.hps, &to), GPI_OK);
    EXPECT_EQ(c.At(t.from.x, t.from.y), 0x808080u);
    EXPECT_EQ(c.At(t.to.x, t.to.y), 0x808080u);
    int expected = std::max(std::abs(t.to.x - t.from.x), std::abs(t.to.y - t.from.y)) + 1;
    EXPECT_EQ(c.CountColour(0x808080), expected);
    POINTL now{};
    EXPECT_TRUE(GpiQueryCurrentPosition(c.hps, &now));
    EXPECT_EQ(now.x, t.to.x);
    EXPECT_EQ(now.y, t.to.y);
  }
}

TEST(GfxGpi, LineIsClipped) {
  Canvas c(20, 10, 0, 0, RECTL{5, 0, 10, 10});
  POINTL from{-50, 4}, to{60, 4};
  GpiSetCurrentPosition(c.hps, &from);
  GpiLine(c.hps, &to);
  EXPECT_EQ(c.CountColour(0x000000), 5);
  EXPECT_EQ(c.Ink().xLeft, 5);
  EXPECT_EQ(c.Ink().xRight, 10);
}

struct ColourCase {
  LONG index;
  uint32_t rgb;
};

TEST(GfxGpi, ColourTable) {
  const ColourCase cases[] = {
      {CLR_WHITE, 0xFFFFFF},          {CLR_BLACK, 0x000000},
      {CLR_DEFAULT, 0x000000},        {CLR_GREEN, 0x00FF00},
      {CLR_DARKGRAY, 0x808080},       {CLR_PALEGRAY, 0xCCCCCC},
      {CLR_BLUE, 0x0000FF},           {CLR_DARKBLUE, 0x000080},
      {CLR_BROWN, 0x808000},          {SYSCLR_DIALOGBACKGROUND, 0xCCCCCC},
      {SYSCLR_WINDOW, 0xFFFFFF},      {SYSCLR_WINDOWTEXT, 0x000000},
      {SYSCLR_BUTTONLIGHT, 0xFFFFFF}, {SYSCLR_BUTTONDARK, 0x808080},
      {0x10, 0x000010},               {0x123456, 0x123456},
      {-9999, 0x000000},
  };
  for (const ColourCase& t : cases) EXPECT_EQ(vorn::gpi::Rgb(t.index), t.rgb) << "colour " << t.index;
  // The title bar is a dark colour with light text on it, and the active title
  // text background matches the title bar.
  EXPECT_EQ(vorn::gpi::Rgb(SYSCLR_ACTIVETITLETEXTBGND), vorn::gpi::Rgb(SYSCLR_ACTIVETITLE));
  EXPECT_NE(vorn::gpi::Rgb(SYSCLR_HILITEBACKGROUND), vorn::gpi::Rgb(SYSCLR_HILITEFOREGROUND));
  EXPECT_NE(vorn::gpi::Rgb(SYSCLR_BACKGROUND), vorn::gpi::Rgb(SYSCLR_DIALOGBACKGROUND));
}

TEST(GfxGpi, ColourCallsAndStaleHandles) {
  HPS stale;
  {
    Canvas c(4, 4);
    EXPECT_EQ(GpiQueryColor(c.hps), CLR_DEFAULT);
    EXPECT_TRUE(GpiSetColor(c.hps, CLR_RED));
    EXPECT_EQ(GpiQueryColor(c.hps), CLR_RED);
    stale = c.hps;
  }
  Canvas reused(4, 4);  // likely the same slot, a new generation
  EXPECT_NE(reused.hps, stale);
  POINTL p{1, 1};
  EXPECT_EQ(vorn::gpi::FromHPS(stale), nullptr);
  EXPECT_FALSE(GpiSetColor(stale, CLR_RED));
  EXPECT_EQ(GpiQueryColor(stale), CLR_ERROR);
  EXPECT_FALSE(GpiSetCurrentPosition(stale, &p));
  EXPECT_EQ(GpiLine(stale, &p), GPI_ERROR);
  EXPECT_EQ(GpiBox(stale, DRO_FILL, &p, 0, 0), GPI_ERROR);
  EXPECT_EQ(GpiCharStringAt(stale, &p, 1, "x"), GPI_ERROR);
  EXPECT_EQ(GpiBox(reused.hps, 99, &p, 0, 0), GPI_ERROR);
  EXPECT_EQ(GpiLine(reused.hps, nullptr), GPI_ERROR);
  EXPECT_EQ(GpiQueryColor(0), CLR_ERROR);
  EXPECT_EQ(reused.Ink().xRight, 0);  // nothing was drawn
}

TEST(GfxGpi, CharStringAtDrawsAboveTheBaselineAndAdvances) {
  Canvas c(100, 30);
  POINTL at{5, 10};
  GpiSetColor(c.hps, CLR_BLACK);
  EXPECT_EQ(GpiCharStringAt(c.hps, &at, 4, "HHHH"), GPI_OK);
  RECTL ink = c.Ink();
  FONTMETRICS fm{};
  EXPECT_TRUE(GpiQueryFontMetrics(c.hps, sizeof fm, &fm));
  EXPECT_EQ(ink.yBottom, 10);  // 'H' stands on the baseline row
  EXPECT_LE(ink.yTop, 10 + fm.lMaxAscender);
  EXPECT_GE(ink.xLeft, 5);
  POINTL now{};
  GpiQueryCurrentPosition(c.hps, &now);
  EXPECT_EQ(now.x, 5 + vorn::gpi::TextWidth(8, "HHHH", 4));
  EXPECT_EQ(now.y, 10);
  EXPECT_LE(ink.xRight, now.x);
}

// "8.Helv" is 12 pixels; a line fits a control 8 dialog units (16 pixels) high.
TEST(GfxGpi, FontMetricsOfEightPoints) {
  Canvas c(4, 4);
  FONTMETRICS fm{};
  ASSERT_TRUE(GpiQueryFontMetrics(c.hps, sizeof fm, &fm));
  EXPECT_EQ(vorn::gpi::PixelSize(8), 12);
  EXPECT_GE(fm.lMaxBaselineExt, fm.lMaxAscender + fm.lMaxDescender);
  EXPECT_LE(fm.lMaxBaselineExt, 16);
  EXPECT_GT(fm.lAveCharWidth, 3);
  EXPECT_LT(fm.lAveCharWidth, 10);
  FONTMETRICS part{-1, -1, -1, -1};
  ASSERT_TRUE(GpiQueryFontMetrics(c.hps, sizeof(LONG), &part));
  EXPECT_EQ(part.lMaxAscender, fm.lMaxAscender);
  EXPECT_EQ(part.lMaxDescender, -1);  // only the bytes asked for are written
}

}  // namespace

namespace {

// Coordinates at the ends of the LONG range neither overflow nor hang: the
// shapes are clipped to what the surface shows.
TEST(GfxGpi, ExtremeCoordinatesAreClipped) {
  const LONG lo = INT32_MIN, hi = INT32_MAX;
  Canvas c(16, 8, 3, 2);
  POINTL a{lo, lo}, b{hi, hi};
  GpiSetColor(c.hps, CLR_RED);
  GpiSetCurrentPosition(c.hps, &a);
  EXPECT_EQ(GpiBox(c.hps, DRO_FILL, &b, hi, hi), GPI_OK);
  EXPECT_EQ(GpiBox(c.hps, DRO_OUTLINE, &b, 0, 0), GPI_OK);
  EXPECT_EQ(GpiLine(c.hps, &b), GPI_OK);
  POINTL far{hi, 3};
  EXPECT_EQ(GpiCharStringAt(c.hps, &far, 3, "abc"), GPI_OK);
  RECTL r{lo, lo, hi, hi};
  EXPECT_TRUE(WinDrawBorder(c.hps, &r, hi, hi, CLR_RED, CLR_BLUE, DB_DEPRESSED | DB_INTERIOR));
  EXPECT_TRUE(WinFillRect(c.hps, &r, CLR_RED));
  EXPECT_GT(WinDrawText(c.hps, -1, "wide open", &r, CLR_BLACK, 0, DT_CENTER | DT_VCENTER | DT_WORDBREAK), 0);
  EXPECT_TRUE(WinDrawPointer(c.hps, lo, hi, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE), DP_NORMAL));
  EXPECT_EQ(c.CountColour(gpitest::kPaper), 0);
}

}  // namespace
