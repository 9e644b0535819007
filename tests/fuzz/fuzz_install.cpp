// Fuzz driver: the whole installation, headless, over a damaged package,
// through the real installer program. The installer's process state (its
// window system, its single instances, its exit) cannot be reset between
// inputs, so each input is one run of the installer as a subprocess, in a
// fresh sandbox with its own drive C and desktop store; libFuzzer sees the
// coverage of this driver only, and mutates blindly as far as the installer
// is concerned. About 10 to 50 inputs a second.
//
// The input: one flag byte, then everything that follows the program image
// (the record chain and the trailer). Flag bit 0 set: the trailer is made to
// match again, so that the check passes and the wizard runs without the
// corrupt-file box. The driver predicts the check in-process, answers the box
// with Cancel when it is due, walks the wizard into C:\APPS\TEST and applies
// the same rules as the mutation tests: no signal, no hang, exit 0 or 2,
// nothing written outside the destination and the desktop store, no
// temporary file left, every file in the destination reported installed with
// its size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "startup/verify.h"
#include "tests/e2e/harness.h"
#include "tests/reliability/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  static std::string image = e2e::ReadFile(rel::CompactStub());
  std::string bytes = image;
  bytes.append((const char*)data + 1, size - 1);
  if ((data[0] & 1) && bytes.size() >= image.size() + 50) {
    bytes.resize(bytes.size() - 50);
    bytes += e2e::Trailer(bytes);
  }
  e2e::TempDir dir;
  std::string program = dir / "setup";
  if (!rel::WriteProgram(program, bytes)) return 0;
  bool corrupt = rel::VerifyFile(program) == VERIFY_CORRUPT;
  rel::Rules rules;
  rules.exitCodes = {0, 2};
  rules.corruptBox = corrupt;
  rel::Outcome outcome = rel::RunChecked(program, rel::InstallScript(corrupt), rules, {}, 30);
  if (!outcome.problems.empty()) {
    fprintf(stderr, "fuzz_install: an unsafe run:\n%s\n", outcome.Describe().c_str());
    abort();
  }
  return 0;
}
