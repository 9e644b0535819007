// The program's own file, with or without /proc.
#include "platform/dos/ownfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace vorn::dos {
namespace {

// The canonical form of an existing regular file's path; empty otherwise.
std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  struct stat info;
  if (!realpath(path.c_str(), resolved) || stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) return "";
  return resolved;
}

// The first executable regular file `name` in the directories of PATH, as
// the shell and execvp search them.
std::string SearchPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string list = path ? path : "/bin:/usr/bin";
  size_t start = 0;
  for (;;) {
    size_t colon = list.find(':', start);
    std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) {
      std::string found = Resolved(candidate);
      if (!found.empty()) return found;
    }
    if (colon == std::string::npos) return "";
    start = colon + 1;
  }
}

}  // namespace

std::string FindOwnFile(const char* invocationName, const char* procLink) {
  if (procLink) {
    char exe[PATH_MAX];
    ssize_t n = readlink(procLink, exe, sizeof exe - 1);
    if (n > 0) {
      exe[n] = 0;
      return exe;
    }
  }
  if (!invocationName || !*invocationName) return "";
  if (strchr(invocationName, '/')) return Resolved(invocationName);
  return SearchPath(invocationName);
}

}  // namespace vorn::dos
