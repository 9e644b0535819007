// Unattended installs: the README's own examples run as written on the
// bundled example, and the scripts `vorn-pack script` writes, each on a
// destination that exists and on one that does not yet.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

const std::vector<std::string> kExampleFiles = {"hello",     "README.TXT",   "HELLO.INF",
                                                "SETUP.CMD", "WHATSNEW.TXT", "HELLO.DAT"};

// The shell blocks of the README (lines indented by four blanks, in a row)
// that run the packed example with an install script, without the indent.
std::vector<std::string> UnattendedExamples() {
  std::istringstream readme(e2e::ReadFile(std::string(VORN_SOURCE_DIR) + "/README.md"));
  std::vector<std::string> blocks;
  std::string block, line;
  auto flush = [&] {
    if (block.find("VORN_SCRIPT=install.script ./hello-setup") != std::string::npos) blocks.push_back(block);
    block.clear();
  };
  while (std::getline(readme, line)) {
    if (line.rfind("    ", 0) == 0)
      block += line.substr(4) + "\n";
    else
      flush();
  }
  flush();
  return blocks;
}

// Packs examples/hello.toml into dir/hello-setup; "" (with the output in
// *error) when vorn-pack fails or warns.
std::string PackExample(const std::string& dir, std::string* error) {
  std::string out = dir + "/hello-setup";
  e2e::Run r =
      e2e::RunProgram({e2e::PackProgram(), "build", std::string(VORN_SOURCE_DIR) + "/examples/hello.toml",
                       "-o", out, "--stub", e2e::SetupProgram()});
  *error = r.stdoutText + r.stderrText;
  return r.exitCode == 0 && r.stderrText.empty() ? out : "";
}

// A home, data and configuration directories and a working directory in
// one scratch directory: drive C is the home, the desktop store and its
// export live below it, nothing is written outside.
std::vector<std::pair<std::string, std::string>> ScratchEnvironment(const e2e::TempDir& scratch) {
  std::string packDir = std::filesystem::path(e2e::PackProgram()).parent_path().string();
  const char* path = getenv("PATH");
  return {{"HOME", scratch / "home"},
          {"XDG_DATA_HOME", scratch / "home/.local/share"},
          {"XDG_CONFIG_HOME", scratch / "home/.config"},
          {"PATH", packDir + ":" + (path ? path : "/usr/bin:/bin")}};
}

TEST(Unattended, ReadmeExamplesRunAsWritten) {
  std::vector<std::string> examples = UnattendedExamples();
  ASSERT_FALSE(examples.empty()) << "README.md shows no unattended install of hello-setup";
  for (const std::string& example : examples) {
    SCOPED_TRACE(example);
    e2e::TempDir scratch;
    e2e::MakeDirs(scratch / "home");
    std::string error;
    ASSERT_FALSE(PackExample(scratch.path, &error).empty()) << error;
    // First into a destination that does not exist, then into the one the
    // first run made.
    for (const char* round : {"a new directory", "an existing directory"}) {
      SCOPED_TRACE(round);
      e2e::Run r = e2e::RunProgram({"/bin/bash", "-euo", "pipefail", "-c", example},
                                   ScratchEnvironment(scratch), scratch.path);
      EXPECT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
      for (const std::string& name : kExampleFiles)
        EXPECT_EQ(e2e::ReadFile(scratch / ("home/APPS/HELLO/" + name)),
                  e2e::ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/" + name))
            << name;
    }
  }
}

struct ScriptCase {
  const char* label;
  std::vector<std::string> options;  // of `vorn-pack script`; "@" stands for the sandbox
  const char* installed;             // host directory below the sandbox, "" for none
  bool exists;                       // the destination is made before the run
};

std::string Expand(const std::string& text, const std::string& root) {
  std::string out = text;
  for (size_t at; (at = out.find('@')) != std::string::npos;) out.replace(at, 1, root);
  return out;
}

TEST(Unattended, ScriptsInstallWhetherOrNotTheDestinationExists) {
  e2e::TempDir packages;
  e2e::Manifest m;
  m.files = {{"A.TXT", "alpha", "T", "Alpha"}, {"B.DAT", "beta", "U", ""}};
  std::string error;
  std::string program = e2e::BuildPackage(packages, m, "setup", &error);
  ASSERT_FALSE(program.empty()) << error;
  const std::vector<ScriptCase> cases = {
      {"the default directory, missing", {}, "c/APPS/TEST", false},
      {"the default directory, existing", {}, "c/APPS/TEST", true},
      {"a drive path three levels deep, missing",
       {"--dest", "C:\\ONE\\TWO\\THREE"},
       "c/ONE/TWO/THREE",
       false},
      {"a drive path, existing", {"--dest", "c:\\one"}, "c/one", true},
      {"a host path, missing", {"--dest", "@/c/host dir/x"}, "c/host dir/x", false},
      {"the licence declined", {"--decline-licence"}, "", false},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::Sandbox box;
    std::vector<std::string> argv = {e2e::PackProgram(), "script", program};
    for (const std::string& o : c.options) argv.push_back(Expand(o, box.root.path));
    e2e::Run script = e2e::RunProgram(argv);
    ASSERT_EQ(script.exitCode, 0) << script.stderrText;
    if (c.exists) e2e::MakeDirs(box.root / c.installed);
    e2e::Run run = e2e::RunSetup(box, program, script.stdoutText);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText << run.traceText;
    EXPECT_TRUE(run.Has("dismiss", {"100", "0"}));
    if (*c.installed == '\0') {
      EXPECT_TRUE(run.Has("dismiss", {"5003", "1"})) << "Yes to the quit question";
      EXPECT_TRUE(std::filesystem::is_empty(box.DriveC())) << "nothing is installed";
      continue;
    }
    EXPECT_EQ(e2e::ReadFile(box.root / (std::string(c.installed) + "/A.TXT")), "alpha");
    EXPECT_EQ(e2e::ReadFile(box.root / (std::string(c.installed) + "/B.DAT")), "beta");
    // The create question comes only for a missing directory; for an
    // existing one the script's Yes is a refused action.
    EXPECT_EQ(run.Has("dismiss", {"5003", "1"}), !c.exists);
    bool refused = false;
    for (const e2e::Event& e : run.Of("note"))
      refused |= e[0].find("there is no control 6 of dialog 100") != std::string::npos;
    EXPECT_EQ(refused, c.exists);
  }
}

// What `vorn-pack script` refuses: a destination the installer could not
// make, and a damaged package (the installer would stop at its warning).
TEST(Unattended, ScriptRefusals) {
  e2e::TempDir packages;
  std::string program = e2e::BuildOneFilePackage(packages);
  ASSERT_FALSE(program.empty());
  struct Refusal {
    std::vector<std::string> options;
    int exitCode;
    const char* message;
  };
  const std::vector<Refusal> refusals = {
      {{"--dest", "APPS\\TEST"}, 2, "is not absolute"},
      {{"--dest", "C:APPS"}, 2, "no backslash behind the drive's colon"},
      {{"--dest", "C:\\A*B"}, 2, "the character '*'"},
      {{"--dest", "C:\\" + std::string(260, 'x')}, 2, "longer than the 255 characters"},
      {{"--dest", "C:\\\xE2\x82\xAC"}, 2, "U+20AC"},
      {{"--dest", "C:\\X", "--decline-licence"}, 2, "exclude each other"},
  };
  for (const Refusal& r : refusals) {
    std::vector<std::string> argv = {e2e::PackProgram(), "script", program};
    argv.insert(argv.end(), r.options.begin(), r.options.end());
    e2e::Run run = e2e::RunProgram(argv);
    EXPECT_EQ(run.exitCode, r.exitCode) << r.message;
    EXPECT_NE(run.stderrText.find(r.message), std::string::npos) << run.stderrText;
    EXPECT_TRUE(run.stdoutText.empty()) << run.stdoutText;
  }
  std::string damaged = e2e::ReadFile(program);
  damaged[damaged.size() / 2] ^= 0x01;
  e2e::WriteFile(packages / "damaged", damaged, true);
  e2e::Run run = e2e::RunProgram({e2e::PackProgram(), "script", packages / "damaged"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.stderrText.find("corrupt-file warning"), std::string::npos) << run.stderrText;
  EXPECT_TRUE(run.stdoutText.empty());
}

}  // namespace
