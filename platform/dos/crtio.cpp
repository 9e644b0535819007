// The C library's file calls on platform paths. Each call resolves its path
// through the path layer and then makes the host call; a path that cannot be
// resolved (empty, UNC, unmapped drive, a relative path without a current
// directory) fails with ENOENT, and a component with a character the
// platform's file system refuses in names fails with EINVAL.
#include "platform/crtio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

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

namespace {

// The host name of one component, or nullopt with errno EINVAL.
std::optional<std::string> HostName(const char* name) {
  if (!name || !*name || std::strchr(name, '\\') || std::strchr(name, '/') || std::strcmp(name, ".") == 0 ||
      std::strcmp(name, "..") == 0 || !ValidName(name)) {
    errno = EINVAL;
    return std::nullopt;
  }
  return vorn::paths::Cp850ToUtf8(name);
}

// A hash of a name's upper-case form: what a name index keeps of an entry.
uint64_t FoldedHash(const std::string& upper) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : upper) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

bool IsAscii(std::string_view name) {
  for (unsigned char c : name)
    if (c >= 0x80) return false;
  return true;
}

// The folded hash of a host (UTF-8) name; false for a name without a CP850
// form. An ASCII name is its own CP850 form and only a-z change case, so it
// is hashed without a copy.
bool HostNameHash(std::string_view host, uint64_t& hash) {
  if (IsAscii(host)) {
    hash = 14695981039346656037ull;
    for (unsigned char c : host)
      hash = (hash ^ (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c)) * 1099511628211ull;
    return true;
  }
  std::optional<std::string> cp850 = vorn::paths::Utf8ToCp850(host);
  if (!cp850) return false;
  hash = FoldedHash(vorn::paths::Cp850Upper(*cp850));
  return true;
}

// The names of a directory as they were when it was first listed or looked
// up in, while CrtKeepNameIndexes holds: the hashes of their upper-case
// forms, sorted. A name whose hash is not there had no entry matching it
// but for case, so a lookup of a new name needs no listing of the directory.
struct NameIndex {
  dev_t device;
  ino_t inode;
  std::vector<uint64_t> hashes;
};
bool g_keepIndexes = false;
std::vector<NameIndex> g_indexes;

// The kept index of the directory, or nullptr; `self` gets its identity.
NameIndex* FindIndex(int directory, struct stat& self) {
  if (!g_keepIndexes || fstat(directory, &self) != 0) return nullptr;
  for (NameIndex& kept : g_indexes)
    if (kept.device == self.st_dev && kept.inode == self.st_ino) return &kept;
  return nullptr;
}

// Calls visit(host name) for every entry of the directory but "." and "..";
// while indexes are kept and the directory has none, makes its index in the
// same pass. False when the directory cannot be read.
template <typename Visit>
bool ListHostNames(int directory, Visit visit) {
  struct stat self;
  bool building = g_keepIndexes && FindIndex(directory, self) == nullptr;
  int copy = fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* handle = fdopendir(copy);
  if (!handle) {
    close(copy);
    return false;
  }
  rewinddir(handle);
  std::vector<uint64_t> hashes;
  while (dirent* entry = readdir(handle)) {
    std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    uint64_t hash;
    if (building && HostNameHash(entryName, hash)) hashes.push_back(hash);
    if (!visit(entryName)) {
      building = false;
      break;
    }
  }
  closedir(handle);
  if (building) {
    std::sort(hashes.begin(), hashes.end());
    g_indexes.push_back({self.st_dev, self.st_ino, std::move(hashes)});
  }
  return true;
}

// The one entry of the directory whose name equals `name` but for case;
// nullopt when there is none, and also (errno ENOTUNIQ) when there are more.
std::optional<std::string> MatchCaseAt(int directory, const char* name) {
  std::string wanted = vorn::paths::Cp850Upper(name);
  uint64_t wantedHash = FoldedHash(wanted);
  struct stat self;
  if (g_keepIndexes) {
    NameIndex* index = FindIndex(directory, self);
    if (index == nullptr) {
      ListHostNames(directory, [](std::string_view) { return true; });
      index = FindIndex(directory, self);
    }
    if (index != nullptr && !std::binary_search(index->hashes.begin(), index->hashes.end(), wantedHash)) {
      errno = ENOENT;
      return std::nullopt;
    }
  }
  std::optional<std::string> found;
  int matches = 0;
  bool listed = ListHostNames(directory, [&](std::string_view entryName) {
    uint64_t hash;
    if (!HostNameHash(entryName, hash) || hash != wantedHash) return true;
    std::optional<std::string> cp850 = vorn::paths::Utf8ToCp850(entryName);
    if (!cp850 || vorn::paths::Cp850Upper(*cp850) != wanted) return true;
    if (++matches == 1) found = std::string(entryName);
    return true;
  });
  if (!listed) return std::nullopt;
  if (matches > 1) errno = ENOTUNIQ;
  if (matches != 1) return std::nullopt;
  return found;
}

// The host name of an existing entry: the exact name, else its one match but
// for case, else the exact name (which then does not exist). Fails with
// ENOTUNIQ when the exact name is missing and more than one entry matches
// it but for case: which of them is meant cannot be told.
std::optional<std::string> ExistingName(int directory, const char* name) {
  std::optional<std::string> host = HostName(name);
  if (!host) return std::nullopt;
  struct stat info;
  if (fstatat(directory, host->c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return host;
  std::optional<std::string> match = MatchCaseAt(directory, name);
  if (!match && errno == ENOTUNIQ) return std::nullopt;
  return match ? match : host;
}

}  // namespace

// Copies a path into a caller's buffer, or fails with ERANGE.
static int CopyPath(const std::string& path, char* out, size_t size) {
  if (out == nullptr || path.size() >= size) {
    errno = ERANGE;
    return -1;
  }
  memcpy(out, path.c_str(), path.size() + 1);
  return 0;
}

int CrtHostPath(const char* path, char* out, size_t size) {
  std::optional<std::string> host = HostPath(path);
  return host ? CopyPath(*host, out, size) : -1;
}

int CrtPlatformPath(const char* hostPath, char* out, size_t size) {
  std::optional<std::string> platform = hostPath ? vorn::paths::FromHost(hostPath) : std::nullopt;
  if (!platform) {
    errno = ENOENT;
    return -1;
  }
  return CopyPath(*platform, out, size);
}

int CrtOpenDirectory(const char* path) {
  std::optional<std::string> host = HostPath(path);
  if (!host) return -1;
  return open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int CrtOpenSubdirectory(int directory, const char* name) {
  std::optional<std::string> host = ExistingName(directory, name);
  if (!host) return -1;
  return openat(directory, host->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int CrtCreateFile(int directory, const char* name, mode_t mode) {
  std::optional<std::string> host = HostName(name);
  if (!host) return -1;
  if (vorn::faults::Fails("open")) {  // test hook: VORN_FAULTS
    errno = EACCES;
    return -1;
  }
  int file = openat(directory, host->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (file < 0) return -1;
  flock(file, LOCK_EX | LOCK_NB);  // new, so no one else can hold it
  return file;
}

int CrtOpenUnnamedFile(int directory, mode_t mode) {
  if (vorn::faults::Fails("open")) {  // test hook: VORN_FAULTS
    errno = EACCES;
    return -1;
  }
  if (vorn::faults::Fails("unnamed")) {  // test hook: a file system without O_TMPFILE
    errno = EOPNOTSUPP;
    return -1;
  }
  int file = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (file < 0) return -1;
  if (flock(file, LOCK_EX | LOCK_NB) != 0) {
    // Without a lock the file would be no safer than a named one.
    close(file);
    errno = EOPNOTSUPP;
    return -1;
  }
  return file;
}

int CrtLinkFile(int file, int directory, const char* name) {
  std::optional<std::string> host = HostName(name);
  if (!host) return -1;
  if (linkat(file, "", directory, host->c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return -1;
  // AT_EMPTY_PATH needs a privilege; the descriptor's /proc name does not.
  char procName[64];
  snprintf(procName, sizeof procName, "/proc/self/fd/%d", file);
  return linkat(AT_FDCWD, procName, directory, host->c_str(), AT_SYMLINK_FOLLOW);
}

int CrtDuplicateFile(int file) { return fcntl(file, F_DUPFD_CLOEXEC, 0); }

int CrtNamesMatch(const char* first, const char* second) {
  if (!first || !second) return 0;
  std::string a = vorn::paths::Cp850Upper(first), b = vorn::paths::Cp850Upper(second);
  std::replace(a.begin(), a.end(), '/', '\\');
  std::replace(b.begin(), b.end(), '/', '\\');
  return a == b;
}

void CrtKeepNameIndexes(int keep) {
  g_keepIndexes = keep != 0;
  g_indexes.clear();
  g_indexes.shrink_to_fit();
}

int CrtStatAt(int directory, const char* name, struct stat* info) {
  std::optional<std::string> host = ExistingName(directory, name);
  if (!host) return -1;
  if (!info) {
    errno = EINVAL;
    return -1;
  }
  return fstatat(directory, host->c_str(), info, AT_SYMLINK_NOFOLLOW);
}

int CrtRenameAt(int directory, const char* from, const char* to) {
  std::optional<std::string> hostFrom = HostName(from);
  if (!hostFrom) return -1;
  std::optional<std::string> hostTo = ExistingName(directory, to);
  if (!hostTo) return -1;
  if (vorn::faults::Fails("rename")) {  // test hook: VORN_FAULTS
    errno = EROFS;
    return -1;
  }
  return renameat(directory, hostFrom->c_str(), directory, hostTo->c_str());
}

int CrtRemoveAt(int directory, const char* name) {
  bool ascii = name != nullptr;
  for (const char* at = name; ascii && *at; ++at) ascii = (unsigned char)*at < 0x80;
  if (ascii) {  // the host name is the name itself: no conversion, no allocation
    bool valid = *name && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
    for (const char* at = name; valid && *at; ++at)
      valid = (unsigned char)*at >= 0x20 && !std::strchr(":*?\"<>|\\/", *at);
    if (!valid) {
      errno = EINVAL;
      return -1;
    }
    return unlinkat(directory, name, 0);
  }
  std::optional<std::string> host = HostName(name);
  if (!host) return -1;
  return unlinkat(directory, host->c_str(), 0);
}

int CrtRemoveFileAt(int directory, const char* name) {
  if (vorn::faults::Fails("unlink")) {  // test hook: VORN_FAULTS
    errno = EPERM;
    return -1;
  }
  return CrtRemoveAt(directory, name);
}

int CrtRemoveUnlockedFile(int directory, const char* name) {
  std::optional<std::string> host = HostName(name);
  if (!host) return -1;
  // Only a regular file is opened: a device or FIFO of that name is never
  // opened at all, and one put there after this look sees O_NOFOLLOW and
  // the type check below.
  struct stat named, opened;
  if (fstatat(directory, host->c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISREG(named.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  int file = openat(directory, host->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) return -1;
  int result = -1;
  int locked = -1;
  if (fstat(file, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino) {
    errno = EINVAL;
  } else if (vorn::faults::Fails("flock")) {  // test hook: a file system without locks
    errno = ENOLCK;
  } else if ((locked = flock(file, LOCK_EX | LOCK_NB)) != 0) {
    if (errno != EWOULDBLOCK)
      errno = ENOLCK;  // locks do not work here: nothing can be told
    else
      errno = EBUSY;
  } else if (fstatat(directory, host->c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
             named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
    errno = EBUSY;  // replaced meanwhile
  } else if (vorn::faults::Fails("unlink")) {  // test hook: VORN_FAULTS
    errno = EPERM;
  } else {
    result = unlinkat(directory, host->c_str(), 0);
  }
  int saved = errno;
  close(file);
  errno = saved;
  return result;
}

int CrtListDirectory(int directory, int (*visit)(const char* name, void* data), void* data) {
  bool listed = ListHostNames(directory, [&](std::string_view entryName) {
    if (IsAscii(entryName)) return visit(entryName.data(), data) == 0;  // its own CP850 form
    std::optional<std::string> cp850 = vorn::paths::Utf8ToCp850(entryName);
    return !cp850 || visit(cp850->c_str(), data) == 0;
  });
  return listed ? 0 : -1;
}

size_t CrtWriteFile(int file, const void* buffer, size_t count) {
  if (file < 0 || (!buffer && count)) {
    errno = EBADF;
    return 0;
  }
  if (vorn::faults::Fails("write")) {  // test hooks: VORN_FAULTS
    errno = ENOSPC;
    return 0;
  }
  size_t limit = count;
  if (count > 1 && vorn::faults::Fails("short-write")) limit = count / 2;
  const char* bytes = (const char*)buffer;
  size_t done = 0;
  while (done < limit) {
    ssize_t put = write(file, bytes + done, limit - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return done;
    }
    done += (size_t)put;
  }
  if (done < count) errno = ENOSPC;
  return done;
}

int CrtStatFile(int file, struct stat* info) {
  if (!info) {
    errno = EINVAL;
    return -1;
  }
  return fstat(file, info);
}

int CrtSetFileMode(int file, mode_t mode) { return fchmod(file, mode); }

int CrtStampFile(int file, time_t modified) {
  if (vorn::faults::Fails("utime")) {  // test hook: VORN_FAULTS
    errno = EROFS;
    return -1;
  }
  struct timespec times[2] = {{0, 0}, {modified, 0}};
  return futimens(file, times);
}

int CrtStampFileTimes(int file, time_t accessed, time_t modified) {
  if (vorn::faults::Fails("utime")) {  // test hook: VORN_FAULTS
    errno = EROFS;
    return -1;
  }
  struct timespec times[2] = {{accessed, 0}, {modified, 0}};
  return futimens(file, times);
}

// Closing a second descriptor of the file makes the file system report what
// a close would (a network file system writes back then).
int CrtFlushFile(int file) {
  int copy = fcntl(file, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return -1;
  int closed = close(copy);
  if (vorn::faults::Fails("close")) {  // test hook: VORN_FAULTS
    errno = EIO;
    return -1;
  }
  return closed;
}

int CrtCloseFile(int file) { return close(file); }
