// The question box: its text, its keys and buttons, and the quit question's
// effect on the wizard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::Run;
using e2e::Sandbox;

const char kQuit[] = "Are you sure you want to quit the installation program ?";

struct AnswerCase {
  const char* label;
  std::string answer;  // script lines given while the box is up
  std::string result;  // the box's result
  bool wizardEnds;
};

TEST(QuestionBox, AnswersToTheQuitQuestion) {
  e2e::TempDir packages;
  std::string program = e2e::BuildOneFilePackage(packages);
  ASSERT_FALSE(program.empty());
  const std::vector<AnswerCase> cases = {
      {"Enter presses the default No", "key enter\n", "0", false},
      {"Escape answers No", "key esc\n", "0", false},
      {"No", "click 7\n", "0", false},
      {"Yes", "click 6\n", "1", true},
      {"Enter on Yes after tabbing to it", "key tab\nkey enter\n", "1", true},
      {"Alt+Y", "key alt+y\n", "1", true},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    // Enter in the wizard: the focus is on Cancel, the template's default button.
    std::string script = "key enter\n" + c.answer + (c.wizardEnds ? "" : "click 2\nclick 6\n");
    e2e::Run run = e2e::RunSetup(box, program, script);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_TRUE(run.Has("dialog", {"5003"})) << run.traceText;
    EXPECT_TRUE(run.Has("text", {"5003", "5004", kQuit}));
    int first = run.IndexOf("dismiss", {"5003"});
    ASSERT_GE(first, 0);
    EXPECT_EQ(run.events[(size_t)first][1], c.result);
    // On No the wizard stays: the second quit question is asked.
    EXPECT_EQ(run.IndexOf("dialog", {"5003"}, first) >= 0, !c.wizardEnds);
    EXPECT_TRUE(run.Has("dismiss", {"100", "0"}));
  }
}

// Enter in a control that has no use for it reaches the dialog, whose
// default push button is Cancel: the quit question comes up, and Yes ends
// the wizard. The destination entry field; the message list, reached by a
// click on a line or by Tab.
TEST(QuestionBox, EnterInAControlWithoutUseForItPressesCancel) {
  e2e::TempDir packages;
  std::string program = e2e::BuildOneFilePackage(packages);
  ASSERT_FALSE(program.empty());
  struct Case {
    const char* label;
    const char* reach;    // the script up to the focused control
    const char* control;  // the control that has the focus
  };
  const Case cases[] = {
      {"the destination entry field", "click 1\nclick 1\nfill 117 C:\\ELSEWHERE\n", "117"},
      {"a click on a line of the message list", "click 101\n", "101"},
      {"Tab from Cancel past Previous, Next and Help", "key tab\nkey tab\nkey tab\n", "101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    e2e::Run run = e2e::RunSetup(box, program, std::string(c.reach) + "dump\nkey enter\nclick 6\n");
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    bool focused = false;
    for (const e2e::Event& e : run.Of("dump"))
      focused |= e.fields.size() >= 5 && e.fields[1] == c.control && e.fields[4].find("focused") != std::string::npos;
    EXPECT_TRUE(focused) << run.traceText;
    EXPECT_TRUE(run.Has("text", {"5003", "5004", kQuit}));
    EXPECT_TRUE(run.Has("dismiss", {"5003", "1"}));
    EXPECT_TRUE(run.Has("dismiss", {"100", "0"}));
    EXPECT_FALSE(e2e::FileExists(box.DriveC() + "/ELSEWHERE"));
  }
}

// The box is modal: while it is up, the wizard's buttons cannot be pressed.
TEST(QuestionBox, WizardTakesNoInputWhileTheBoxIsUp) {
  e2e::TempDir packages;
  std::string program = e2e::BuildOneFilePackage(packages);
  ASSERT_FALSE(program.empty());
  Sandbox box;
  e2e::Run run = e2e::RunSetup(box, program, "click 2\nclick 1\nclick 7\nclick 2\nclick 6\n");
  EXPECT_EQ(run.exitCode, 0) << run.stderrText;
  // "click 1" reached the box (which has no control 1) and not Next.
  for (const std::string& item : run.ListItems()) EXPECT_NE(item, "The licence agreement was accepted");
}

}  // namespace
