// libFuzzer target: any input is a raw DEFLATE stream whose stored length is
// its size. Both ways of decoding it must agree in result, output, flushes,
// input calls and CompressedLeft; the output stays bounded, the hooks see
// only the window and the input buffer, and nothing reads outside them.
#include <cstdio>
#include <cstdlib>

#include "tests/extract/inflate_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Bytes stream(data, data + size);
  std::string problem = CheckBothWays(stream);
  if (!problem.empty()) {
    fprintf(stderr, "fuzz_inflate: %s\n", problem.c_str());
    abort();
  }
  return 0;
}
