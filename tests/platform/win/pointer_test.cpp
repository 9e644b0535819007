// Pointer handles (pointer.cpp): pointers from a resource table, the system
// pointers' shared handles and their copies, destroying them, and drawing
// them (WinDrawPointer). The system pointers' images: tests/platform/gpi.
#include "gfx_fixture.h"
#include "platform/win/pointer.h"
#include "wm_templates.h"

namespace {

using gpitest::Canvas;
using gpitest::kPaper;

// A 4 x 3 arrow-ish picture: 'R' red, 'W' white, '.' and ' ' transparent,
// '?' not in the palette (transparent too), the last row shorter than the rest.
const char* const kRows[] = {"RW..", "R ?W", "R"};
const ICONCOLOR kPalette[] = {{'R', 0xFF0000}, {'W', 0xFFFFFF}, {'.', 0x00FF00}};
const POINTERIMAGE kGood = {4, 3, kRows, kPalette, 3};
const POINTERIMAGE kTooBig = {300, 3, kRows, kPalette, 3};
const POINTERIMAGE kNoRows = {4, 3, nullptr, kPalette, 3};
const RESOURCE kEntries[] = {
    {RT_DIALOG, 7, &kGood},  // a dialog resource of the same id is not a pointer
    {RT_POINTER, 7, &kGood},
    {RT_POINTER, 8, &kTooBig},
    {RT_POINTER, 9, &kNoRows},
    {RT_POINTER, 10, nullptr},
};
const RESOURCETABLE kTable = {kEntries, 5};

TEST(Pointer, ImageFromResourceRows) {
  vorn::gpi::Image img;
  ASSERT_TRUE(vorn::wm::ImageFromResource(kGood, img));
  ASSERT_EQ(img.cx, 4);
  ASSERT_EQ(img.cy, 3);
  const uint32_t expected[] = {0xFFFF0000, 0xFFFFFFFF, 0, 0,  //
                               0xFFFF0000, 0, 0, 0xFFFFFFFF,  //
                               0xFFFF0000, 0, 0, 0};
  for (int i = 0; i < 12; i++) EXPECT_EQ(img.rgba[i], expected[i]) << "pixel " << i;
}

TEST(Pointer, LoadFromTable) {
  struct Case {
    ULONG id;
    bool loads;
  };
  const Case cases[] = {{7, true}, {8, false}, {9, false}, {10, false}, {11, false}};
  for (const Case& t : cases) {
    HPOINTER h = vorn::wm::LoadPointerFrom(kTable, t.id);
    EXPECT_EQ(h != 0, t.loads) << "id " << t.id;
    if (h) {
      const vorn::gpi::Image* img = vorn::wm::PointerImage(h);
      ASSERT_NE(img, nullptr);
      EXPECT_EQ(img->cx, 4);
      EXPECT_TRUE(WinDestroyPointer(h));
      EXPECT_EQ(vorn::wm::PointerImage(h), nullptr);
      EXPECT_FALSE(WinDestroyPointer(h));  // twice is refused
    }
  }
  EXPECT_EQ(vorn::wm::LoadPointerFrom(RESOURCETABLE{nullptr, 3}, 7), 0u);
  EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, 5, 7), 0u);  // no module but the program's own
}

// Module 0 is the test program's own resource table.
TEST(Pointer, WinLoadPointerUsesTheProgramsResources) {
  HPOINTER h = WinLoadPointer(HWND_DESKTOP, 0, TEST_ICON);
  ASSERT_NE(h, 0u);
  const vorn::gpi::Image* img = vorn::wm::PointerImage(h);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->cx, 32);
  EXPECT_EQ(img->cy, 32);
  EXPECT_TRUE(WinDestroyPointer(h));
  EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, 0, 0xBEEF), 0u);
}

TEST(Pointer, DestroyedHandleStaysDeadWhenItsSlotIsReused) {
  HPOINTER first = vorn::wm::LoadPointerFrom(kTable, 7);
  ASSERT_TRUE(WinDestroyPointer(first));
  HPOINTER second = vorn::wm::LoadPointerFrom(kTable, 7);
  EXPECT_NE(first, second);
  EXPECT_EQ(vorn::wm::PointerImage(first), nullptr);
  EXPECT_FALSE(WinDestroyPointer(first));
  EXPECT_NE(vorn::wm::PointerImage(second), nullptr);
  EXPECT_TRUE(WinDestroyPointer(second));
}

TEST(Pointer, SystemPointers) {
  const LONG ids[] = {SPTR_ARROW, SPTR_TEXT, SPTR_WAIT, SPTR_APPICON, SPTR_ICONINFORMATION,
                      SPTR_ICONQUESTION, SPTR_ICONERROR, SPTR_ICONWARNING};
  for (LONG id : ids) {
    SCOPED_TRACE(id);
    HPOINTER h = WinQuerySysPointer(HWND_DESKTOP, id, FALSE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, id, FALSE), h);  // shared
    const vorn::gpi::Image* img = vorn::wm::PointerImage(h);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->cx, 32);
    EXPECT_EQ(img->cy, 32);
    EXPECT_FALSE(WinDestroyPointer(h));  // a system pointer stays
    EXPECT_NE(vorn::wm::PointerImage(h), nullptr);
    HPOINTER copy = WinQuerySysPointer(HWND_DESKTOP, id, TRUE);
    ASSERT_NE(copy, 0u);
    EXPECT_NE(copy, h);
    EXPECT_TRUE(vorn::wm::PointerImage(copy)->rgba == img->rgba);
    EXPECT_TRUE(WinDestroyPointer(copy));
  }
  EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, 999, FALSE), 0u);
  // The shared handle shows the drawing layer's image itself.
  EXPECT_EQ(vorn::wm::PointerImage(WinQuerySysPointer(HWND_DESKTOP, SPTR_ICONERROR, FALSE)),
            vorn::gpi::SystemPointerImage(SPTR_ICONERROR));
}

TEST(Pointer, DrawPointerPlacesTheImageAtItsLowerLeft) {
  Canvas c(20, 20, 2, 3);
  HPOINTER h = vorn::wm::LoadPointerFrom(kTable, 7);
  ASSERT_TRUE(WinDrawPointer(c.hps, 5, 6, h, DP_NORMAL));
  // Window (5, 6) is surface (7, 9); the image's top row lands on row 11.
  EXPECT_EQ(c.At(7, 11), 0xFF0000u);
  EXPECT_EQ(c.At(8, 11), 0xFFFFFFu);
  EXPECT_EQ(c.At(9, 11), kPaper);
  EXPECT_EQ(c.At(10, 10), 0xFFFFFFu);
  EXPECT_EQ(c.At(7, 9), 0xFF0000u);
  EXPECT_EQ(c.At(8, 9), kPaper);
  EXPECT_TRUE(gpitest::SameRect(c.Ink(), RECTL{7, 9, 11, 12}));

  Canvas half(20, 20);
  ASSERT_TRUE(WinDrawPointer(half.hps, 0, 0, h, DP_HALFTONED));
  uint32_t p = half.At(0, 2);
  EXPECT_NE(p, 0xFF0000u);  // blended with what was there
  EXPECT_NE(p, kPaper);

  Canvas mini(20, 20);
  ASSERT_TRUE(WinDrawPointer(mini.hps, 0, 0, WinQuerySysPointer(HWND_DESKTOP, SPTR_ICONERROR, FALSE), DP_MINI));
  EXPECT_LE(mini.Ink().xRight, 16);
  EXPECT_LE(mini.Ink().yTop, 16);
  EXPECT_FALSE(WinDrawPointer(mini.hps, 0, 0, 0, DP_NORMAL));
  EXPECT_FALSE(WinDrawPointer(0, 0, 0, h, DP_NORMAL));
  WinDestroyPointer(h);
}

}  // namespace

