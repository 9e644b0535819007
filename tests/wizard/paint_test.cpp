// The wizard's own painting to the pixel: the groove, the panel fill, the
// progress bar's ends, the timer's redraw and the minimised state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpi/gfx.h"
#include "platform/pmgpi.h"
#include "platform/pmwin.h"
#include "startup/context.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/tembo.h"
#include "wizard/wizard.h"

namespace {

class PaintTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    OpenWizard(e2e::ChainBuilder());
    Repaint();
  }
  void Repaint() {
    WinInvalidateRect(wizard, nullptr, TRUE);
    Pump();
  }
  // A pixel of the wizard window, origin at its lower left.
  uint32_t Pixel(LONG x, LONG y) const {
    HPS hps = WinGetPS(wizard);
    vorn::gpi::PresentationSpace* ps = vorn::gpi::FromHPS(hps);
    uint32_t rgb = ps->target->At(ps->orgX + x, ps->orgY + y);
    WinReleasePS(hps);
    return rgb;
  }
  LONG W() const { return WizardPosition.cx; }
  LONG H() const { return WizardPosition.cy; }
  LONG Border() const { return SizeBorderWidth; }
  LONG BarRight(LONG v) const { return (W() - (2 * Border() + 11)) * v / 100 + Border() + 6; }
  // True when column x is green from H / 7 + 1 to H / 5.
  bool GreenColumn(LONG x) const {
    for (LONG y = H() / 7 + 1; y <= H() / 5; ++y)
      if (Pixel(x, y) != vorn::gpi::Rgb(CLR_GREEN)) return false;
    return true;
  }
  bool AnyGreen(LONG x) const {
    for (LONG y = H() / 7 + 1; y <= H() / 5; ++y)
      if (Pixel(x, y) == vorn::gpi::Rgb(CLR_GREEN)) return true;
    return false;
  }
};

TEST_F(PaintTest, GeometryOfTheWizardWindow) {
  EXPECT_EQ(W(), 448);
  EXPECT_EQ(Border(), 4);
  EXPECT_EQ(PanelCorners[0].x, 4);
  EXPECT_EQ(PanelCorners[0].y, 4);
  EXPECT_EQ(PanelCorners[1].x, W() - 4);
  EXPECT_EQ(PanelCorners[1].y, H() - TitleBarHeight);
}

TEST_F(PaintTest, GrooveLinesAndPanelFill) {
  const uint32_t white = vorn::gpi::Rgb(CLR_WHITE), grey = vorn::gpi::Rgb(CLR_DARKGRAY);
  const uint32_t panel = vorn::gpi::Rgb(SYSCLR_DIALOGBACKGROUND);
  LONG left = PanelCorners[0].x + 6, right = PanelCorners[1].x - 7;
  for (LONG x : {left, (left + right) / 2, right}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(Pixel(x, H() / 7), white);
    EXPECT_EQ(Pixel(x, H() / 7 - 1), white);
    EXPECT_EQ(Pixel(x, H() / 5 + 1), grey);
    EXPECT_EQ(Pixel(x, H() / 5 + 2), grey);
    EXPECT_EQ(Pixel(x, H() / 7 + 1), panel) << "no bar until the first timer tick";
    EXPECT_EQ(Pixel(x, H() / 5), panel);
  }
  EXPECT_NE(Pixel(left - 1, H() / 7), white) << "the lines start at the panel's inner edge";
  EXPECT_NE(Pixel(right + 1, H() / 5 + 1), grey) << "and end at its inner edge";
  EXPECT_EQ(Pixel(PanelCorners[0].x + 6, PanelCorners[0].y + 5), panel) << "the fill's lower left corner";
}

TEST_F(PaintTest, BarEndsFollowThePercent) {
  struct Case {
    LONG value;
    LONG right;  // expected right edge, from the formula's worked values
  };
  const Case cases[] = {{0, 10}, {50, 224}, {100, 439}, {250, 439}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Repaint();
    DrawProgressBar(c.value, 100);
    EXPECT_EQ(BarRight(c.value > 100 ? 100 : c.value), c.right);
    EXPECT_TRUE(GreenColumn(Border() + 6)) << "the bar starts on the panel's inner edge";
    EXPECT_FALSE(AnyGreen(Border() + 5));
    EXPECT_TRUE(GreenColumn(c.right));
    EXPECT_FALSE(AnyGreen(c.right + 1));
    EXPECT_NE(Pixel(c.right, H() / 7), vorn::gpi::Rgb(CLR_GREEN)) << "the white lines stay";
    EXPECT_NE(Pixel(c.right, H() / 5 + 1), vorn::gpi::Rgb(CLR_GREEN)) << "the grey lines stay";
  }
}

TEST_F(PaintTest, TimerRedrawsTheBarAndAFallingPercentLeavesTheLongerBar) {
  Context->progressPercent = 50;
  WinSendMsg(wizard, WM_TIMER, MPFROMSHORT(TIMER_PROGRESS), MPVOID);
  EXPECT_TRUE(GreenColumn(BarRight(50)));
  Context->progressPercent = 30;
  // The 30 percent bar ends at column 138, so column 224 can only be green from the earlier 50
  // percent bar.
  WinSendMsg(wizard, WM_TIMER, MPFROMSHORT(TIMER_PROGRESS), MPVOID);
  EXPECT_TRUE(GreenColumn(BarRight(50))) << "the bar is never erased";
  Repaint();
  EXPECT_FALSE(AnyGreen(BarRight(50))) << "only the next paint clears it";
  // The percent is still 30, so a bar drawn by this timer would show at its first column.
  WinSendMsg(wizard, WM_TIMER, MPFROMSHORT(1), MPVOID);
  EXPECT_FALSE(AnyGreen(Border() + 6)) << "another timer does not draw the bar";
}

TEST_F(PaintTest, MinimisedWizardGetsTheDefaultPainting) {
  const uint32_t white = vorn::gpi::Rgb(CLR_WHITE);
  LONG x = W() / 2;
  SWP minimised = {};
  minimised.fl = SWP_MINIMIZE;
  EXPECT_EQ(WinSendMsg(wizard, WM_MINMAXFRAME, MPFROMP(&minimised), MPVOID), (MRESULT)0);
  EXPECT_TRUE(WizardMinimised);
  Repaint();
  EXPECT_NE(Pixel(x, H() / 7), white) << "the groove is not drawn while minimised";
  Context->progressPercent = 100;
  WinSendMsg(wizard, WM_TIMER, MPFROMSHORT(TIMER_PROGRESS), MPVOID);
  EXPECT_TRUE(GreenColumn(x)) << "the timer draws the bar whether or not minimised";
  SWP restored = {};
  restored.fl = SWP_RESTORE;
  WinSendMsg(wizard, WM_MINMAXFRAME, MPFROMP(&restored), MPVOID);
  EXPECT_FALSE(WizardMinimised);
  Repaint();
  EXPECT_EQ(Pixel(x, H() / 7), white);
}

}  // namespace
