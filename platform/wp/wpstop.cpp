// The temporaries the desktop shell has on disk at a given moment (the
// store's next version, a launcher, icon or link being written), so that a
// process ended by a stop signal removes them, and the sweep of those that
// processes which died left in the directories the export writes into.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "platform/pmwp.h"
#include "platform/wp/shell.h"

namespace vorn::wp {
namespace {

// One temporary: a descriptor of its directory (a duplicate, open while it
// is registered) and its name. `used` is set last and cleared first, so a
// signal handler never sees a half-written slot.
struct Slot {
  volatile sig_atomic_t used = 0;
  int dirFd = -1;
  char name[256] = {};
};
// More than the shell ever has at once: the store's batch and one file or
// link being written.
constexpr int kSlots = 8;
Slot g_slots[kSlots];

// The directories SweepStaleExportTemporaries has swept (device, inode).
std::set<std::pair<dev_t, ino_t>>& g_sweptDirectories = *new std::set<std::pair<dev_t, ino_t>>;

// Whether `text` is one or more decimal digits; sets `value`.
bool Digits(std::string_view text, long& value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  value = std::stol(std::string(text));
  return true;
}

}  // namespace

int RememberTemporary(int dirFd, const std::string& name) {
  if (name.size() >= sizeof Slot::name) return -1;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = g_slots[i];
    if (s.used) continue;
    s.dirFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (s.dirFd < 0) return -1;
    memcpy(s.name, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    s.used = 1;
    return i;
  }
  return -1;
}

void ForgetTemporary(int slot) {
  if (slot < 0 || slot >= kSlots || !g_slots[slot].used) return;
  Slot& s = g_slots[slot];
  s.used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  close(s.dirFd);
  s.dirFd = -1;
}

bool IsExportTemporaryName(std::string_view name, long& pid) {
  // ".vorn-" PID ".tmp", ".vorn-" PID "-" N ".tmp" or ".vorn-" PID "-" N ".link"
  if (!name.starts_with(".vorn-")) return false;
  name.remove_prefix(6);
  bool link = name.ends_with(".link");
  if (!link && !name.ends_with(".tmp")) return false;
  name.remove_suffix(link ? 5 : 4);
  size_t dash = name.find('-');
  long n = 0;
  if (dash == std::string_view::npos) return !link && Digits(name, pid);
  return Digits(name.substr(0, dash), pid) && Digits(name.substr(dash + 1), n);
}

void SweepStaleExportTemporaries(int dirFd) {
  struct stat self;
  if (fstat(dirFd, &self) != 0 || !g_sweptDirectories.insert({self.st_dev, self.st_ino}).second) return;
  int fd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) close(fd);
    return;
  }
  std::set<std::string> stale;
  while (dirent* e = readdir(d)) {
    long pid = 0;
    std::string_view name = e->d_name;
    if (!IsExportTemporaryName(name, pid) || pid == getpid() || pid <= 0) continue;
    if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;  // its writer may still be at work
    struct stat info;
    if (fstatat(dirFd, e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bool link = name.ends_with(".link");
    if (link ? S_ISLNK(info.st_mode) : S_ISREG(info.st_mode)) stale.emplace(name);
  }
  closedir(d);
  for (const std::string& name : stale) unlinkat(dirFd, name.c_str(), 0);
}

}  // namespace vorn::wp

void WpRemoveTemporaries(void) {
  for (vorn::wp::Slot& s : vorn::wp::g_slots)
    if (s.used) unlinkat(s.dirFd, s.name, 0);
}
