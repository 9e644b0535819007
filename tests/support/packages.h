// Package contents tests share, as manifests for e2e::BuildPackage or
// rel::PackPackage.
#pragma once

#include <string>

#include "tests/e2e/harness.h"

namespace vorntest {

// Three files, extracted last one first: a text, `big` (noise, so that it
// takes several reads and writes), and `last` (a text).
inline e2e::Manifest ThreeFiles(const std::string& big, const std::string& last) {
  e2e::Manifest m;
  m.files = {{"FIRST.TXT", "the first file\n", "T", "First"}, {"BIG.BIN", big, "P", "Big"}, {"LAST.TXT", last, "T", "Last"}};
  return m;
}

}  // namespace vorntest
