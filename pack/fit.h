// Whether a package's texts fit the installer's controls that show them,
// measured with the installer's own font through the platform's drawing layer.
#pragma once

#include <string>
#include <vector>

#include "pack/manifest.h"

namespace vornpack {

// One warning a text that does not fit: "intro: 470 pixels wide, wider than
// the 426 pixels of the wizard's introduction line (it is cut at both ends)".
// Each names the manifest's field and, for the licence, the line.
std::vector<std::string> CheckTextFit(const Manifest& manifest);

}  // namespace vornpack
