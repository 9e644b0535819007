// The desktop shell's icons as the start-up hands them over: a PNG of 32 x 32
// pixels for each kind of object, each its own picture.
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/display/frontends.h"
#include "platform/gpi/gfx.h"
#include "tests/support/tempdir.h"

namespace {

TEST(DesktopIcons, EachKindIsAPngOfItsOwn) {
  vorntest::TempDir dir("icons");
  std::set<std::string> seen;
  for (int i = 0; i < vorn::wp::kObjectIcons; ++i) {
    SCOPED_TRACE(vorn::wp::IconName((vorn::wp::ObjectIcon)i));
    std::string png;
    ASSERT_TRUE(vorn::display::DesktopIconPng((vorn::wp::ObjectIcon)i, png));
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
    EXPECT_TRUE(seen.insert(png).second);
    std::string file = dir / "icon.png";
    FILE* out = fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(png.data(), 1, png.size(), out);
    fclose(out);
    vorn::gpi::Surface image;
    ASSERT_TRUE(vorn::gpi::ReadPng(file, image));
    EXPECT_EQ(image.cx, 32);
    EXPECT_EQ(image.cy, 32);
    unlink(file.c_str());
  }
}

}  // namespace
