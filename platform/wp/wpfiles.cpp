// Files of the desktop store and the export: directories made as needed, and
// new files that never follow a planted link nor reuse an existing entry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/dos/faults.h"
#include "platform/wp/shell.h"

namespace vorn::wp {

bool MakeDirectories(const std::string& path, std::vector<std::string>* made) {
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    std::string prefix = path.substr(0, at);
    int result = prefix.empty() ? -1 : mkdir(prefix.c_str(), 0777);
    if (result == 0 && made != nullptr) made->push_back(prefix);
    if (!prefix.empty() && result != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) break;
  }
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int CreateExclusive(int dirFd, const std::string& prefix, const std::string& suffix, mode_t mode, std::string& name) {
  std::string pid = std::to_string(getpid());
  for (int n = 0; n < 100; ++n) {
    // For process 41: ".vorn-41.tmp", then ".vorn-41-1.tmp".
    name = prefix + pid + (n == 0 ? "" : "-" + std::to_string(n)) + suffix;
    int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // Only a taken name is worth another try.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool WriteAll(int fd, std::string_view text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take only part of the text; the loop resumes after it.
    done += (size_t)n;
  }
  return true;
}

bool ReplaceFile(int dirFd, const std::string& name, std::string_view text, mode_t mode, bool sync) {
  SweepStaleExportTemporaries(dirFd);
  std::string temp;
  int fd = CreateExclusive(dirFd, ".vorn-", ".tmp", mode, temp);
  if (fd < 0) return false;
  int slot = RememberTemporary(dirFd, temp);
  if (faults::Fails("pause-in-export")) raise(SIGSTOP);  // test hook: VORN_FAULTS
  bool ok = WriteAll(fd, text);
  ok = ok && (!sync || fsync(fd) == 0);
  ok = close(fd) == 0 && ok;
  ok = ok && renameat(dirFd, temp.c_str(), dirFd, name.c_str()) == 0;
  if (!ok) unlinkat(dirFd, temp.c_str(), 0);
  ForgetTemporary(slot);
  return ok;
}

}  // namespace vorn::wp
