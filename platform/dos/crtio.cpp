// The C library's file calls on platform paths. Each call resolves its path
// through the path layer and then makes the host call; a path that cannot be
// resolved (empty, UNC, unmapped drive, a relative path without a current
// directory) fails with ENOENT, and a component with a character the
// platform's file system refuses in names fails with EINVAL.
#include "platform/crtio.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/dos/faults.h"
#include "platform/dos/paths.h"

namespace {

bool ValidName(const std::string& name) {
  for (unsigned char c : name)
    if (c < 0x20 || std::strchr(":*?\"<>|", c)) return false;
  return true;
}

// The host path of a platform path, or nullopt with errno set.
std::optional<std::string> HostPath(const char* path) {
  if (!path) {
    errno = EINVAL;
    return std::nullopt;
  }
  std::optional<vorn::paths::Resolved> resolved = vorn::paths::Resolve(path);
  if (!resolved) {
    errno = ENOENT;
    return std::nullopt;
  }
  for (const std::string& part : resolved->parts) {
    if (!ValidName(part)) {
      errno = EINVAL;
      return std::nullopt;
    }
  }
  std::optional<std::string> host = vorn::paths::ToHost(path);
  if (!host) errno = ENOENT;
  return host;
}

}  // namespace

// Opens with the host's fopen. A directory is not a file that can be opened:
// it fails with EISDIR, for reading too.
FILE* CrtOpen(const char* path, const char* mode) {
  std::optional<std::string> host = HostPath(path);
  if (!host) return nullptr;
  if (!mode) {
    errno = EINVAL;
    return nullptr;
  }
  if (vorn::faults::Fails("open")) {  // test hook: VORN_FAULTS
    errno = EACCES;
    return nullptr;
  }
  FILE* file = fopen(host->c_str(), mode);
  if (!file) return nullptr;
  struct stat info;
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

int CrtSeek(FILE* file, long offset, int origin) {
  if (!file) {
    errno = EBADF;
    return -1;
  }
  return fseek(file, offset, origin);
}

long CrtTell(FILE* file) {
  if (!file) {
    errno = EBADF;
    return -1;
  }
  return ftell(file);
}

size_t CrtRead(void* buffer, size_t size, size_t count, FILE* file) {
  if (!file || (!buffer && size && count)) {
    errno = EBADF;
    return 0;
  }
  if (vorn::faults::Fails("read")) {  // test hooks: VORN_FAULTS
    errno = EIO;
    return 0;
  }
  if (count > 1 && vorn::faults::Fails("short-read")) count /= 2;
  return fread(buffer, size, count, file);
}

size_t CrtWrite(const void* buffer, size_t size, size_t count, FILE* file) {
  if (!file || (!buffer && size && count)) {
    errno = EBADF;
    return 0;
  }
  if (vorn::faults::Fails("write")) {  // test hooks: VORN_FAULTS
    errno = ENOSPC;
    return 0;
  }
  if (count > 1 && vorn::faults::Fails("short-write")) {
    size_t put = fwrite(buffer, size, count / 2, file);
    errno = ENOSPC;
    return put;
  }
  return fwrite(buffer, size, count, file);
}

int CrtClose(FILE* file) {
  if (!file) {
    errno = EBADF;
    return EOF;
  }
  int closed = fclose(file);
  if (vorn::faults::Fails("close")) {  // test hook: VORN_FAULTS; the stream is closed all the same
    errno = EIO;
    return EOF;
  }
  return closed;
}

int CrtStat(const char* path, struct stat* info) {
  std::optional<std::string> host = HostPath(path);
  if (!host) return -1;
  if (!info) {
    errno = EINVAL;
    return -1;
  }
  return stat(host->c_str(), info);
}

// Creates one directory with mode 0777 less the umask. The root of a drive
// exists already (EEXIST).
int CrtMkdir(const char* path) {
  std::optional<std::string> host = HostPath(path);
  if (!host) return -1;
  if (vorn::faults::Fails("mkdir")) {  // test hook: VORN_FAULTS
    errno = EROFS;
    return -1;
  }
  return mkdir(host->c_str(), 0777);
}

// Sets the access and modification times; null times mean now.
int CrtUtime(const char* path, const struct utimbuf* times) {
  std::optional<std::string> host = HostPath(path);
  if (!host) return -1;
  if (vorn::faults::Fails("utime")) {  // test hook: VORN_FAULTS
    errno = EROFS;
    return -1;
  }
  return utime(host->c_str(), times);
}

int CrtRemove(const char* path) {
  std::optional<std::string> host = HostPath(path);
  if (!host) return -1;
  return remove(host->c_str());
}

int CrtRename(const char* from, const char* to) {
  std::optional<std::string> hostFrom = HostPath(from);
  if (!hostFrom) return -1;
  std::optional<std::string> hostTo = HostPath(to);
  if (!hostTo) return -1;
  if (vorn::faults::Fails("rename")) {  // test hook: VORN_FAULTS
    errno = EROFS;
    return -1;
  }
  return rename(hostFrom->c_str(), hostTo->c_str());
}
