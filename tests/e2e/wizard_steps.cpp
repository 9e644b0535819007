// The wizard's step table, driven through the headless front end: for each
// step and button, what is appended to the message list, the prompt line,
// the controls shown, hidden, enabled and disabled, the progress bar, and
// the step reached (told by the help text that a following Help appends).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::Event;
using e2e::Run;
using e2e::Sandbox;
using Items = std::vector<std::string>;

// The texts below are compared whole with what the trace records, so spelling, punctuation and the
// blank at the end of kInstalledIn all count. Each array entry is one line of the message list, in
// order.
const Items kAccepted = {"The licence agreement was accepted",
                         "The next step will ask for a path to install to."};
const Items kHelpLicence = {"You have to accept the licence agreement before",
                            "being able to continue installation."};
const Items kHelpPath = {"Enter a path for the application files", "If the path does'nt exist, it will be",
                         "created for you."};
const Items kHelpReady = {"The installation will be done"};
const Items kHelpFinished = {"The installation completed and a folder has been created on your desktop",
                             "You can move or copy this folder to another location."};
const Items kInstalledIn = {"The program will be installed in [C:\\APPS\\TEST\\] "};
const char kPromptLicence[] = "Read the license above and press next to accept";
const char kPromptAccepted[] = "Next step will ask you a path to install to";
const char kPromptPath[] = "Enter or select the path to install to:";
const char kPromptReady[] = "The next step will install the software";
const char kPromptDone[] = "The installation completed without error.";

// Scripts that bring a fresh wizard to each step (the destination exists).
const std::string kToLicence = "";
// Each script extends the one before it, so the order of definition matters: these strings are
// initialised from top to bottom. An existing destination raises no create question; a missing one
// would need a "click 6" in kToReady.
const std::string kToAccepted = "click 1\n";
const std::string kToDestination = kToAccepted + "click 1\n";
const std::string kToReady = kToDestination + "click 1\n";
const std::string kToFinished = kToReady + "click 1\n";

// What the trace shows between two markers: a refused click on a control
// that does not exist, which the trace records as a note naming its id.
struct Segment {
  std::vector<Event> events;
  Items items;
  // The last text set on control 104 within the segment; nullopt when none was set, which is not
  // the same as an empty text.
  std::optional<std::string> prompt;
  std::optional<std::string> entry;   // the text set on the entry field 117
  std::vector<std::string> controls;  // "show 117", "disable 105", ...
};

// Returns the first note at or after `from` whose text contains the id, or -1. It is a plain
// substring search, so a marker id has to be a number that no other note contains, such as 9001.
int MarkerIndex(const Run& run, const std::string& id, int from = 0) {
  for (size_t i = (size_t)from; i < run.events.size(); ++i)
    if (run.events[i].name == "note" && run.events[i][0].find(id) != std::string::npos) return (int)i;
  return -1;
}

// Collects what happened to dialog 100 strictly between two markers. The second is searched for
// from the first one on, so they must be given in script order; if either is missing, the
// expectations fail and an empty segment is returned.
Segment Between(const Run& run, const std::string& first, const std::string& second) {
  Segment s;
  int a = MarkerIndex(run, first), b = MarkerIndex(run, second, std::max(a, 0));
  EXPECT_GE(a, 0) << "marker " << first << " missing\n" << run.traceText;
  EXPECT_GT(b, a) << "marker " << second << " missing\n" << run.traceText;
  if (a < 0 || b < 0) return s;
  for (int i = a + 1; i < b; ++i) {
    const Event& e = run.events[(size_t)i];
    // Events of the question box carry 5003 here and are left out, so a Cancel answered with No
    // adds no items and no prompt.
    if (e[0] != "100") continue;
    if (e.name == "list" && e[1] == "101") s.items.push_back(e[2]);
    if (e.name == "text" && e[1] == "104") s.prompt = e[2];
    if (e.name == "text" && e[1] == "117") s.entry = e[2];
    if (e.name == "show" || e.name == "hide" || e.name == "enable" || e.name == "disable")
      s.controls.push_back(e.name + " " + e[1]);
  }
  return s;
}

// The bar's right end in a screenshot, turned back into a percent of
// 0, 10, 30, 50 or 100; -1 when it matches none.
int BarPercent(const Run& run, const std::string& png) {
  e2e::Picture pic;
  if (!e2e::ReadPng(png, pic)) return -1;
  int x = 0, y = 0, w = 0, h = 0;
  for (const Event& e : run.events)
    if ((e.name == "dialog" || e.name == "pos") && e[0] == "100") {
      x = std::stoi(e[1]), y = std::stoi(e[2]), w = std::stoi(e[3]), h = std::stoi(e[4]);
    }
  // The bar starts 10 pixels inside the frame. The row halfway between the groove's lines is read,
  // clear of both.
  const int border = 4, left = border + 6, row = (h / 7 + 1 + h / 5) / 2;
  uint32_t bar = pic.AtScreen(x + left, y + row);
  // Pixels are 0xRRGGBB: the green byte must be at least 0x80 and the red one at most 0x80. White
  // or light grey has a high red byte, so it gives -1.
  if (((bar >> 8) & 0xFF) < 0x80 || (bar >> 16) > 0x80) return -1;  // not green
  int right = left;
  while (right + 1 < w && pic.AtScreen(x + right + 1, y + row) == bar) ++right;
  // The drawing formula is run forward for each candidate, because its integer division drops the
  // fraction. With w = 448, 10 ends at 42 + 10 = 52, 30 at 128 + 10 = 138, 50 at 224 and 100 at
  // 439; at 0 only the first column is left.
  for (int percent : {0, 10, 30, 50, 100})
    if ((w - (2 * border + 11)) * percent / 100 + border + 6 == right) return percent;
  return -1;
}

// One row sets the fields it needs by name; the others keep these defaults.
struct StepCase {
  const char* label = "";
  std::string before = "";                         // brings the wizard to the step
  std::string action = "";                         // the button (and its answers)
  Items items = {};                                // appended by the action
  std::optional<std::string> prompt = std::nullopt;  // the prompt line afterwards; nullopt: unchanged
  // Each entry must occur among the action's changes, in any order, and extra changes pass. Items,
  // by contrast, must match exactly, so an empty list there means that nothing may be appended.
  std::vector<std::string> controls = {};
  int percent = -1;                                // the bar after the action, -1 not checked
  // The accepted and destination steps share one help text; the prompt and the controls tell those
  // two apart.
  Items nextHelp = {};                             // what Help appends in the step reached
};

// Every row runs in its own sandbox on the one package built here. `before` reaches the step, the
// action runs between markers 9001 and 9002, and Help between 9002 and 9003 reveals the step
// reached.
TEST(WizardSteps, StepTable) {
  e2e::TempDir packages;
  e2e::Manifest m;
  m.defaultDir = "\\APPS\\TEST";
  m.files = {{"A.TXT", "alpha", "U", ""}};
  std::string error;
  std::string program = e2e::BuildPackage(packages, m, "setup", &error);
  ASSERT_FALSE(program.empty()) << error;

  // Going back from the destination page does not pull the bar back: it stays at 30. Previous
  // appends the acceptance again only after that page has been seen, since until then the button
  // is disabled and the click changes nothing.
  const std::vector<StepCase> cases = {
      {.label = "licence: Next",
       .before = kToLicence,
       .action = "click 1\n",
       .items = kAccepted,
       .prompt = kPromptAccepted,
       .percent = 10,
       .nextHelp = kHelpPath},
      {.label = "licence: Help",
       .before = kToLicence,
       .action = "click 106\n",
       .items = kHelpLicence,
       .percent = 10,
       .nextHelp = kHelpLicence},
      {.label = "licence: Previous is disabled",
       .before = kToLicence,
       .action = "click 105\n",
       .percent = 10,
       .nextHelp = kHelpLicence},
      {.label = "licence: Cancel, No",
       .before = kToLicence,
       .action = "click 2\nclick 7\n",
       .percent = 10,
       .nextHelp = kHelpLicence},
      {.label = "accepted: Next shows the destination page",
       .before = kToAccepted,
       .action = "click 1\n",
       .prompt = kPromptPath,
       .controls = {"show 117", "show 118", "enable 105"},
       .percent = 30,
       .nextHelp = kHelpPath},
      {.label = "accepted: Help",
       .before = kToAccepted,
       .action = "click 106\n",
       .items = kHelpPath,
       .percent = 10,
       .nextHelp = kHelpPath},
      {.label = "accepted: Previous is still disabled",
       .before = kToAccepted,
       .action = "click 105\n",
       .percent = 10,
       .nextHelp = kHelpPath},
      {.label = "destination: Previous goes back to accepted",
       .before = kToDestination,
       .action = "click 105\n",
       .items = kAccepted,
       .prompt = kPromptAccepted,
       .controls = {"hide 117", "hide 118"},
       .percent = 30,
       .nextHelp = kHelpPath},
      {.label = "destination: Help",
       .before = kToDestination,
       .action = "click 106\n",
       .items = kHelpPath,
       .percent = 30,
       .nextHelp = kHelpPath},
      {.label = "destination: Next accepts an existing directory",
       .before = kToDestination,
       .action = "click 1\n",
       .items = kInstalledIn,
       .prompt = kPromptReady,
       .controls = {"hide 117", "hide 118"},
       .percent = 50,
       .nextHelp = kHelpReady},
      {.label = "destination: Cancel, No",
       .before = kToDestination,
       .action = "click 2\nclick 7\n",
       .percent = 30,
       .nextHelp = kHelpPath},
      {.label = "accepted again: Previous appends the acceptance again",
       .before = kToDestination + "click 105\n",
       .action = "click 105\n",
       .items = kAccepted,
       .prompt = kPromptAccepted,
       .percent = 30,
       .nextHelp = kHelpPath},
      {.label = "ready: Help",
       .before = kToReady,
       .action = "click 106\n",
       .items = kHelpReady,
       .percent = 50,
       .nextHelp = kHelpReady},
      {.label = "ready: Previous refills the default directory",
       .before = kToReady,
       .action = "click 105\n",
       .prompt = kPromptPath,
       .controls = {"show 117", "show 118", "enable 105"},
       .percent = -1,
       .nextHelp = kHelpPath},
      {.label = "ready after creating another directory: Previous refills the default directory",
       .before = kToDestination + "fill 117 C:\\OTHER\nclick 1\nclick 6\n",
       .action = "click 105\n",
       .prompt = kPromptPath,
       .controls = {"enable 105"},
       .percent = -1,
       .nextHelp = kHelpPath},
      {.label = "ready: Next installs",
       .before = kToReady,
       .action = "click 1\n",
       .items = {"Installing C:\\APPS\\TEST\\A.TXT", "Copy of 5 bytes for C:\\APPS\\TEST\\A.TXT done.", "A program group has been created on your desktop,", "Press End to exit"},
       .prompt = kPromptDone,
       .controls = {"hide 105"},
       .percent = 100,
       .nextHelp = kHelpFinished},
      {.label = "finished: Help",
       .before = kToFinished,
       .action = "click 106\n",
       .items = kHelpFinished,
       .percent = 100,
       .nextHelp = kHelpFinished},
      {.label = "finished: Cancel, No",
       .before = kToFinished,
       .action = "click 2\nclick 7\n",
       .percent = 100,
       .nextHelp = kHelpFinished},

  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    // With the directory in place, Next on the destination page needs no answer; the row that
    // fills in C:\OTHER has to say Yes itself.
    e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
    std::string shot = box.root / "after.png";
    // The wait gives the timer time to draw the bar before the shot. Help comes after marker 9002,
    // so its lines do not count as the action's items.
    std::string script = c.before + "click 9001\n" + c.action + "wait 600\nshot " + shot + "\nclick 9002\n" +
                         "click 106\nclick 9003\nclick 2\nclick 6\n";
    e2e::Run run = e2e::RunSetup(box, program, script);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    Segment action = Between(run, "9001", "9002");
    EXPECT_EQ(action.items, c.items);
    EXPECT_EQ(action.prompt, c.prompt);
    // Rows are picked by the word "refills" in their label, so a new row of this kind needs it
    // too. They expect the default directory back in the entry field, even after C:\OTHER was
    // entered.
    if (std::string(c.label).find("refills") != std::string::npos) {
      EXPECT_EQ(action.entry, std::optional<std::string>("C:\\APPS\\TEST"));
    }
    for (const std::string& control : c.controls)
      EXPECT_NE(std::find(action.controls.begin(), action.controls.end(), control), action.controls.end())
          << control;
    if (c.percent >= 0) {
      EXPECT_EQ(BarPercent(run, shot), c.percent);
    }
    EXPECT_EQ(Between(run, "9002", "9003").items, c.nextHelp) << "the step reached";
  }
}

TEST(WizardSteps, FreshStartAndTheEnd) {
  e2e::TempDir packages;
  std::string program = e2e::BuildOneFilePackage(packages);
  ASSERT_FALSE(program.empty());
  Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  // The dump precedes the first click and so shows the untouched wizard. Four presses of Next
  // reach the finished step; the fifth presses END.
  e2e::Run run = e2e::RunSetup(box, program, "dump\n" + kToFinished + "click 1\n");
  EXPECT_EQ(run.exitCode, 0) << run.stderrText;
  // Creation: the entry field and Browse hidden, Previous disabled, the
  // prompt set by the scan.
  int dialog = run.IndexOf("dialog", {"100"});
  // A missing event has index -1, so once this holds, each "greater than dialog" below also proves
  // that its event exists.
  ASSERT_GE(dialog, 0);
  int firstNote = run.IndexOf("hide", {"100", "117"});
  EXPECT_GT(firstNote, dialog);
  EXPECT_GT(run.IndexOf("hide", {"100", "118"}), dialog);
  EXPECT_GT(run.IndexOf("disable", {"100", "105"}), dialog);
  // The first text is taken because later steps rewrite the prompt.
  EXPECT_EQ(run.Texts(100, 104).front(), kPromptLicence);
  EXPECT_EQ(run.Texts(100, 103).front(), "This installs the test product");
  // The first dump: states and the entry field's limit of 256 characters.
  std::map<std::string, e2e::Event> dump;
  // Only the first record of each control is kept, so a later dump could not replace the initial
  // state.
  for (const Event& e : run.Of("dump"))
    if (e[0] == "100" && !dump.count(e[1])) dump[e[1]] = e;
  // operator[] would insert an empty event for an absent control, so presence is settled before
  // any field is read.
  ASSERT_TRUE(dump.count("117") && dump.count("118") && dump.count("105") && dump.count("2"));
  EXPECT_EQ(dump["117"][4].find("visible"), std::string::npos);
  EXPECT_NE(dump["117"][5].find("limit=256"), std::string::npos) << dump["117"][5];
  EXPECT_EQ(dump["118"][4].find("visible"), std::string::npos);
  EXPECT_EQ(dump["105"][4].find("enabled"), std::string::npos);
  EXPECT_NE(dump["2"][5].find("default"), std::string::npos) << "Cancel is the default button";
  // Centred: the frame's last position puts it in the middle of the screen.
  std::vector<Event> moves = run.Of("pos");
  ASSERT_FALSE(moves.empty());
  const Event& last = moves.back();
  // Fields 1 to 4 are x, y, width and height, on a screen of 1024 by 768: a width of 448 gives x =
  // 288.
  EXPECT_EQ(std::stoi(last[1]), (1024 - std::stoi(last[3])) / 2);
  EXPECT_EQ(std::stoi(last[2]), (768 - std::stoi(last[4])) / 2);
  // The end: Next reads END, and pressing it dismisses with 0.
  EXPECT_EQ(run.LastText(100, 1), "END");
  EXPECT_TRUE(run.Has("dismiss", {"100", "0"}));
  // The create question uses box 5003 too, so this also relies on the destination having been made
  // before the run.
  EXPECT_FALSE(run.Has("dialog", {"5003"})) << "END asks nothing";
}

}  // namespace
