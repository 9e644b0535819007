// The wizard's creation: its trimmed system menu, its place on the screen,
// the controls hidden and disabled, and its two icons.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/pmwin.h"
#include "startup/context.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/tembo.h"
#include "wizard/wizard.h"

namespace {

// Walks the positions from 0 until the menu answers MID_ERROR; the limit of 100 ends the walk if
// that answer never comes.
std::vector<USHORT> MenuIds(HWND pullDown) {
  std::vector<USHORT> ids;
  for (SHORT position = 0; position < 100; ++position) {
    USHORT id = SHORT1FROMMR(WinSendMsg(pullDown, MM_ITEMIDFROMPOSITION, MPFROMSHORT(position), MPVOID));
    if (id == MID_ERROR) break;
    ids.push_back(id);
  }
  return ids;
}

HWND PullDownOf(HWND frame) {
  // Zeroed so that a failed query returns a null handle, which the caller can assert on.
  MENUITEM item = {};
  WinSendMsg(WinWindowFromID(frame, FID_SYSMENU), MM_QUERYITEM, MPFROM2SHORT(SC_SYSMENU, FALSE),
             MPFROMP(&item));
  return item.hwndSubMenu;
}

TEST_F(WizardTest, FreshStart) {
  OpenWizard(e2e::ChainBuilder());
  EXPECT_EQ(WizardWindow, wizard);
  EXPECT_EQ(CurrentStep, STEP_LICENCE);
  EXPECT_FALSE(Enabled(IDC_PREVIOUS));
  EXPECT_FALSE(Visible(IDC_DESTINATION));
  EXPECT_FALSE(Visible(IDC_BROWSE));
  EXPECT_TRUE(Visible(IDC_NEXT));
  EXPECT_NE(AppPointer, 0u);
  SWP swp;
  WinQueryWindowPos(wizard, &swp);
  // The same whole-number division as a centred position needs: an odd remainder rounds down, so
  // 101 spare pixels put 50 on the left.
  EXPECT_EQ(swp.x, (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - swp.cx) / 2);
  EXPECT_EQ(swp.y, (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - swp.cy) / 2);
}

TEST_F(WizardTest, SystemMenuKeepsMoveCloseRestoreAndWindowList) {
  OpenWizard(e2e::ChainBuilder());
  HWND pullDown = PullDownOf(wizard);
  ASSERT_NE(pullDown, 0u);
  std::vector<USHORT> ids = MenuIds(pullDown);
  // The set ignores the order of the items but would also hide duplicates, so the count is checked
  // separately. The last comparison uses the vectors and therefore covers the order too.
  EXPECT_EQ(std::set<USHORT>(ids.begin(), ids.end()),
            (std::set<USHORT>{SC_MOVE, SC_CLOSE, SC_RESTORE, SC_TASKMANAGER}));
  EXPECT_EQ(ids.size(), 4u) << "each kept item once";
  PruneSystemMenu(wizard);
  EXPECT_EQ(MenuIds(pullDown), ids) << "pruning again changes nothing";
}

TEST_F(WizardTest, CentreWindowKeepsTheSize) {
  OpenWizard(e2e::ChainBuilder());
  SWP before;
  WinQueryWindowPos(wizard, &before);
  // Only SWP_MOVE is given, so the zero width and height are ignored. Moving the window away from
  // the centre first makes the test fail if CentreWindow does nothing.
  WinSetWindowPos(wizard, HWND_TOP, 3, 5, 0, 0, SWP_MOVE);
  CentreWindow(wizard);
  SWP after;
  WinQueryWindowPos(wizard, &after);
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(after.cx, before.cx);
  EXPECT_EQ(after.cy, before.cy);
}

// Two different 32 x 32 images whose every character has a colour.
TEST(WizardIcons, TwoDifferentColourImages) {
  // Gathers each image's 32 rows into one string of 1024 characters, so that the two pictures can
  // be compared at the end.
  std::string pictures[2];
  const POINTERIMAGE* images[2] = {&ApplicationIconImage, &SecondIconImage};
  for (int i = 0; i < 2; ++i) {
    const POINTERIMAGE& image = *images[i];
    // The sizes are asserted, not just expected, because the loops below index 32 rows.
    ASSERT_EQ(image.cx, 32);
    ASSERT_EQ(image.cy, 32);
    std::set<char> colours;
    for (int row = 0; row < 32; ++row) {
      ASSERT_EQ(std::string(image.rows[row]).size(), 32u);
      for (char c : std::string(image.rows[row])) {
        // Transparent positions need no palette entry and do not count as a colour.
        if (c == '.' || c == ' ') continue;
        bool known = false;
        for (ULONG k = 0; k < image.cPalette; ++k) known = known || image.palette[k].ch == c;
        EXPECT_TRUE(known) << "icon " << i << " row " << row << " character " << c;
        colours.insert(c);
      }
      pictures[i] += image.rows[row];
    }
    // Counts the characters used in the picture, not the palette's entries: an image could list
    // many colours and draw with few.
    EXPECT_GE(colours.size(), 6u) << "a colour icon";
  }
  EXPECT_NE(pictures[0], pictures[1]);
}

}  // namespace
