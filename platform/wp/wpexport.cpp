// The desktop folder shown on the host's desktop: a directory for a folder, a
// freedesktop launcher (.desktop file) for a program object, a symbolic link
// for a shadow. Each object remembers the host path it was shown at, so that
// showing it again after an update replaces that entry instead of adding one.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/hostfile.h"
#include "platform/dos/paths.h"
#include "platform/wp/shell.h"
#include "platform/dos/trace.h"
#include "platform/pmwp.h"

namespace vorn::wp {
namespace {

constexpr int kMaxDepth = 32;  // folders inside folders; deeper is a loop

// What the export keeps for the whole process, in one place (allocated
// once and never destroyed: the store is written as the process ends).
struct ExportState {
  IconSource iconSource = nullptr;
  std::string iconsInstalledIn;  // the icon directory InstallIcons last tried
  bool iconsInstalled = false;   // whether that worked
  std::vector<std::string> iconDirectoriesMade;  // what InstallIcons made for them
  // The launchers written while the store was locked, marked trusted once
  // it is not (gio may take seconds; another installer waits for the lock).
  std::vector<std::string> pendingTrust;
};
ExportState& g_export = *new ExportState;

// A trace note of why an object is not shown, and its export result.
ULONG NotShown(ULONG result, const std::string& why) {
  trace::Note("desktop export: " + why);
  return result;
}

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A directory of the export: its host path (below the root, as recorded in
// the store) and a descriptor reached from the root's without following a
// link.
struct Dir {
  std::string path;
  Fd fd;
};

// The root of the export: the directory the user's settings name (a link
// there is the user's own choice and is followed), open once.
struct Root {
  std::string path;
  Fd fd;
};

Fd OpenSubdirectory(int parent, const std::string& name) {
  return Fd(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The kind of entry `name` is in `dir`, without following a link: 0 when
// there is none.
mode_t EntryType(int dir, const std::string& name) {
  struct stat info;
  if (fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return info.st_mode & S_IFMT;
}

// Where a recorded host path lies, when it lies below the root: the real
// directory that holds it (every component between the root and it walked
// without following a link) and its name there. nullopt for a path outside
// the root, the root itself, a path with ".", ".." or empty components, or
// one whose way leads through a link or anything but a directory.
struct Place {
  Fd parent;
  std::string parentPath, name;
};
std::optional<Place> PlaceOf(const Root& root, const std::string& path) {
  if (path.size() <= root.path.size() + 1 || !path.starts_with(root.path) || path[root.path.size()] != '/')
    return std::nullopt;
  std::vector<std::string> parts;
  for (size_t at = root.path.size() + 1;;) {
    size_t slash = path.find('/', at);
    std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.push_back(part);
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  Place place;
  place.parent = Fd(dup(root.fd.get()));
  place.parentPath = root.path;
  for (size_t i = 0; i + 1 < parts.size() && place.parent.ok(); ++i) {
    place.parent = OpenSubdirectory(place.parent.get(), parts[i]);
    place.parentPath += "/" + parts[i];
  }
  if (!place.parent.ok()) return std::nullopt;
  place.name = parts.back();
  return place;
}

// The real directory a recorded host path names below the root, opened.
std::optional<Dir> OpenRecordedDirectory(const Root& root, const std::string& path) {
  std::optional<Place> place = PlaceOf(root, path);
  if (!place) return std::nullopt;
  Fd fd = OpenSubdirectory(place->parent.get(), place->name);
  if (!fd.ok()) return std::nullopt;
  return Dir{path, std::move(fd)};
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether a platform path climbs out of the directory it names: a ".."
// component, an empty one inside it, a second drive, or a UNC start. That is
// what a file name with a path of its own makes of an installation directory
// ("C:\DEST\" + "..\..\x"), so no launcher or link is made for it.
bool Climbs(std::string_view path) {
  if (path.size() >= 2 && std::isalpha((unsigned char)path[0]) && path[1] == ':') path.remove_prefix(2);
  if (path.find(':') != std::string_view::npos) return true;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return true;
  size_t at = path.empty() || !IsSeparator(path[0]) ? 0 : 1;
  while (at < path.size()) {
    size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string_view part = path.substr(at, end - at);
    if (part == "..") return true;
    if (part.empty() && end < path.size()) return true;  // "\\" inside
    at = end + 1;
  }
  return false;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The full path of a program on PATH, empty when it is not there.
std::string FindOnPath(const char* program) {
  const char* path = getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0 && !IsDirectory(candidate)) return candidate;
  }
  return "";
}

// Marks a launcher trusted for file managers that ask, where gio is installed.
// What gio answers is ignored; one that hangs is stopped after five seconds.
// It is started with posix_spawn, which does not copy the process's memory
// map (a large desktop store would make each fork slow).
void MarkTrusted(const std::string& launcher) {
  std::string gio = FindOnPath("gio");
  if (gio.empty()) return;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  const char* argv[] = {"gio", "set", launcher.c_str(), "metadata::trusted", "true", nullptr};
  pid_t child = -1;
  int failed = posix_spawn(&child, gio.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return;
  for (int waited = 0; waited < 500; ++waited) {
    if (waitpid(child, nullptr, WNOHANG) == child) return;
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

enum class Kind { Directory, File, Link };

// The Name and Exec lines of the launcher file `name` in `dir` (a regular
// file, read without following a link or waiting on a FIFO, at most 64
// KiB), empty when it is none.
std::string LauncherKeyOnDisk(int dir, const std::string& name) {
  std::string text;
  if (!host::ReadWholeFileAt(dir, name, text, {.maxBytes = 64u << 10, .followLinks = false}) ||
      !text.starts_with("[Desktop Entry]\n"))
    return "";
  std::string nameLine, execLine;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.starts_with("Name=") && nameLine.empty()) nameLine = line;
    if (line.starts_with("Exec=") && execLine.empty()) execLine = line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return nameLine.empty() || execLine.empty() ? "" : nameLine + "\n" + execLine + "\n";
}

// Whether another object of the same folder shows itself at `path`.
bool ShownByAnother(Store& store, const Object& object, const std::string& path) {
  for (const Object* other : ObjectsIn(store, object.location))
    if (other != &object && other->exported == path) return true;
  return false;
}

// A name in `dir` for `object` to show itself at: `base` + `ext`, or with
// " (2)" and on added when that one is shown by another object or is taken
// on disk: by an entry of another kind, by a link or a launcher the object
// did not write (a launcher with the same name and command counts as its
// own). Empty when none is free.
std::string ClaimName(Store& store, const Object& object, const Dir& dir, const std::string& base,
                      const std::string& ext, Kind kind) {
  for (int n = 1; n < 100; ++n) {
    std::string name = base + (n == 1 ? "" : " (" + std::to_string(n) + ")") + ext;
    std::string path = dir.path + "/" + name;
    if (ShownByAnother(store, object, path)) continue;
    mode_t type = EntryType(dir.fd.get(), name);
    bool own = path == object.exported;
    bool free = type == 0 || (kind == Kind::Directory && type == S_IFDIR) ||
                (kind == Kind::Link && type == S_IFLNK && own) ||
                (kind == Kind::File && type == S_IFREG &&
                 (own || LauncherKeyOnDisk(dir.fd.get(), name) == LauncherKey(object)));
    if (free) return name;
  }
  return "";
}

// Removes the entry `object` showed before at another path, when it is still
// there, of the kind it wrote, in a real directory below the root.
void RetireOld(const Object& object, const std::string& now, const Root& root, Kind kind) {
  const std::string& old = object.exported;
  if (old.empty() || old == now) return;
  std::optional<Place> place = PlaceOf(root, old);
  if (!place) return;
  mode_t type = EntryType(place->parent.get(), place->name);
  if ((kind == Kind::File && type == S_IFREG && place->name.ends_with(".desktop")) ||
      (kind == Kind::Link && type == S_IFLNK))
    unlinkat(place->parent.get(), place->name.c_str(), 0);
}

// The icons, installed once per process into IconDirectory(). True when all
// of them are there.
bool InstallIcons();

// Makes the directory `name` in `dir` (or takes the real directory there)
// and opens it; a link there is refused.
std::optional<Dir> MakeFolderDirectory(const Dir& dir, const std::string& name) {
  std::string path = dir.path + "/" + name;
  if (name.empty() || (mkdirat(dir.fd.get(), name.c_str(), 0777) != 0 && errno != EEXIST)) {
    trace::Note("desktop export: cannot make the folder " + HostText(path));
    return std::nullopt;
  }
  Fd fd = OpenSubdirectory(dir.fd.get(), name);
  if (!fd.ok()) {
    trace::Note("desktop export: " + HostText(path) + " is no directory of its own");
    return std::nullopt;
  }
  if (InstallIcons())  // file managers that read it show the folder with the folder icon
    ReplaceFile(fd.get(), ".directory", "[Desktop Entry]\nIcon=" + IconName(ObjectIcon::Folder) + "\n", 0644, false);
  return Dir{path, std::move(fd)};
}

// The host directory that shows `location`, made when missing; nullopt when
// the location is not reachable from the desktop folder (`failed` stays
// false) or its directory cannot be made (`failed` is set).
std::optional<Dir> LocationDirectory(Store& store, const std::string& location, const Root& root, int depth,
                                     bool& failed) {
  if (location == kDesktopId) return Dir{root.path, Fd(dup(root.fd.get()))};
  Object* folder = FindObject(store, location);
  if (!folder || folder->className != "WPFolder" || depth > kMaxDepth) return std::nullopt;
  if (!folder->exported.empty())
    if (std::optional<Dir> shown = OpenRecordedDirectory(root, folder->exported)) return shown;
  std::optional<Dir> parent = LocationDirectory(store, folder->location, root, depth + 1, failed);
  if (!parent) return std::nullopt;
  std::string name =
      ClaimName(store, *folder, *parent, SafeFileName(paths::Cp850ToUtf8(folder->title)), "", Kind::Directory);
  std::optional<Dir> made = MakeFolderDirectory(*parent, name);
  if (made) folder->exported = made->path;
  else failed = true;
  return made;
}

ULONG ExportFolder(Store& store, Object& folder, const Dir& dir, const Root& root) {
  std::string name = ClaimName(store, folder, dir, SafeFileName(paths::Cp850ToUtf8(folder.title)), "", Kind::Directory);
  if (name.empty()) return NotShown(EXPORT_FAILED, "no free name for the folder " + folder.title);
  std::string path = dir.path + "/" + name;
  if (!folder.exported.empty() && folder.exported != path && EntryType(dir.fd.get(), name) == 0) {
    // A retitled folder takes what it holds along, when what the store names
    // is a real directory below the root.
    std::optional<Place> old = PlaceOf(root, folder.exported);
    if (old && EntryType(old->parent.get(), old->name) == S_IFDIR)
      renameat(old->parent.get(), old->name.c_str(), dir.fd.get(), name.c_str());
  }
  if (!MakeFolderDirectory(dir, name)) return EXPORT_FAILED;  // noted
  folder.exported = path;
  return EXPORT_SHOWN;
}

// The launcher's file name: the object ID without its brackets, which stays
// the same when the title changes; the handle for an object without an ID.
std::string LauncherBase(const Object& program) {
  if (program.id.size() > 2) return SafeFileName(paths::Cp850ToUtf8(program.id.substr(1, program.id.size() - 2)));
  return "object-" + std::to_string(program.handle);
}

// The launcher of another program object in the same folder that has the
// same name and command, shown in `dir`: a second installation of a product
// replaces the first one's launchers instead of adding copies. Its object
// gives the entry up. Empty when there is none.
std::string TakeOverTwin(Store& store, Object& program, const Dir& dir) {
  if (!program.exported.empty()) return "";
  std::string key = LauncherKey(program);
  for (Object* other : ObjectsIn(store, program.location)) {
    const std::string& shown = other->exported;
    if (other == &program || other->className != "WPProgram" || shown.size() <= dir.path.size() + 1 ||
        !shown.starts_with(dir.path + "/") || shown.find('/', dir.path.size() + 1) != std::string::npos)
      continue;
    std::string name = shown.substr(dir.path.size() + 1);
    if (LauncherKey(*other) != key || EntryType(dir.fd.get(), name) != S_IFREG) continue;
    other->exported.clear();
    return name;
  }
  return "";
}

ULONG ExportProgram(Store& store, Object& program, const Dir& dir, const Root& root) {
  Launch l = LaunchOf(program);
  for (const std::string& path : l.paths)
    if (Climbs(path)) return NotShown(EXPORT_OUTSIDE, "no launcher for " + program.title + ": " + path + " climbs out");
  std::string icon = InstallIcons() ? IconName(l.icon) : "";
  std::string text = LauncherText(program, icon);
  if (text.empty())
    return NotShown(EXPORT_UNEXPRESSIBLE, "no launcher for " + program.title +
                                              ": its command holds a character a launcher cannot hold");
  std::string name = TakeOverTwin(store, program, dir);
  if (name.empty()) name = ClaimName(store, program, dir, LauncherBase(program), ".desktop", Kind::File);
  std::string path = dir.path + "/" + name;
  if (name.empty() || !ReplaceFile(dir.fd.get(), name, text, 0755, false))
    return NotShown(EXPORT_FAILED, "cannot write the launcher " + HostText(path));
  g_export.pendingTrust.push_back(path);
  RetireOld(program, path, root, Kind::File);
  program.exported = path;
  return EXPORT_SHOWN;
}

// The host path a shadow points at: the entry another object shows for an
// object ID, else the host form of a platform path.
std::string ShadowTarget(Store& store, const std::string& shadowId) {
  if (shadowId.starts_with('<')) {
    Object* target = FindObject(store, shadowId);
    return target ? target->exported : "";
  }
  return shadowId.empty() ? "" : HostFormOf(shadowId);
}

ULONG ExportShadow(Store& store, Object& shadow, const Dir& dir, const Root& root) {
  std::string shadowId = SetupValue(shadow.setup, "SHADOWID");
  if (!shadowId.starts_with('<') && Climbs(shadowId))
    return NotShown(EXPORT_OUTSIDE, "no link for " + (shadow.title.empty() ? shadow.id : shadow.title) + ": " +
                                        shadowId + " climbs out");
  std::string target = ShadowTarget(store, shadowId);
  if (target.empty()) return NotShown(EXPORT_FAILED, "the shadow " + shadow.title + " has no target");
  std::string title = shadow.title.empty() ? target.substr(target.find_last_of('/') + 1) : paths::Cp850ToUtf8(shadow.title);
  std::string name = ClaimName(store, shadow, dir, SafeFileName(title), "", Kind::Link);
  std::string path = dir.path + "/" + name, temp;
  bool made = false;
  if (!name.empty()) SweepStaleExportTemporaries(dir.fd.get());
  for (int n = 0; !name.empty() && !made && n < 100; ++n) {
    temp = ".vorn-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".link";
    made = symlinkat(target.c_str(), dir.fd.get(), temp.c_str()) == 0;
    if (!made && errno != EEXIST) break;
  }
  int slot = made ? RememberTemporary(dir.fd.get(), temp) : -1;
  bool renamed = made && renameat(dir.fd.get(), temp.c_str(), dir.fd.get(), name.c_str()) == 0;
  if (made && !renamed) unlinkat(dir.fd.get(), temp.c_str(), 0);
  ForgetTemporary(slot);
  if (!renamed) return NotShown(EXPORT_FAILED, "cannot link " + HostText(path));
  RetireOld(shadow, path, root, Kind::Link);
  shadow.exported = path;
  return EXPORT_SHOWN;
}

// The bytes of the file `name` in `dir` (a regular file, read without
// following a link or waiting on a FIFO, at most 1 MiB); nullopt when it is
// none.
std::optional<std::string> ReadSmallFile(int dir, const std::string& name) {
  std::string text;
  if (!host::ReadWholeFileAt(dir, name, text, {.maxBytes = 1u << 20, .followLinks = false})) return std::nullopt;
  return text;
}

bool InstallIcons() {
  std::string dir = IconDirectory();
  if (!g_export.iconSource || dir.empty()) return false;
  if (dir == g_export.iconsInstalledIn) return g_export.iconsInstalled;
  g_export.iconsInstalledIn = dir;
  g_export.iconsInstalled = false;
  if (!MakeDirectories(dir, &g_export.iconDirectoriesMade)) {
    trace::Note("desktop export: cannot make the icon directory " + HostText(dir));
    return false;
  }
  Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return false;
  for (int i = 0; i < kObjectIcons; ++i) {
    std::string png, name = IconName((ObjectIcon)i) + ".png";
    if (!g_export.iconSource((ObjectIcon)i, png)) return false;
    if (ReadSmallFile(fd.get(), name) == png) continue;  // there already
    if (!ReplaceFile(fd.get(), name, png, 0644, false)) {
      trace::Note("desktop export: cannot write the icon " + HostText(dir + "/" + name));
      return false;
    }
  }
  g_export.iconsInstalled = true;
  return true;
}

}  // namespace

std::string HostText(std::string_view utf8) {
  if (std::optional<std::string> cp850 = paths::Utf8ToCp850(utf8)) return *cp850;
  std::string out;
  for (unsigned char c : utf8) out += c < 0x80 ? (char)c : '?';
  return out;
}

std::string SafeFileName(std::string_view utf8) {
  std::string out;
  for (unsigned char c : utf8) out += (c < 0x20 || c == 0x7F || c == '/') ? '_' : (char)c;
  for (char& c : out) {
    if (c != '.') break;
    c = '_';  // no hidden entries, no "." or ".."
  }
  if (out.size() > 200) {  // room for " (N).desktop" within the host's 255 bytes
    size_t cut = 200;
    while (cut > 0 && ((unsigned char)out[cut] & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out.empty() ? "_" : out;
}

void SetIconSource(IconSource source) { g_export.iconSource = source; }

std::string IconName(ObjectIcon icon) {
  static const char* const names[] = {"vorn-program", "vorn-folder", "vorn-text", "vorn-help"};
  return names[(int)icon];
}

std::string IconDirectory() {
  const char* data = getenv("XDG_DATA_HOME");
  const char* home = getenv("HOME");
  std::string base = data && *data == '/' ? data : home && *home ? std::string(home) + "/.local/share" : "";
  return base.empty() ? "" : base + "/icons/hicolor/32x32/apps";
}

std::string ExportDirectory() {
  const char* setting = getenv("VORN_DESKTOP_EXPORT");
  if (setting && *setting) {
    if (std::string_view(setting) == "0") return "";
    if (*setting == '/') return setting;
    char cwd[4096];
    return std::string(getcwd(cwd, sizeof cwd) ? cwd : "") + "/" + setting;  // a relative setting, made absolute
  }
  const char* homeValue = getenv("HOME");
  std::string home = homeValue ? homeValue : "";
  const char* config = getenv("XDG_CONFIG_HOME");
  std::string dirs = (config && *config == '/' ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
  std::string text;
  // A FIFO or a device there must not hold the installer (nor the desktop
  // store's lock), and the file is a few lines.
  if (!vorn::host::ReadWholeFile(dirs, text, {.maxBytes = 64u << 10})) text.clear();
  for (std::string_view line : vorn::host::Lines(text)) {
    std::string t = TrimBlanks(line);
    if (!t.starts_with("XDG_DESKTOP_DIR=")) continue;
    std::string value;
    std::string_view raw = std::string_view(t).substr(16);
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
    for (size_t i = 0; i < raw.size(); ++i) value += raw[i] == '\\' && i + 1 < raw.size() ? raw[++i] : raw[i];
    if (value.starts_with("$HOME")) value = home + value.substr(5);
    if (value == home || value == home + "/") break;  // a desktop that is the home itself is not used
    if (value.starts_with('/')) return value;
  }
  return home.empty() ? "" : home + "/Desktop";
}

ULONG ExportObject(Store& store, Object& object, const std::string& rootPath) {
  if (!MakeDirectories(rootPath)) return NotShown(EXPORT_FAILED, "cannot make " + HostText(rootPath));
  Root root{rootPath, Fd(open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
  if (!root.fd.ok()) return NotShown(EXPORT_FAILED, "cannot open " + HostText(rootPath));
  bool failed = false;
  std::optional<Dir> dir = LocationDirectory(store, object.location, root, 0, failed);
  if (!dir) return failed ? EXPORT_FAILED : EXPORT_SHOWN;
  if (object.className == "WPFolder") return ExportFolder(store, object, *dir, root);
  if (object.className == "WPProgram") return ExportProgram(store, object, *dir, root);
  if (object.className == "WPShadow") return ExportShadow(store, object, *dir, root);
  return EXPORT_SHOWN;
}

bool UnexportObject(const Object& object, const std::string& rootPath) {
  if (object.exported.empty() || rootPath.empty()) return true;
  Root root{rootPath, Fd(open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
  if (!root.fd.ok()) return false;
  std::optional<Place> place = PlaceOf(root, object.exported);
  if (!place) return true;  // not below the root: nothing the export wrote
  int dir = place->parent.get();
  mode_t type = EntryType(dir, place->name);
  if (type == 0) return true;
  if (object.className == "WPFolder" && type == S_IFDIR) {
    Fd inside = OpenSubdirectory(dir, place->name);
    if (inside.ok() && EntryType(inside.get(), ".directory") == S_IFREG) unlinkat(inside.get(), ".directory", 0);
    return unlinkat(dir, place->name.c_str(), AT_REMOVEDIR) == 0;
  }
  if ((object.className == "WPProgram" && type == S_IFREG && place->name.ends_with(".desktop")) ||
      (object.className == "WPShadow" && type == S_IFLNK))
    return unlinkat(dir, place->name.c_str(), 0) == 0;
  return false;  // something else stands there now: it stays
}

std::string InstalledIcon(ObjectIcon icon) {
  return g_export.iconsInstalled ? g_export.iconsInstalledIn + "/" + IconName(icon) + ".png" : "";
}

const std::vector<std::string>& IconDirectoriesMade() { return g_export.iconDirectoriesMade; }

void RemoveIcons() {
  std::string dir = IconDirectory();
  if (dir.empty()) return;
  Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return;
  for (int i = 0; i < kObjectIcons; ++i) {
    std::string name = IconName((ObjectIcon)i) + ".png";
    if (EntryType(fd.get(), name) == S_IFREG) unlinkat(fd.get(), name.c_str(), 0);
  }
  g_export.iconsInstalledIn.clear();
  g_export.iconsInstalled = false;
}

void MarkLaunchersTrusted() {
  std::vector<std::string> paths;
  paths.swap(g_export.pendingTrust);
  for (const std::string& path : paths) MarkTrusted(path);
}

}  // namespace vorn::wp
