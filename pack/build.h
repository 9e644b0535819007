// Writing a package: the stub program image, the record chain, the trailer.
#pragma once

#include <string>

#include "pack/manifest.h"

namespace vornpack {

#define PACK_FREE_TEXT "vorn-pack          "  // the trailer's 19 free bytes

// Writes `manifest` behind the stub at `stubPath` into `outputPath`, by way of
// a temporary file in the output's directory that is renamed into place, and
// makes it executable. Returns false with `error` set; nothing is left behind.
bool BuildPackage(const Manifest& manifest, const std::string& stubPath, const std::string& outputPath,
                  int level, std::string& error);

}  // namespace vornpack
