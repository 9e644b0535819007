// What the user's desktop shows of an installation, end to end: a desktop
// store or export directory that cannot be used is a message-list line and
// an installation that ends with errors (exit 2), and what was there before
// is left as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;

const char kInstallScript[] = "click 1\nclick 1\nclick 1\nclick 1\nclick 1\n";

TEST(DesktopExport, WhatCannotBeShownIsToldAndEndsWithErrors) {
  using Env = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* label;
    std::function<Env(const e2e::Sandbox&)> plant;  // the environment the run gets
    int exitCode;
    const char* line;   // a message-list line the run must show; nullptr: none of the desktop's errors
    const char* note;   // a trace note it must hold
  } cases[] = {
      {"a usable export directory",
       [](const e2e::Sandbox& box) { return Env{{"VORN_DESKTOP_EXPORT", box.root / "export"}}; }, 0, nullptr,
       nullptr},
      {"a regular file as the export directory",
       [](const e2e::Sandbox& box) {
         e2e::WriteFile(box.root / "export", "a file\n");
         return Env{{"VORN_DESKTOP_EXPORT", box.root / "export"}};
       },
       2, "Error showing the application folder on your desktop", "desktop export: cannot make "},
      {"a regular file as the store directory",
       [](const e2e::Sandbox& box) {
         e2e::WriteFile(box.root / "store", "a file\n");
         return Env{{"VORN_DESKTOP", box.root / "store"}, {"VORN_DESKTOP_EXPORT", "0"}};
       },
       2, "Error creating application folder on your desktop", " is not a directory"},
      {"a store that is a symbolic link",
       [](const e2e::Sandbox& box) {
         e2e::MakeDirs(box.root / "store");
         e2e::WriteFile(box.root / "elsewhere", "VORN-DESKTOP\t1\nnext\t65537\nend\t0\n");
         fs::create_symlink(box.root / "elsewhere", box.root / "store/objects");
         return Env{{"VORN_DESKTOP", box.root / "store"}, {"VORN_DESKTOP_EXPORT", "0"}};
       },
       2, "Error creating application folder on your desktop", "/objects is a symbolic link; it is not read or replaced"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::Sandbox box;
    e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
    e2e::Manifest manifest;
    manifest.files = {{"PROG.EXE", "program", "P", "Program"}, {"README.TXT", "readme", "T", "Read me"}};
    std::string error, setup = e2e::BuildPackage(box.root, manifest, "setup", &error);
    ASSERT_FALSE(setup.empty()) << error;
    Env env = c.plant(box);
    std::string elsewhere = fs::exists(box.root / "elsewhere") ? e2e::ReadFile(box.root / "elsewhere") : "";
    e2e::Run run = e2e::RunSetup(box, setup, kInstallScript, env);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.stderrText;
    std::vector<std::string> items = run.ListItems();
    auto has = [&](const std::string& text) { return std::find(items.begin(), items.end(), text) != items.end(); };
    if (c.line) {
      EXPECT_TRUE(has(c.line)) << c.line;
      EXPECT_NE(run.traceText.find(c.note), std::string::npos) << c.note;
    } else {
      EXPECT_FALSE(has("Error showing the application folder on your desktop"));
      EXPECT_FALSE(has("Error creating application folder on your desktop"));
    }
    EXPECT_EQ(run.traceText.find("is damaged"), std::string::npos);
    EXPECT_EQ(run.LastText(100, 104), c.exitCode == 0 ? "The installation completed without error."
                                                      : "The installation completed with errors.");
    if (!elsewhere.empty()) {
      EXPECT_EQ(e2e::ReadFile(box.root / "elsewhere"), elsewhere);
      EXPECT_TRUE(fs::is_symlink(box.root / "store/objects"));
    }
  }
}

}  // namespace
