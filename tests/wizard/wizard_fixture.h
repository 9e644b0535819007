// In-process wizard: the platform on the headless display, the wizard dialog
// loaded modeless over a package file made in a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/catalogue.h"
#include "platform/dos/faults.h"
#include "platform/os2def.h"
#include "tests/e2e/harness.h"

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes a package of the chain behind a small stand-in image and opens the
  // wizard over it, as WinDlgBox would before its modal loop.
  HWND OpenWizard(const e2e::ChainBuilder& chain);
  // The message list's items and its top index.
  std::vector<std::string> ListItems() const;
  LONG TopIndex() const;
  LONG LastTopIndex() const;  // the top index when scrolled to the very end
  std::string ControlText(ULONG id) const;
  bool Visible(ULONG id) const;
  bool Enabled(ULONG id) const;
  // Dispatches every pending message (paint included).
  void Pump() const;
  void Command(USHORT id) const;

  e2e::TempDir dir;
  HWND wizard = 0;
};
