// vorn-pack's measure of a licence line against the message list, checked
// on the installer itself: a line it lets pass needs no sideways scrolling,
// one character more is warned about and does.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness.h"

namespace {

struct Packed {
  std::string program, warnings;
};

Packed PackWithLicenceLine(const e2e::TempDir& dir, const std::string& line, const std::string& name) {
  std::string src = dir / ("src-" + name);
  e2e::MakeDirs(src);
  e2e::WriteFile(src + "/LICENCE.TXT", "First line\n" + line + "\n");
  e2e::WriteFile(src + "/A.TXT", "alpha");
  e2e::WriteFile(src + "/m.toml",
                 "title = \"T\"\nintro = \"I\"\nlicence = \"LICENCE.TXT\"\ndefault_dir = '\\APPS\\T'\n"
                 "[[file]]\nsource = \"A.TXT\"\nkind = \"U\"\n");
  e2e::Run r = e2e::RunProgram(
      {e2e::PackProgram(), "build", src + "/m.toml", "-o", dir / name, "--stub", e2e::SetupProgram()});
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  return {dir / name, r.stderrText};
}

// The "hscroll=POS/MAX" of the message list in the wizard's first `dump`.
std::string MessageListScroll(const std::string& program) {
  e2e::Sandbox box;
  e2e::Run run = e2e::RunSetup(box, program, "dump\nclick 2\nclick 6\n");
  EXPECT_EQ(run.exitCode, 0) << run.stderrText;
  for (const e2e::Event& e : run.Of("dump"))
    if (e[1] == "101") {
      size_t at = e[5].find("hscroll=");
      return at == std::string::npos ? "" : e[5].substr(at + 8);
    }
  return "";
}

TEST(TextFit, LicenceLineLimitIsTheMessageListsOwn) {
  e2e::TempDir dir;
  // Every 'm' is as wide as the next: the pixel width of 100 of them gives
  // the longest run that fits.
  Packed probe = PackWithLicenceLine(dir, std::string(100, 'm'), "probe");
  size_t at = probe.warnings.find("line 2: ");
  ASSERT_NE(at, std::string::npos) << probe.warnings;
  int width = std::stoi(probe.warnings.substr(at + 8));
  at = probe.warnings.find("wider than the ", at);
  ASSERT_NE(at, std::string::npos) << probe.warnings;
  int room = std::stoi(probe.warnings.substr(at + 15));
  size_t fitting = size_t(room / (width / 100));
  ASSERT_EQ(width % 100, 0) << probe.warnings;

  Packed fits = PackWithLicenceLine(dir, std::string(fitting, 'm'), "fits");
  EXPECT_EQ(fits.warnings, "");
  EXPECT_EQ(MessageListScroll(fits.program), "0/0");

  Packed wider = PackWithLicenceLine(dir, std::string(fitting + 1, 'm'), "wider");
  EXPECT_NE(wider.warnings.find("line 2: "), std::string::npos) << wider.warnings;
  std::string scroll = MessageListScroll(wider.program);
  EXPECT_NE(scroll, "0/0");
  EXPECT_EQ(scroll.rfind("0/", 0), 0u) << scroll;
}

}  // namespace
