// The system pointers' and icons' images (sysicons.cpp): which ids have one,
// that each is drawn once and kept, and what each looks like.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/gpi/gfx.h"

namespace {

using vorn::gpi::Image;
using vorn::gpi::SystemPointerImage;

// Opaque pixels of exactly that colour.
int CountOpaque(const Image& img, uint32_t rgb) {
  int n = 0;
  for (uint32_t p : img.rgba) n += (p & 0xFFFFFF) == rgb && (p >> 24) == 0xFF;
  return n;
}

// Each image, the colour that fills most of it, at least how many of its
// 1024 pixels have that colour, and whether its outline has slanted or round
// edges (sampled 4 x 4, so that some pixels there are only partly covered).
struct Look {
  LONG id;
  uint32_t rgb;
  int atLeast;
  bool softEdges;
};
const Look kLooks[] = {
    {SPTR_ARROW, 0xFFFFFF, 75, true},  // white, outlined in black
    {SPTR_TEXT, 0x000000, 15, true},
    {SPTR_WAIT, 0x000000, 90, true},
    {SPTR_APPICON, 0xFFFFFF, 150, false},  // a window's client area
    {SPTR_PROGRAM, 0xFFFFFF, 150, false},  // the same picture
    {SPTR_FILE, 0xFFFFFF, 250, true},      // a sheet of paper, its corner folded
    {SPTR_FOLDER, 0xFFFF80, 250, true},
    {SPTR_ICONINFORMATION, 0x0000FF, 350, true},
    {SPTR_ICONQUESTION, 0x0000FF, 320, true},
    {SPTR_ICONERROR, 0xFF0000, 300, true},
    {SPTR_ICONWARNING, 0xFFFF00, 150, true},
};

TEST(SysIcons, EachKnownIdHasItsPictureDrawnOnce) {
  for (const Look& t : kLooks) {
    SCOPED_TRACE(t.id);
    const Image* img = SystemPointerImage(t.id);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->cx, 32);
    EXPECT_EQ(img->cy, 32);
    ASSERT_EQ(img->rgba.size(), 1024u);
    EXPECT_EQ(SystemPointerImage(t.id), img);  // kept, not drawn again
    EXPECT_GE(CountOpaque(*img, t.rgb), t.atLeast);
    int partial = 0;
    for (uint32_t p : img->rgba) partial += (p >> 24) > 0 && (p >> 24) < 0xFF;
    EXPECT_EQ(partial > 0, t.softEdges);
    // Straight (not premultiplied) colour: a transparent pixel is all zero.
    for (uint32_t p : img->rgba) {
      if ((p >> 24) == 0) {
        ASSERT_EQ(p, 0u);
      }
    }
  }
}

TEST(SysIcons, EachPictureIsItsOwnButTheProgramsIsTheApplicationsIcon) {
  for (const Look& a : kLooks)
    for (const Look& b : kLooks) {
      if (a.id >= b.id) continue;
      bool same = (a.id == SPTR_APPICON && b.id == SPTR_PROGRAM) || (a.id == SPTR_PROGRAM && b.id == SPTR_APPICON);
      EXPECT_EQ(SystemPointerImage(a.id)->rgba == SystemPointerImage(b.id)->rgba, same)
          << a.id << " and " << b.id;
    }
}

TEST(SysIcons, UnknownIdsHaveNoneAndStayUnknown) {
  for (LONG id : {0, 4, 9, 15, 18, 21, 23, 999, -1}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(SystemPointerImage(id), nullptr);
    EXPECT_EQ(SystemPointerImage(id), nullptr);  // asking once keeps nothing
  }
}

// The arrow's hot spot is the image's top left corner (row 0 is the top): the
// tip is drawn there, the lower right is empty.
TEST(SysIcons, TheArrowPointsToTheTopLeft) {
  const Image* arrow = SystemPointerImage(SPTR_ARROW);
  ASSERT_NE(arrow, nullptr);
  auto alpha = [&](int x, int y) { return arrow->rgba[(size_t)y * 32 + x] >> 24; };
  EXPECT_GT(alpha(1, 2), 0u);
  EXPECT_EQ(alpha(30, 30), 0u);
  EXPECT_EQ(alpha(30, 1), 0u);
  EXPECT_EQ(alpha(1, 30), 0u);
}

}  // namespace
