// The wizard's own painting as it reaches the screen: the groove before the
// first timer tick, then the bar that the timer draws into it.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness.h"

namespace {

TEST(WizardPaint, GrooveThenBarOnTheScreen) {
  e2e::TempDir packages;
  std::string program = e2e::BuildOneFilePackage(packages);
  ASSERT_FALSE(program.empty());
  e2e::Sandbox box;
  std::string before = box.root / "before.png", after = box.root / "after.png";
  // The first shot comes before any wait, so it shows the groove empty; the wait then lets the
  // timer draw. Cancel and Yes end the run with exit code 0.
  e2e::Run run =
      e2e::RunSetup(box, program, "shot " + before + "\nwait 500\nshot " + after + "\nclick 2\nclick 6\n");
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  int x = 0, y = 0, w = 0, h = 0;
  // The last matching event wins, so a move after creation replaces the first position and the
  // offsets below count from the frame's final corner.
  for (const e2e::Event& e : run.events)
    if ((e.name == "dialog" || e.name == "pos") && e[0] == "100") {
      x = std::stoi(e[1]), y = std::stoi(e[2]), w = std::stoi(e[3]), h = std::stoi(e[4]);
    }
  ASSERT_EQ(w, 448);
  e2e::Picture first, second;
  ASSERT_TRUE(e2e::ReadPng(before, first));
  ASSERT_TRUE(e2e::ReadPng(after, second));
  const int left = 4 + 6, right = w - 4 - 7;
  // Colours are sampled at the left end, then required along the whole groove: two white rows
  // ending at h / 7, two grey rows from h / 5 + 1, panel between.
  const uint32_t white = first.AtScreen(x + left, y + h / 7);
  const uint32_t grey = first.AtScreen(x + left, y + h / 5 + 1);
  const uint32_t panel = first.AtScreen(x + left, y + h / 7 + 1);
  EXPECT_EQ(white, 0xFFFFFFu);
  EXPECT_NE(grey, white);
  EXPECT_NE(panel, white);
  for (int px = left; px <= right; ++px) {
    ASSERT_EQ(first.AtScreen(x + px, y + h / 7), white) << px;
    ASSERT_EQ(first.AtScreen(x + px, y + h / 7 - 1), white) << px;
    ASSERT_EQ(first.AtScreen(x + px, y + h / 5 + 1), grey) << px;
    ASSERT_EQ(first.AtScreen(x + px, y + h / 5 + 2), grey) << px;
    ASSERT_EQ(first.AtScreen(x + px, y + (h / 7 + 1 + h / 5) / 2), panel)
        << "no bar before the first tick " << px;
  }
  // 10 % after the scan: the bar ends at (448 - 19) * 10 / 100 + 10 = 52.
  const int barRight = (w - 19) * 10 / 100 + 10;
  // Covers each row between the two lines. Column 52 must match the bar and column 53 still be
  // panel, which pins the bar's end to the pixel.
  for (int py = h / 7 + 1; py <= h / 5; ++py) {
    const uint32_t green = second.AtScreen(x + left, y + py);
    EXPECT_NE(green, panel) << py;
    EXPECT_EQ(second.AtScreen(x + barRight, y + py), green) << py;
    EXPECT_EQ(second.AtScreen(x + barRight + 1, y + py), panel) << py;
  }
  EXPECT_EQ(second.AtScreen(x + left, y + h / 7), white) << "the bar leaves the groove's lines";
  EXPECT_EQ(second.AtScreen(x + left, y + h / 5 + 1), grey);
}

}  // namespace
