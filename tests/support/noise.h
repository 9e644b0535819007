// Bytes that DEFLATE cannot shrink, the same for the same `start`: a linear
// congruential sequence's high bytes, so that a test's input is repeatable
// without a file in the repository.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorntest {

inline std::string Noise(size_t size, uint32_t start) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; i++) {
    start = start * 1664525u + 1013904223u;
    out[i] = (char)(start >> 24);
  }
  return out;
}

}  // namespace vorntest
