// Whole host files as text, through the C library's streams (the installer
// program links no C++ stream library).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::host {

// The bytes of the file at `hostPath`; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& hostPath, std::string& out);

// The lines of `text` split at line feeds, as std::getline reads them: the
// line feed is not kept, and a last line without one counts, an empty one
// behind the last line feed does not.
std::vector<std::string_view> Lines(std::string_view text);

}  // namespace vorn::host
