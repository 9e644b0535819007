// The desktop shell's calls that create and find objects, on the store of
// this process.
//
// The lock file "lock" in the store directory keeps two processes from
// changing the store at once; a process waits a few seconds for it at most.
// A process reads the store file once and keeps it in memory, indexed by
// object ID and by location; it reads it again only when another process
// replaced it. The changes one part of the program makes without waiting for
// input in between (the installer's folder and its objects) are written
// together, once, when the program next waits or ends. A damaged store is
// kept beside the new one as "objects.damaged" (then ".damaged.1" and on,
// never replacing one); a store file that cannot be read as one (a link, a
// FIFO, one too large) is left as it is and no change is made to it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/dos/faults.h"
#include "platform/dos/kernel.h"
#include "platform/dos/trace.h"
#include "platform/pmwp.h"
#include "platform/wp/shell.h"

namespace vorn::wp {
namespace {

// Which file a loaded store came from, to tell when another process replaced
// it.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{}, ctime{};
  bool operator==(const FileIdentity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

FileIdentity IdentityOf(const std::string& file) {
  FileIdentity id;
  struct stat info;
  if (lstat(file.c_str(), &info) != 0) return id;
  id.dev = info.st_dev;
  id.ino = info.st_ino;
  id.size = info.st_size;
  id.mtime = info.st_mtim;
  id.ctime = info.st_ctim;
  return id;
}

// The store of this process: read once, kept in memory, read again only when
// another process has replaced the file, written once per change batch. A
// batch begins with the first change after the program last waited for
// input; it holds the store's lock and a new temporary file from then until
// SaveChanges writes it, so that a store that cannot be written fails the
// first change, not the write afterwards.
struct StoreCache {
  std::string dir, file;
  Store store;
  FileIdentity loadedFrom;
  bool loaded = false;
  std::string damage;
  std::string refused;  // why the store file cannot be read or replaced, when it cannot
  std::string noted;    // the latest note about the file's state
  // The batch.
  int lockFd = -1, dirFd = -1, tempFd = -1;
  std::string temp;
  int tempSlot = -1;  // the temporary's slot for WpRemoveTemporaries
  bool dirty = false;
  // The export results of this process's objects that are not shown.
  std::unordered_map<HOBJECT, ULONG> notShown;
  // The object IDs this process made or updated, in order (WpQueryCreated).
  std::vector<std::string> created;
};

// The store of this process (never destroyed: it is written as the process
// ends).
StoreCache& g_store = *new StoreCache;
// How often this process has read the store file (StoreReads).
long g_storeReads = 0;

bool Fail(const std::string& why) {
  vorn::trace::Note(why);
  return false;
}

void EndBatch(StoreCache& c) {
  if (c.tempFd >= 0) {
    close(c.tempFd);
    unlinkat(c.dirFd, c.temp.c_str(), 0);
  }
  ForgetTemporary(c.tempSlot);
  c.tempSlot = -1;
  if (c.dirFd >= 0) close(c.dirFd);
  if (c.lockFd >= 0) close(c.lockFd);
  c.tempFd = c.dirFd = c.lockFd = -1;
  c.dirty = false;
}


// Keeps the damaged store file "objects" of `dirFd` under the first free
// name of "objects.damaged", "objects.damaged.1", ...: a hard link to it, or
// where the file system has none, a new file with `text` (what was read of
// it). An earlier backup is never replaced. False when none could be made.
bool KeepDamagedStore(int dirFd, std::string_view text) {
  for (int n = 0; n < 1000; ++n) {
    std::string backup = n == 0 ? "objects.damaged" : "objects.damaged." + std::to_string(n);
    if (linkat(dirFd, "objects", dirFd, backup.c_str(), 0) == 0) return true;
    if (errno == EEXIST) continue;
    int fd = openat(dirFd, backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return false;
    bool ok = WriteAll(fd, text) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok) unlinkat(dirFd, backup.c_str(), 0);
    return ok;
  }
  return false;
}

// Reads the file when it is not the one in memory.
void Refresh(StoreCache& c) {
  FileIdentity now = IdentityOf(c.file);
  if (c.loaded && now == c.loadedFrom) return;
  ++g_storeReads;
  c.store = LoadStoreLazily(c.file, c.damage, &c.refused);
  c.loadedFrom = now;
  c.loaded = true;
  std::string note = !c.refused.empty() ? c.refused
                     : !c.damage.empty()
                         ? "the desktop store " + HostText(c.file) + " is damaged: " + c.damage + "; what comes before is read"
                         : "";
  if (!note.empty() && note != c.noted) vorn::trace::Note(c.noted = note);  // said once, not at every query
}

// The store of the current settings, up to date; nullptr when it has no
// directory. A batch of another store directory is written first.
StoreCache* OpenForReading() {
  StoreCache& c = g_store;
  std::string dir = StoreDirectory();
  if (dir.empty()) {
    Fail("the desktop store has no directory: set VORN_DESKTOP or HOME");
    return nullptr;
  }
  if (dir != c.dir) {
    if (c.dirty) SaveChanges();
    std::unordered_map<HOBJECT, ULONG> notShown = std::move(c.notShown);
    c = StoreCache();
    c.notShown = std::move(notShown);
    c.dir = dir;
    c.file = dir + "/objects";
  }
  if (!c.dirty) Refresh(c);
  return &c;
}

// Takes the lock of the store directory `dirFd`, waiting at most kLockWaitMs
// for another process to let go of it. Returns its descriptor, or -1.
int TakeLock(int dirFd, const std::string& dir) {
  int fd = openat(dirFd, "lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) close(fd);
    Fail("the desktop store cannot be locked: " + HostText(dir));
    return -1;
  }
  for (int waited = 0;; waited += 20) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kLockWaitMs) break;
    usleep(20000);
  }
  close(fd);
  Fail("the desktop store " + HostText(dir) + " is locked by another process; gave up after " +
       std::to_string(kLockWaitMs / 1000) + " seconds");
  return -1;
}

// Removes the temporaries a process that was killed while it wrote the store
// left behind: regular files named "objects.tmp-" and digits, or digits, a
// dash and digits. Only a lock holder writes them, so under the lock they are
// all stale.
void RemoveStaleTemporaries(int dirFd) {
  int fd = dup(dirFd);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) close(fd);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (!name.starts_with("objects.tmp-")) continue;
    std::string_view rest = name.substr(12);
    size_t dash = rest.find('-');
    auto digits = [](std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; };
    if (!(dash == std::string_view::npos ? digits(rest) : digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1))))
      continue;
    struct stat info;
    if (fstatat(dirFd, e->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) stale.emplace_back(name);
  }
  closedir(d);
  for (const std::string& name : stale) unlinkat(dirFd, name.c_str(), 0);
}

// The store, ready for a change: the batch begun when it is not yet.
// nullptr after a note when the store cannot be had or written.
[[gnu::noinline]] StoreCache* OpenForChange() {
  StoreCache* c = OpenForReading();
  if (!c || c->dirty) return c;
  if (!c->refused.empty()) {
    Fail(c->refused);
    return nullptr;
  }
  if (!MakeDirectories(c->dir)) {
    Fail("the desktop store directory cannot be made: " + HostText(c->dir));
    return nullptr;
  }
  c->dirFd = open(c->dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (c->dirFd < 0) {
    Fail("the desktop store directory cannot be opened: " + HostText(c->dir));
    return nullptr;
  }
  if ((c->lockFd = TakeLock(c->dirFd, c->dir)) < 0) {
    EndBatch(*c);
    return nullptr;
  }
  RemoveStaleTemporaries(c->dirFd);
  if (!vorn::faults::Fails("store-write"))  // test hook: VORN_FAULTS
    c->tempFd = CreateExclusive(c->dirFd, "objects.tmp-", "", 0644, c->temp);
  if (c->tempFd >= 0) c->tempSlot = RememberTemporary(c->dirFd, c->temp);
  if (c->tempFd < 0) {
    EndBatch(*c);
    Fail("the desktop store cannot be written: " + HostText(c->file));
    return nullptr;
  }
  Refresh(*c);  // what another process wrote before it let go of the lock
  if (!c->refused.empty()) {
    EndBatch(*c);
    Fail(c->refused);
    return nullptr;
  }
  c->dirty = true;
  vorn::dos::RunWhenIdle([] { SaveChanges(); });
  return c;
}

// Whether `location` names a folder objects can be put in.
bool IsFolder(Store& store, const std::string& location) {
  if (location == kDesktopId) return true;
  Object* folder = FindObject(store, location);
  return folder && folder->className == "WPFolder";
}

// Checks the arguments of WinCreateObject. Returns the parsed setup, or
// nullopt after a note saying what is wrong.
std::optional<Setup> CheckCreate(PCSZ className, PCSZ setupString, PCSZ location, ULONG flags) {
  auto refuse = [](const std::string& why) -> std::optional<Setup> {
    vorn::trace::Note("WinCreateObject: " + why);
    return std::nullopt;
  };
  if (!className || !IsKnownClass(className)) return refuse(std::string("unknown class ") + (className ? className : "(none)"));
  if (!location || !IsObjectId(location)) return refuse(std::string("no location ") + (location ? location : "(none)"));
  if (flags > CO_UPDATEIFEXISTS) return refuse("unknown flags " + std::to_string(flags));
  std::optional<Setup> setup = ParseSetup(setupString ? setupString : "");
  if (!setup) return refuse(std::string("malformed setup string ") + setupString);
  std::string id = SetupValue(*setup, "OBJECTID");
  if (!id.empty() && !IsObjectId(id)) return refuse("malformed object ID " + id);
  if (id == kDesktopId) return refuse("the desktop cannot be made again");
  if (!id.empty() && id == location) return refuse("an object cannot be inside itself: " + id);
  return setup;
}

// Puts the object into the store: a new one, or the one with its ID updated
// or replaced as `flags` say. Returns it, or nullptr after a note.
Object* PlaceObject(Store& store, Object fresh, ULONG flags, bool titleGiven) {
  Object* existing = FindObject(store, fresh.id);
  if (existing && flags == CO_FAILIFEXISTS) {
    vorn::trace::Note("WinCreateObject: an object with the ID " + fresh.id + " exists");
    return nullptr;
  }
  if (existing && flags == CO_UPDATEIFEXISTS) {
    if (existing->className != fresh.className) {
      vorn::trace::Note("WinCreateObject: " + fresh.id + " is a " + existing->className + ", not a " + fresh.className);
      return nullptr;
    }
    if (titleGiven) existing->title = fresh.title;
    MergeSetup(existing->setup, fresh.setup);
    return existing;
  }
  if (existing) {  // CO_REPLACEIFEXISTS: a new object, which takes over what the old one showed
    fresh.exported = existing->exported;
    RemoveObject(store, (size_t)(existing - store.objects.data()));
  }
  fresh.handle = store.next++;
  return &AddObject(store, std::move(fresh));
}

HOBJECT CreateObject(PCSZ className, PCSZ title, PCSZ setupString, PCSZ location, ULONG flags) {
  std::optional<Setup> setup = CheckCreate(className, setupString, location, flags);
  if (!setup) return 0;
  StoreCache* c = OpenForChange();
  if (!c) return 0;
  if (!IsFolder(c->store, location)) {
    vorn::trace::Note(std::string("WinCreateObject: no folder ") + location);
    return 0;
  }
  Object fresh;
  fresh.className = className;
  fresh.location = location;
  fresh.id = SetupValue(*setup, "OBJECTID");
  fresh.title = title ? title : "";
  fresh.setup = *setup;
  Object* placed = PlaceObject(c->store, std::move(fresh), flags, title != nullptr);
  if (!placed) return 0;
  std::string root = ExportDirectory();
  ULONG shown = root.empty() ? EXPORT_SHOWN : ExportObject(c->store, *placed, root);
  if (shown == EXPORT_SHOWN) c->notShown.erase(placed->handle);
  else c->notShown[placed->handle] = shown;
  if (!placed->id.empty() && std::find(c->created.begin(), c->created.end(), placed->id) == c->created.end())
    c->created.push_back(placed->id);
  return placed->handle;
}

// Copies `text` into a caller's buffer of `size` bytes, cut to fit.
void CopyOut(const std::string& text, PSZ out, ULONG size) {
  if (!out || size == 0) return;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(out, text.data(), n);
  out[n] = '\0';
}

bool DestroyObject(HOBJECT hobj) {
  if (hobj == 0 || hobj == kDesktopHandle) return false;
  StoreCache* c = OpenForChange();
  if (!c) return false;
  Store& store = c->store;
  for (size_t i = 0; i < store.objects.size(); ++i) {
    if (store.objects[i].handle != hobj) continue;
    Object* o = FindObject(store, store.objects[i].id);
    if (!o) o = &store.objects[i];
    if (o->className == "WPFolder" && !o->id.empty() && !ObjectsIn(store, o->id).empty()) {
      vorn::trace::Note("WinDestroyObject: the folder " + o->id + " still holds objects");
      return false;
    }
    std::string root = ExportDirectory();
    if (!UnexportObject(*o, root))
      vorn::trace::Note("WinDestroyObject: what the desktop shows of " + o->id + " stays: it is not the export's");
    c->notShown.erase(hobj);
    RemoveObject(store, i);
    bool anyShown = false;
    for (Object& other : store.objects) {
      if (!other.line.empty() && !other.id.empty()) FindObject(store, other.id);  // fills in its exported path
      if (!other.exported.empty() || !other.line.empty()) anyShown = true;
    }
    if (!anyShown) RemoveIcons();
    return true;
  }
  return false;
}

}  // namespace

long StoreReads() { return g_storeReads; }

bool SaveChanges() {
  StoreCache& c = g_store;
  if (!c.dirty) return true;
  int dirFd = c.dirFd;
  std::string name = "objects";
  if (!c.damage.empty()) {  // the damaged file is kept beside the new one
    if (!KeepDamagedStore(dirFd, c.store.text ? *c.store.text : "")) {
      EndBatch(c);
      c.loaded = false;
      return Fail("the damaged desktop store " + HostText(c.file) + " cannot be kept beside a new one; it is not replaced");
    }
    c.damage.clear();
  }
  bool ok = CommitStoreFile(dirFd, c.tempFd, c.temp, name, StoreText(c.store));
  c.tempFd = -1;  // closed, and removed when it failed
  if (ok) c.loadedFrom = IdentityOf(c.file);
  else c.loaded = false;  // read again: what is in memory was not written
  EndBatch(c);
  MarkLaunchersTrusted();
  return ok || Fail("the desktop store cannot be written: " + HostText(c.file));
}

}  // namespace vorn::wp

using namespace vorn::wp;

HOBJECT WinCreateObject(PCSZ pszClassName, PCSZ pszTitle, PCSZ pszSetupString, PCSZ pszLocation, ULONG ulFlags) {
  HOBJECT handle = CreateObject(pszClassName, pszTitle, pszSetupString, pszLocation, ulFlags);
  vorn::trace::Event("create", {pszClassName, pszTitle, pszSetupString, pszLocation, (unsigned long)ulFlags,
                                (unsigned long)handle});
  return handle;
}

HOBJECT WinQueryObject(PCSZ pszObjectID) {
  HOBJECT handle = 0;
  if (pszObjectID && std::string_view(pszObjectID) == kDesktopId) {
    handle = kDesktopHandle;
  } else if (pszObjectID && *pszObjectID) {
    if (StoreCache* c = OpenForReading()) {
      if (Object* o = FindObject(c->store, pszObjectID)) handle = o->handle;
    }
  }
  vorn::trace::Event("query", {pszObjectID, (unsigned long)handle});
  return handle;
}

BOOL WpQueryCreated(ULONG index, PSZ pszObjectID, ULONG cbObjectID, PSZ pszExported, ULONG cbExported) {
  StoreCache& c = g_store;
  if (index < c.created.size()) {
    Object* o = FindObject(c.store, c.created[index]);
    CopyOut(c.created[index], pszObjectID, cbObjectID);
    CopyOut(o ? o->exported : "", pszExported, cbExported);
    return TRUE;
  }
  ULONG at = index - (ULONG)c.created.size();
  std::string icon = at < (ULONG)kObjectIcons ? InstalledIcon((ObjectIcon)at) : "";
  if (icon.empty()) return FALSE;
  CopyOut("", pszObjectID, cbObjectID);
  CopyOut(icon, pszExported, cbExported);
  return TRUE;
}

BOOL WpQueryMadeDirectory(ULONG index, PSZ pszPath, ULONG cbPath) {
  const std::vector<std::string>& made = IconDirectoriesMade();
  if (index >= made.size()) return FALSE;
  CopyOut(made[index], pszPath, cbPath);
  return TRUE;
}

BOOL WinDestroyObject(HOBJECT hobj) {
  bool done = DestroyObject(hobj);
  vorn::trace::Event("destroy", {(unsigned long)hobj, (unsigned long)(done ? 1 : 0)});
  return done ? TRUE : FALSE;
}

ULONG WpQueryObjectExport(HOBJECT hobj) {
  const auto& notShown = g_store.notShown;
  auto it = notShown.find(hobj);
  return it == notShown.end() ? EXPORT_SHOWN : it->second;
}
