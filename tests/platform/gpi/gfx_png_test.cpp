// Screenshots: a surface written as a PNG reads back pixel for pixel, top row
// first in the file; bad files are refused.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "gfx_fixture.h"

namespace {

TEST(GfxPng, RoundTripKeepsEveryPixelAndTheOrientation) {
  vorn::gpi::Surface s;
  s.Resize(7, 5);
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 7; x++) s.Row(y)[x] = (uint32_t)(x * 0x250000 + y * 0x3300 + (x ^ y) * 17);
  s.Row(0)[0] = 0xFF0000;  // the bottom left corner
  gpitest::TempDir dir;
  std::string file = dir.path + "/round.png";
  ASSERT_TRUE(vorn::gpi::WritePng(s, file));
  vorn::gpi::Surface back;
  ASSERT_TRUE(vorn::gpi::ReadPng(file, back));
  ASSERT_EQ(back.cx, 7);
  ASSERT_EQ(back.cy, 5);
  EXPECT_TRUE(back.px == s.px);
  // Decoded independently: the file's first row is the surface's top row.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  auto filePixel = [&](int x, int row) {
    const png_byte* p = rgb.data() + ((size_t)row * 7 + x) * 3;
    return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
  };
  EXPECT_EQ(filePixel(0, 4), 0xFF0000u);
  EXPECT_EQ(filePixel(3, 0), s.At(3, 4));
}

// A screenshot replaces only a regular file at its name: a symbolic link
// there is refused, neither written through nor replaced, and no temporary
// stays behind.
TEST(GfxPng, ReplacesOnlyARegularFileNeverWritesThroughALink) {
  gpitest::TempDir dir;
  vorn::gpi::Surface s, back;
  s.Resize(3, 2, 0x00FF00);
  std::string other = dir.path + "/other.txt", link = dir.path + "/link.png", shot = dir.path + "/shot.png";
  std::ofstream(other) << "keep me";
  ASSERT_EQ(symlink(other.c_str(), link.c_str()), 0);
  std::string why;
  EXPECT_FALSE(vorn::gpi::WritePng(s, link, &why));
  EXPECT_EQ(why, "it is a symbolic link, not a regular file");
  struct stat info;
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  std::ifstream kept(other);
  std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep me");
  std::ofstream(shot) << "an older picture";
  ASSERT_TRUE(vorn::gpi::WritePng(s, shot));  // a regular file is replaced
  ASSERT_TRUE(vorn::gpi::ReadPng(shot, back));
  EXPECT_TRUE(back.px == s.px);
  std::string command = "ls -A '" + dir.path + "'";
  FILE* p = popen(command.c_str(), "r");
  std::string names;
  char line[256];
  while (fgets(line, sizeof line, p)) names += line;
  pclose(p);
  EXPECT_EQ(names, "link.png\nother.txt\nshot.png\n");
}

TEST(GfxPng, FailuresAreReported) {
  gpitest::TempDir dir;
  vorn::gpi::Surface s, out;
  s.Resize(2, 2);
  EXPECT_FALSE(vorn::gpi::WritePng(s, dir.path + "/no/such/dir/x.png"));
  vorn::gpi::Surface empty;
  EXPECT_FALSE(vorn::gpi::WritePng(empty, dir.path + "/empty.png"));
  EXPECT_FALSE(vorn::gpi::ReadPng(dir.path + "/missing.png", out));
  std::string junk = dir.path + "/junk.png";
  std::ofstream(junk) << "not a picture";
  EXPECT_FALSE(vorn::gpi::ReadPng(junk, out));
  // A real PNG cut short.
  std::string whole = dir.path + "/whole.png", cut = dir.path + "/cut.png";
  s.Resize(64, 64, 0x123456);
  ASSERT_TRUE(vorn::gpi::WritePng(s, whole));
  std::ifstream in(whole, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  EXPECT_FALSE(vorn::gpi::ReadPng(cut, out));
}

}  // namespace
