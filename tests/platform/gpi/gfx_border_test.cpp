// WinDrawBorder and WinFillRect on a free-standing surface. Their rectangles
// include the left and bottom edges and exclude the right and top edges.
#include "gfx_fixture.h"

namespace {

using gpitest::Canvas;
using gpitest::kPaper;

constexpr uint32_t kDark = 0x808080, kLight = 0xFFFFFF, kRed = 0xFF0000;

struct BorderCase {
  const char* name;
  ULONG flags;
  uint32_t top, left, bottom, right, inside;
};

// A 20 x 12 rectangle at (2, 3) with edges 3 wide and 2 high, dark fore and
// white back; each edge is probed in its middle.
TEST(GfxBorder, EdgeColoursForEachStyle) {
  const BorderCase cases[] = {
      {"standard", DB_STANDARD, kDark, kDark, kDark, kDark, kPaper},
      {"depressed", DB_DEPRESSED, kDark, kDark, kLight, kLight, kPaper},
      {"raised", DB_RAISED, kLight, kLight, kDark, kDark, kPaper},
      {"depressed with interior", DB_DEPRESSED | DB_INTERIOR, kDark, kDark, kLight, kLight, kLight},
      {"standard with interior", DB_STANDARD | DB_INTERIOR, kDark, kDark, kDark, kDark, kLight},
  };
  for (const BorderCase& t : cases) {
    SCOPED_TRACE(t.name);
    Canvas c(30, 20);
    RECTL r{2, 3, 22, 15};
    ASSERT_TRUE(WinDrawBorder(c.hps, &r, 3, 2, CLR_DARKGRAY, CLR_WHITE, t.flags));
    // Extent: exactly the rectangle, exclusive at right and top.
    EXPECT_TRUE(gpitest::SameRect(c.Ink(), RECTL{2, 3, 22, 15}));
    // Each edge's full width or height, probed across the middle.
    for (int y : {13, 14}) EXPECT_EQ(c.At(12, y), t.top) << "top row " << y;
    for (int y : {3, 4}) EXPECT_EQ(c.At(12, y), t.bottom) << "bottom row " << y;
    for (int x : {2, 3, 4}) EXPECT_EQ(c.At(x, 9), t.left) << "left column " << x;
    for (int x : {19, 20, 21}) EXPECT_EQ(c.At(x, 9), t.right) << "right column " << x;
    EXPECT_EQ(c.At(5, 5), t.inside);
    EXPECT_EQ(c.At(18, 12), t.inside);
    // The outermost corners: top left belongs to the top/left colour, bottom
    // right to the bottom/right colour.
    EXPECT_EQ(c.At(2, 14), t.top);
    EXPECT_EQ(c.At(21, 3), t.bottom);
  }
}

// The two-colour corners are cut on the diagonal.
TEST(GfxBorder, DepressedCornersAreMitred) {
  Canvas c(20, 20);
  RECTL r{0, 0, 10, 10};
  WinDrawBorder(c.hps, &r, 3, 3, CLR_DARKGRAY, CLR_WHITE, DB_DEPRESSED);
  EXPECT_EQ(c.At(9, 9), kDark);   // top right, outermost: on the top edge
  EXPECT_EQ(c.At(9, 8), kLight);  // just below it: the right edge
  EXPECT_EQ(c.At(8, 9), kDark);
  EXPECT_EQ(c.At(0, 0), kLight);  // bottom left, outermost: on the bottom edge
  EXPECT_EQ(c.At(0, 1), kDark);   // the left edge
}

// The installer's own panel: a sunken border 6 wide over (4, 3)-(444, 282),
// filled by a box from (10, 9) to (437, 275) inclusive. Border and fill meet
// without gap or overlap on all four sides.
TEST(GfxBorder, PanelBorderAndFillMeetExactly) {
  Canvas c(448, 312);
  RECTL r{4, 3, 444, 282};
  WinDrawBorder(c.hps, &r, 6, 6, CLR_DARKGRAY, CLR_WHITE, DB_DEPRESSED);
  POINTL a{10, 9}, b{437, 275};
  GpiSetColor(c.hps, SYSCLR_DIALOGBACKGROUND);
  GpiSetCurrentPosition(c.hps, &a);
  GpiBox(c.hps, DRO_FILL, &b, 0, 0);
  for (int y = 3; y < 282; y++)
    for (int x = 4; x < 444; x++) {
      bool fill = x >= 10 && x <= 437 && y >= 9 && y <= 275;
      uint32_t p = c.At(x, y);
      if (fill) ASSERT_EQ(p, 0xCCCCCCu) << x << "," << y;
      else ASSERT_TRUE(p == kDark || p == kLight) << x << "," << y;
    }
  EXPECT_EQ(c.At(3, 100), kPaper);
  EXPECT_EQ(c.At(444, 100), kPaper);
  EXPECT_EQ(c.At(100, 282), kPaper);
  EXPECT_EQ(c.At(100, 2), kPaper);
}

TEST(GfxBorder, ClippedOffsetAndDegenerate) {
  Canvas c(30, 30, 5, 5, RECTL{0, 0, 12, 30});
  RECTL r{0, 0, 20, 20};  // window coordinates: surface (5, 5)-(25, 25)
  WinDrawBorder(c.hps, &r, 2, 2, CLR_RED, CLR_RED, DB_STANDARD);
  EXPECT_TRUE(gpitest::SameRect(c.Ink(), RECTL{5, 5, 12, 25}));

  Canvas d(10, 10);
  RECTL empty{5, 5, 5, 9}, inverted{8, 8, 2, 2};
  EXPECT_TRUE(WinDrawBorder(d.hps, &empty, 2, 2, CLR_RED, CLR_RED, DB_STANDARD));
  EXPECT_TRUE(WinDrawBorder(d.hps, &inverted, 2, 2, CLR_RED, CLR_RED, DB_STANDARD));
  RECTL thick{0, 0, 4, 4};  // edges wider than the rectangle fill all of it
  EXPECT_TRUE(WinDrawBorder(d.hps, &thick, 50, -3, CLR_RED, CLR_RED, DB_STANDARD));
  EXPECT_EQ(d.CountColour(kRed), 16);
  EXPECT_FALSE(WinDrawBorder(d.hps, nullptr, 1, 1, CLR_RED, CLR_RED, DB_STANDARD));
  EXPECT_FALSE(WinDrawBorder(0, &thick, 1, 1, CLR_RED, CLR_RED, DB_STANDARD));
}

TEST(GfxBorder, FillRectIsExclusiveAtRightAndTop) {
  Canvas c(10, 10, 1, 2);
  RECTL r{1, 1, 4, 3};
  EXPECT_TRUE(WinFillRect(c.hps, &r, CLR_RED));
  EXPECT_TRUE(gpitest::SameRect(c.Ink(), RECTL{2, 3, 5, 5}));
  RECTL all{0, 0, 10, 10};
  WinFillRect(c.hps, &all, CLR_DEFAULT);
  EXPECT_EQ(c.At(5, 5), vorn::gpi::Rgb(SYSCLR_WINDOW));
}

}  // namespace
