// The control tables of docs/window-system.md against the installer: each
// dialog is opened and dumped, and its controls (ids and kinds in template
// order, the push buttons' texts) must be those the document lists.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

struct Control {
  std::string id, kind, text;
  bool operator==(const Control&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Control& c) {
  return out << c.id << " " << c.kind << " \"" << c.text << "\"";
}

// The rows of the first table behind the line that starts with `heading`:
// id, kind and, for a push button, the text between the double quotes.
std::vector<Control> DocumentedControls(const std::string& heading) {
  std::istringstream doc(e2e::ReadFile(std::string(VORN_SOURCE_DIR) + "/docs/window-system.md"));
  std::vector<Control> rows;
  std::string line;
  bool found = false;
  while (std::getline(doc, line)) {
    if (!found) {
      found = line.rfind(heading, 0) == 0;
      continue;
    }
    if (line.rfind("| ", 0) != 0) {
      if (!rows.empty()) break;
      continue;
    }
    std::vector<std::string> cells;
    for (size_t at = 1; at < line.size();) {
      size_t end = line.find(" |", at);
      if (end == std::string::npos) break;
      std::string cell = line.substr(at, end - at);
      cell.erase(0, cell.find_first_not_of(' '));
      cells.push_back(cell);
      at = end + 2;
    }
    if (cells.size() < 3 || cells[0] == "id" || cells[0].find_first_not_of("0123456789") != std::string::npos)
      continue;
    Control c{cells[0], cells[1], ""};
    if (c.kind == "button" && cells[2].size() >= 2 && cells[2][0] == '"')
      c.text = cells[2].substr(1, cells[2].find('"', 1) - 1);
    rows.push_back(c);
  }
  return rows;
}

// The controls of the dialog `templateId` in the run's first dump of it.
std::vector<Control> DumpedControls(const e2e::Run& run, const std::string& templateId) {
  std::vector<Control> out;
  for (const e2e::Event& e : run.Of("dump"))
    if (e[0] == templateId) out.push_back({e[1], e[2], e[2] == "button" ? e[3] : ""});
  return out;
}

TEST(DialogIds, TheDocumentsTablesAreTheDialogs) {
  e2e::TempDir packages;
  std::string program = e2e::BuildOneFilePackage(packages);
  ASSERT_FALSE(program.empty());
  struct Dialog {
    const char* heading;
    const char* templateId;
    std::string script;
  };
  const std::vector<Dialog> dialogs = {
      {"**Wizard, template 100**", "100", "dump\nclick 2\nclick 6\n"},
      {"**Question box, template 5003**", "5003", "click 2\ndump\nclick 6\n"},
      {"**File dialog, template 256**", "256",
       "click 1\nclick 1\nclick 118\ndump\nclick 2\nclick 2\nclick 6\n"},
  };
  for (const Dialog& d : dialogs) {
    SCOPED_TRACE(d.heading);
    std::vector<Control> documented = DocumentedControls(d.heading);
    ASSERT_FALSE(documented.empty());
    e2e::Sandbox box;
    e2e::Run run = e2e::RunSetup(box, program, d.script);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(DumpedControls(run, d.templateId), documented) << run.traceText;
  }

  // What the file dialog keeps visible once the installer has hidden its
  // controls: the drive and directory lists with their labels, OK, Cancel
  // and the icons. Help stays hidden: the dialog's flags do not ask for it.
  {
    e2e::Sandbox box;
    e2e::Run run = e2e::RunSetup(box, program, "click 1\nclick 1\nclick 118\ndump\nclick 2\nclick 2\nclick 6\n");
    std::vector<std::string> visible;
    for (const e2e::Event& e : run.Of("dump"))
      if (e[0] == "256" && e.fields.size() > 4 && (" " + e[4] + " ").find(" visible ") != std::string::npos)
        visible.push_back(e[1]);
    EXPECT_EQ(visible, (std::vector<std::string>{"259", "260", "263", "264", "1", "2", "116", "100"}))
        << run.traceText;
  }

  // The corrupt-file box: a message box, its text, icon and answer buttons.
  // The byte changed is the last one of the package's last record, not one
  // of the program image, which the damaged program still has to run.
  std::string damaged = e2e::ReadFile(program);
  damaged[damaged.size() - 55] ^= 0x01;
  e2e::WriteFile(packages / "damaged", damaged, true);
  e2e::Sandbox box;
  e2e::Run run = e2e::RunSetup(box, packages / "damaged", "dump\nclick 1\n");
  EXPECT_EQ(run.exitCode, 1) << run.stderrText;
  std::vector<Control> box65520 = {
      {"65521", "static", ""}, {"65522", "static", ""}, {"1", "button", "OK"}, {"2", "button", "Cancel"}};
  EXPECT_EQ(DumpedControls(run, "65520"), box65520) << run.traceText;
  std::string doc = e2e::ReadFile(std::string(VORN_SOURCE_DIR) + "/docs/window-system.md");
  for (const char* claim : {"**Message boxes, template 65520.**", "its text is control 65521", "icon 65522",
                            "| \"OK\" 1 (the default), \"Cancel\" 2 |"})
    EXPECT_NE(doc.find(claim), std::string::npos) << claim;
}

}  // namespace
