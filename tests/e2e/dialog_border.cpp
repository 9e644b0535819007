// The question box has no title bar: its dialog border alone marks where it
// ends. The border is raised and lit from the top left, with an outer line
// that is pale on two sides and black on the other two, so that it shows on
// a black background (the gaps between the window front end's host windows)
// as well as on the desktop. The quit question reads whole inside its text
// control.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness.h"

namespace {

const uint32_t kPale = 0xCCCCCC, kWhite = 0xFFFFFF, kDark = 0x808080, kBlack = 0x000000;

TEST(DialogBorder, QuestionBoxIsARaisedBoxAndItsTextFits) {
  e2e::TempDir packages;
  std::string program = e2e::BuildOneFilePackage(packages);
  ASSERT_FALSE(program.empty());
  e2e::Sandbox box;
  std::string shot = box.root / "quit.png";
  e2e::Run run = e2e::RunSetup(box, program, "click 2\nshot " + shot + "\nclick 6\n");
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  std::vector<e2e::Event> dialogs = run.Of("dialog");
  const e2e::Event* question = nullptr;
  for (const e2e::Event& e : dialogs)
    if (e.fields.size() >= 5 && e.fields[0] == "5003") question = &e;
  ASSERT_NE(question, nullptr) << run.traceText;
  int x = std::stoi(question->fields[1]), y = std::stoi(question->fields[2]);
  int cx = std::stoi(question->fields[3]), cy = std::stoi(question->fields[4]);
  e2e::Picture picture;
  ASSERT_TRUE(e2e::ReadPng(shot, picture));

  // Each edge's three lines, outside in, sampled at the edge's middle.
  struct Edge {
    const char* label;
    int x0, y0, dx, dy;  // the outer line's middle pixel (screen, origin lower left); the step inward
    uint32_t lines[3];
  } edges[] = {
      {"top", x + cx / 2, y + cy - 1, 0, -1, {kPale, kWhite, kPale}},
      {"left", x, y + cy / 2, 1, 0, {kPale, kWhite, kPale}},
      {"bottom", x + 300, y, 0, 1, {kBlack, kDark, kPale}},  // between the No button and the icon
      {"right", x + cx - 1, y + cy / 2, -1, 0, {kBlack, kDark, kPale}},
  };
  for (const Edge& e : edges)
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(picture.AtScreen(e.x0 + i * e.dx, e.y0 + i * e.dy), e.lines[i]) << e.label << " line " << i;

  // The text control (10, 32, 171 x 69 dialog units, 2 pixels each): no
  // pixel of the text lies to its right, between it and the border.
  int right = x + 2 * (10 + 171), top = y + 2 * (32 + 69), bottom = y + 2 * 32;
  int textPixels = 0;
  for (int sy = bottom; sy < top; ++sy) {
    for (int sx = x + 3; sx < right; ++sx) textPixels += picture.AtScreen(sx, sy) != kPale;
    for (int sx = right; sx < x + cx - 3; ++sx)
      EXPECT_EQ(picture.AtScreen(sx, sy), kPale) << "a pixel of the text at " << sx << "," << sy;
  }
  EXPECT_GT(textPixels, 0);
}

}  // namespace
