// Every input kept for a fuzz target (its starting corpus and the inputs that
// once made it fail) replayed through the target built without libFuzzer,
// in this build, sanitizers included when they are on.
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

TEST(FuzzReplay, KeptInputsRunClean) {
  for (const char* target : {"fuzz_scan", "fuzz_install", "fuzz_manifest", "fuzz_script", "fuzz_setup"}) {
    std::string corpus = std::string(VORN_FUZZ_DIR) + "/corpus/" + target;
    std::string regressions = std::string(VORN_FUZZ_DIR) + "/regressions/" + target;
    e2e::Run run = e2e::RunProgram({std::string(REPLAY_DIR) + "/replay_" + target, corpus, regressions}, {}, "", 300);
    EXPECT_EQ(run.exitCode, 0) << target << ":\n" << run.stderrText.substr(run.stderrText.size() > 3000 ? run.stderrText.size() - 3000 : 0);
    EXPECT_NE(run.stdoutText.find("replayed "), std::string::npos) << target;
  }
}

}  // namespace
