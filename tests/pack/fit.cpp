// Texts that do not fit the installer's controls: which ones are flagged,
// and where the limit lies, measured with the installer's own font.
#include "pack/fit.h"

#include "pack/manifest.h"
#include "platform/gpi/gfx.h"
#include "support.h"

namespace {

using packtest::TempDirTest;

// Loads small manifests and checks which of their texts CheckTextFit flags. Each case supplies a
// title, introduction, licence and default directory; Warnings writes them as real files, because
// the check works on a loaded manifest. Filling builds the longest text that still fits a pixel
// width, so a case can sit exactly at a limit and its neighbour one character over it.
class TextFitTest : public TempDirTest {
 protected:
  // The warnings for a manifest with these texts; the manifest must load.
  std::vector<std::string> Warnings(const std::string& title, const std::string& intro,
                                    const std::string& licence, const std::string& defaultDir) {
    // The licence and the source must exist before the manifest is loaded, since a missing one is
    // a load error.
    Write("LIC.TXT", licence);
    Write("a.txt", "a");
    // The directory stands in TOML single quotes, which keep its backslashes literal; title and
    // intro stand in double quotes, so a backslash or quote in them would need escaping.
    std::string toml = "title = \"" + title + "\"\nintro = \"" + intro +
                       "\"\nlicence = \"LIC.TXT\"\ndefault_dir = '" + defaultDir +
                       "'\n[[file]]\nsource = \"a.txt\"\n";
    vornpack::Manifest m;
    std::vector<std::string> errors;
    EXPECT_TRUE(vornpack::LoadManifest(Write("m.toml", toml), m, errors))
        << (errors.empty() ? "" : errors[0]);
    return vornpack::CheckTextFit(m);
  }
};

int Width(const std::string& text) { return vorn::gpi::TextWidth(8, text.data(), int(text.size())); }

// The piece may be several bytes long: 101 copies of a two-byte letter give 202 bytes.
std::string Repeat(const std::string& piece, int count) {
  std::string s;
  for (int i = 0; i < count; i++) s += piece;
  return s;
}

// As many copies of `c` as fit `pixels`.
std::string Filling(char c, int pixels) {
  // Stops when one more copy would pass the limit, so the result plus `c` is too wide. `c` must
  // have a width above 0, or the loop would not end.
  std::string s;
  while (Width(s + c) <= pixels) s += c;
  return s;
}

// A text exactly `pixels` wide, of wide and narrow letters ("" if the
// font cannot make one).
std::string Exactly(int pixels) {
  for (const char* pair : {"xi", "ml", "x.", "wl"})
    for (std::string s; Width(s) <= pixels; s += pair[0]) {
      std::string t = s;
      while (Width(t) < pixels) t += pair[1];
      if (Width(t) == pixels) return t;
    }
  return "";
}

TEST_F(TextFitTest, BundledExampleFits) {
  vornpack::Manifest m;
  std::vector<std::string> errors;
  ASSERT_TRUE(vornpack::LoadManifest(std::string(VORN_EXAMPLES_DIR) + "/hello.toml", m, errors));
  std::vector<std::string> warnings = vornpack::CheckTextFit(m);
  // warnings[0] is evaluated only when the check fails, that is, when there is one.
  EXPECT_TRUE(warnings.empty()) << warnings[0];
}

TEST_F(TextFitTest, EachTextAgainstItsControl) {
  const std::string fine = "Fits";
  const std::string introLimit = Filling('x', 426), listLimit = Filling('m', 404);
  const std::string introExact = Exactly(426), listExact = Exactly(404);
  ASSERT_EQ(Width(introExact), 426);
  ASSERT_EQ(Width(listExact), 404);
  struct Case {
    const char* label;
    std::string title, intro, licence, defaultDir;
    std::vector<std::string> warnings;  // a piece of each, in order
  };
  const std::vector<Case> cases = {
      {"all short", fine, fine, "A\nB\n", "\\APPS\\X", {}},
      {"an introduction as wide as its line", fine, introLimit, "A\n", "\\X", {}},
      {"an introduction exactly as wide as its line", fine, introExact, "A\n", "\\X", {}},
      {"a licence line exactly as wide as the list's text", fine, fine, "A\n" + listExact + "\n", "\\X", {}},
      {"one character more",
       fine,
       introLimit + "x",
       "A\n",
       "\\X",
       {": intro: " + std::to_string(Width(introLimit + "x")) +
        " pixels wide, wider than the 426 pixels of the wizard's introduction line (it is cut at both "
        "ends)"}},
      {"a licence line as wide as the list's text", fine, fine, "A\n" + listLimit + "\n", "\\X", {}},
      {"licence lines 2 and 4 one character wider",
       fine,
       fine,
       "A\r\n" + listLimit + "m\r\n\r\n" + listLimit + "m\r\nshort\r\n",
       "\\X",
       {": licence ('LIC.TXT') line 2: ", "wider than the 404 pixels of the message list",
        ": licence ('LIC.TXT') line 4: "}},
      {"a title of 200 bytes", std::string(200, 'T'), fine, "A\n", "\\X", {}},
      {"a title of 202 bytes in 101 characters",
       Repeat("\xC3\xA9", 101),
       fine,
       "A\n",
       "\\X",
       {": title: 202 bytes in UTF-8, more than the 200 of the desktop folder's name"}},
      {"a default directory with blanks", fine, fine, "A\n", "\\PROGRAM FILES\\HELLO WORLD", {}},
      {"a default directory of one long word",
       fine,
       fine,
       "A\n",
       "\\" + std::string(60, 'W'),
       {": default_dir: ", "of the question box's text (the create question cuts it)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> warnings = Warnings(c.title, c.intro, c.licence, c.defaultDir);
    std::string all;
    for (const std::string& w : warnings) all += w + "\n";
    size_t at = 0;
    for (const std::string& piece : c.warnings) {
      at = all.find(piece, at);
      ASSERT_NE(at, std::string::npos) << piece << "\n" << all;
    }
    if (c.warnings.empty()) {
      EXPECT_TRUE(warnings.empty()) << all;
    }
    for (const std::string& w : warnings) EXPECT_EQ(w.rfind(Path("m.toml") + ": ", 0), 0u) << w;
  }
}

}  // namespace
