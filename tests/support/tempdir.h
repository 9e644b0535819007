// A directory made with mkdtemp under /tmp, removed with everything in it
// when it goes out of scope. Read-only files and directories a test left
// behind are made writable first, so that nothing stays in /tmp. A failed
// mkdtemp aborts: no test can go on without its directory.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace vorntest {

class TempDir {
 public:
  // `tag` names the directory (/tmp/vorn-TAG-XXXXXX) so that one left by a
  // crash says which test made it.
  explicit TempDir(const std::string& tag = "test") {
    std::string pattern = "/tmp/vorn-" + tag + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror(("mkdtemp " + pattern).c_str());
      std::abort();
    }
    path_ = pattern;
  }
  ~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  const char* c_str() const { return path_.c_str(); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace vorntest
