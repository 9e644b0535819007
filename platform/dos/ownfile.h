// Where the running program's own file is: the installer reads its package
// from it and checks it against its trailer; vorn-pack finds its stub beside
// it.
#pragma once

#include <string>

namespace vorn::dos {

// The absolute host path of the program's own file, symbolic links
// resolved: what `procLink` (normally /proc/self/exe) names when it can be
// read; else the invocation name, as a path when it holds a slash, and
// otherwise the first executable regular file of that name in the
// directories of PATH (an empty entry is the current directory; without
// PATH, /bin and /usr/bin). Empty when none of these finds a file.
std::string FindOwnFile(const char* invocationName, const char* procLink = "/proc/self/exe");

}  // namespace vorn::dos
