#include "platform/dos/hostfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorn::host {

namespace {

bool Refuse(std::string* reason, std::string text) {
  if (reason) *reason = std::move(text);
  return false;
}

}  // namespace

bool ReadWholeFile(const std::string& hostPath, std::string& out, const ReadLimits& limits, std::string* reason) {
  return ReadWholeFileAt(AT_FDCWD, hostPath, out, limits, reason);
}

bool ReadWholeFileAt(int directory, const std::string& name, std::string& out, const ReadLimits& limits,
                     std::string* reason, int* error) {
  out.clear();
  int unused = 0;
  if (!error) error = &unused;
  *error = 0;
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (!limits.followLinks) flags |= O_NOFOLLOW;
  int fd = openat(directory, name.c_str(), flags);
  if (fd < 0) {
    *error = errno;
    return Refuse(reason, errno == ELOOP && !limits.followLinks ? "a symbolic link" : std::strerror(errno));
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    return Refuse(reason, std::strerror(e));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return Refuse(reason, "not a regular file");
  }
  std::string tooLarge = "larger than " + std::to_string(limits.maxBytes) + " bytes";
  if (static_cast<unsigned long long>(st.st_size) > limits.maxBytes) {
    close(fd);
    return Refuse(reason, tooLarge);
  }
  out.reserve(static_cast<size_t>(st.st_size));  // the size it has now, within the limit
  // The size can change while the file is read: the limit holds for what is
  // read, not for what fstat said.
  char block[8192];
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      close(fd);
      out.clear();
      *error = e;
      return Refuse(reason, std::strerror(e));
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > limits.maxBytes) {
      close(fd);
      out.clear();
      return Refuse(reason, tooLarge);
    }
    out.append(block, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

namespace {
struct FileId {
  dev_t device;
  ino_t inode;
};
std::vector<FileId> g_ownInputs;
}  // namespace

void NoteOwnInput(const std::string& hostPath) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) == 0) g_ownInputs.push_back({st.st_dev, st.st_ino});
}

bool IsOwnInput(const struct stat& file) {
  for (const FileId& id : g_ownInputs)
    if (id.device == file.st_dev && id.inode == file.st_ino) return true;
  return false;
}

const char* KindOf(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string CheckReplaceable(const std::string& hostPath) {
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) return errno == ENOENT ? "" : std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return std::string("it is ") + KindOf(st.st_mode) + ", not a regular file";
  if (IsOwnInput(st)) return "it is one of the program's own inputs";
  return "";
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    // After "a\n" nothing is left, so no empty line follows.
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace vorn::host
