// Helpers of the packing tool's tests: a temporary directory, files, running
// vorn-pack as a subprocess.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/tempdir.h"

namespace packtest {

using Bytes = std::vector<uint8_t>;

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
  }
  void TearDown() override {}

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& content) {
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  }
  std::string Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs vorn-pack with `args` (already quoted) and the environment prefix
  // `env`; returns its standard output and error together.
  std::string Pack(const std::string& args, int* exitCode, const std::string& env = "") {
    std::string command = "cd " + Quote(dir_) + " && HOME=" + Quote(dir_) + " VORN_DRIVE_C=" + Quote(dir_) +
                          " " + env + " " + Quote(VORN_PACK_EXE) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int status = pclose(pipe);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
  }
  vorntest::TempDir temp_{"pack-test"};
  std::string dir_;
};

}  // namespace packtest
