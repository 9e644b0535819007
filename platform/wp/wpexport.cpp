// The desktop folder shown on the host's desktop: a directory for a folder, a
// freedesktop launcher (.desktop file) for a program object, a symbolic link
// for a shadow. Each object remembers the host path it was shown at, so that
// showing it again after an update replaces that entry instead of adding one.
#include <fcntl.h>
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

namespace vorn::shell {
namespace {

constexpr int kMaxDepth = 32;  // folders inside folders; deeper is a loop

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (char)std::tolower((unsigned char)c);
  return out;
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string_view::npos ? "" : std::string(s.substr(b, e - b + 1));
}

std::string Unquote(std::string_view s) {
  std::string t = Trim(s);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
  return t;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeDirectories(const std::string& path) {
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    std::string prefix = path.substr(0, at);
    if (!prefix.empty() && mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) break;
  }
  return IsDirectory(path);
}

bool Inside(const std::string& path, const std::string& root) {
  return path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/';
}

// A platform path in host form; a path the layer cannot map (UNC, unmapped
// drive) is kept as it is, after a note.
std::string HostFormOf(const std::string& platformPath) {
  if (std::optional<std::string> host = paths::ToHost(platformPath)) return *host;
  trace::Note("desktop export: no host form for " + platformPath);
  return paths::Cp850ToUtf8(platformPath);
}

bool IsDrivePath(std::string_view s) {
  return s.size() >= 3 && std::isalpha((unsigned char)s[0]) && s[1] == ':' && (s[2] == '\\' || s[2] == '/');
}

// The words of a PARAMETERS string: blanks separate, double quotes group.
// Words in drive form become host paths; the others stay, in UTF-8.
std::vector<std::string> ParameterWords(std::string_view params) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : params) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  for (std::string& w : words) w = IsDrivePath(w) ? HostFormOf(w) : paths::Cp850ToUtf8(w);
  return words;
}

struct Launch {
  std::vector<std::string> argv;  // UTF-8
  std::string workDir;            // UTF-8 host path, or empty
  bool terminal = false;
};

// How the host starts a program object. The viewer and the editor open their
// file with xdg-open; the command processor's "/K FILE" (or "/C FILE") runs
// the command file with sh.
Launch LaunchOf(const Object& program) {
  Launch l;
  std::string exe = Trim(SetupValue(program.setup, "EXENAME"));
  std::string params = SetupValue(program.setup, "PARAMETERS");
  std::string type = Lower(SetupValue(program.setup, "PROGTYPE"));
  std::string base = Lower(exe.substr(exe.find_last_of("\\/:") + 1));
  l.terminal = type == "windowablevio" || type == "vio" || type == "fullscreen";
  if (base == "view.exe" || base == "e.exe") {
    l.argv = {"xdg-open"};
    if (!Trim(params).empty()) l.argv.push_back(HostFormOf(Unquote(params)));
  } else if (base == "cmd.exe") {
    std::string rest = Trim(params);
    std::string lowered = Lower(rest.substr(0, 3));
    l.argv = {"sh"};
    if (lowered == "/k " || lowered == "/c ") l.argv.push_back(HostFormOf(Unquote(rest.substr(3))));
    else if (!rest.empty()) l.argv.push_back(HostFormOf(Unquote(rest)));
  } else {
    bool hasPath = exe.find_first_of("\\/:") != std::string::npos;
    l.argv = {hasPath ? HostFormOf(exe) : paths::Cp850ToUtf8(exe)};
    for (std::string& w : ParameterWords(params)) l.argv.push_back(std::move(w));
  }
  std::string startup = Trim(SetupValue(program.setup, "STARTUPDIR"));
  if (!startup.empty()) l.workDir = HostFormOf(startup);
  return l;
}

// A value of a desktop entry key: the string escapes of the format.
std::string EntryValue(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    char c = utf8[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += c;
    }
  }
  return out;
}

// Writes `text` to `path` through a temporary file beside it, with `mode`.
bool WriteFileAtomically(const std::string& path, const std::string& text, mode_t mode) {
  std::string temp = path.substr(0, path.find_last_of('/') + 1) + ".vorn-" + std::to_string(getpid()) + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
  ok = fchmod(fd, mode) == 0 && ok;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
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
void MarkTrusted(const std::string& launcher) {
  std::string gio = FindOnPath("gio");
  if (gio.empty()) return;
  pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execl(gio.c_str(), "gio", "set", launcher.c_str(), "metadata::trusted", "true", (char*)nullptr);
    _exit(127);
  }
  for (int waited = 0; waited < 500; ++waited) {
    if (waitpid(child, nullptr, WNOHANG) == child) return;
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

enum class Kind { Directory, File, Link };

bool IsKind(const std::string& path, Kind kind) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;  // free
  if (kind == Kind::Directory) return S_ISDIR(info.st_mode);
  if (kind == Kind::File) return S_ISREG(info.st_mode);
  return S_ISLNK(info.st_mode);
}

// A path in `dir` for `object` to show itself at: `base` + `ext`, or with " (2)"
// and on added when that one is shown by another object or is taken on disk
// by an entry of another kind. Empty when none is free.
std::string ClaimPath(const Store& store, const Object& object, const std::string& dir, const std::string& base,
                      const std::string& ext, Kind kind) {
  for (int n = 1; n < 100; ++n) {
    std::string candidate = dir + "/" + base + (n == 1 ? "" : " (" + std::to_string(n) + ")") + ext;
    bool taken = !IsKind(candidate, kind);
    for (const Object& other : store.objects)
      if (&other != &object && other.exported == candidate) taken = true;
    if (!taken) return candidate;
  }
  return "";
}

// Removes the entry `object` showed before at another path, when it is still
// there, of the kind it wrote, and inside the export directory.
void RetireOld(const Object& object, const std::string& now, const std::string& root, Kind kind) {
  const std::string& old = object.exported;
  if (old.empty() || old == now || !Inside(old, root)) return;
  struct stat info;
  if (lstat(old.c_str(), &info) != 0) return;
  if ((kind == Kind::File && S_ISREG(info.st_mode) && old.ends_with(".desktop")) ||
      (kind == Kind::Link && S_ISLNK(info.st_mode)))
    unlink(old.c_str());
}

// The host directory that shows `location`, made when missing; nullopt when
// the location is not reachable from the desktop folder.
std::optional<std::string> LocationDirectory(Store& store, const std::string& location, const std::string& root,
                                             int depth) {
  if (location == kDesktopId) {
    if (MakeDirectories(root)) return root;
    trace::Note("desktop export: cannot make " + HostText(root));
    return std::nullopt;
  }
  Object* folder = FindObject(store, location);
  if (!folder || folder->className != "WPFolder" || depth > kMaxDepth) return std::nullopt;
  if (folder->exported.empty() || !IsDirectory(folder->exported) || !Inside(folder->exported, root)) {
    std::optional<std::string> parent = LocationDirectory(store, folder->location, root, depth + 1);
    if (!parent) return std::nullopt;
    std::string path = ClaimPath(store, *folder, *parent, SafeFileName(paths::Cp850ToUtf8(folder->title)), "",
                                 Kind::Directory);
    if (path.empty() || (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)) {
      trace::Note("desktop export: cannot make the folder " + HostText(path));
      return std::nullopt;
    }
    folder->exported = path;
  }
  return folder->exported;
}

void ExportFolder(Store& store, Object& folder, const std::string& dir, const std::string& root) {
  std::string path = ClaimPath(store, folder, dir, SafeFileName(paths::Cp850ToUtf8(folder.title)), "", Kind::Directory);
  if (path.empty()) return trace::Note("desktop export: no free name for the folder " + folder.title);
  const std::string& old = folder.exported;
  if (!old.empty() && old != path && Inside(old, root) && IsDirectory(old) && !Exists(path))
    rename(old.c_str(), path.c_str());  // a retitled folder takes what it holds along
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
    return trace::Note("desktop export: cannot make the folder " + HostText(path));
  folder.exported = path;
}

// The launcher's file name: the object ID without its brackets, which stays
// the same when the title changes; the handle for an object without an ID.
std::string LauncherBase(const Object& program) {
  if (program.id.size() > 2) return SafeFileName(paths::Cp850ToUtf8(program.id.substr(1, program.id.size() - 2)));
  return "object-" + std::to_string(program.handle);
}

// The platform has no execute permission: whatever a program object names as
// its program runs. On the host, a program file that may be read but not run
// is given the matching execute bits, so that its launcher works.
void MakeRunnable(const Object& program) {
  Launch l = LaunchOf(program);
  const std::string& exe = l.argv.empty() ? std::string() : l.argv[0];
  struct stat info;
  if (!exe.starts_with('/') || stat(exe.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  mode_t mode = info.st_mode & 07777;
  mode_t runnable = mode | ((mode & 0444) >> 2);
  if (runnable == mode || (mode & 0111)) return;
  if (chmod(exe.c_str(), runnable) == 0) trace::Note("desktop export: made " + HostText(exe) + " executable");
}

void ExportProgram(Store& store, Object& program, const std::string& dir, const std::string& root) {
  MakeRunnable(program);
  std::string path = ClaimPath(store, program, dir, LauncherBase(program), ".desktop", Kind::File);
  if (path.empty() || !WriteFileAtomically(path, LauncherText(program), 0755))
    return trace::Note("desktop export: cannot write the launcher " + HostText(path));
  MarkTrusted(path);
  RetireOld(program, path, root, Kind::File);
  program.exported = path;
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

void ExportShadow(Store& store, Object& shadow, const std::string& dir, const std::string& root) {
  std::string target = ShadowTarget(store, SetupValue(shadow.setup, "SHADOWID"));
  if (target.empty()) return trace::Note("desktop export: the shadow " + shadow.title + " has no target");
  std::string name = shadow.title.empty() ? target.substr(target.find_last_of('/') + 1) : paths::Cp850ToUtf8(shadow.title);
  std::string path = ClaimPath(store, shadow, dir, SafeFileName(name), "", Kind::Link);
  std::string temp = dir + "/.vorn-" + std::to_string(getpid()) + ".link";
  unlink(temp.c_str());
  if (path.empty() || symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return trace::Note("desktop export: cannot link " + HostText(path));
  }
  RetireOld(shadow, path, root, Kind::Link);
  shadow.exported = path;
}

}  // namespace

std::string HostText(std::string_view utf8) {
  if (std::optional<std::string> cp850 = paths::Utf8ToCp850(utf8)) return *cp850;
  std::string out;
  for (unsigned char c : utf8) out += c < 0x80 ? (char)c : '?';
  return out;
}

std::string QuoteExecArgument(std::string_view utf8) {
  bool plain = !utf8.empty() && utf8.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string_view::npos;
  std::string out = plain ? "" : "\"";
  for (char c : utf8) {
    if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';  // a field code otherwise
    out += c;
  }
  if (!plain) out += '"';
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

std::string LauncherText(const Object& program) {
  Launch l = LaunchOf(program);
  std::string exec;
  for (const std::string& arg : l.argv) exec += (exec.empty() ? "" : " ") + QuoteExecArgument(arg);
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + EntryValue(paths::Cp850ToUtf8(program.title)) + "\n";
  text += "Exec=" + EntryValue(exec) + "\n";
  if (!l.workDir.empty()) text += "Path=" + EntryValue(l.workDir) + "\n";
  text += std::string("Terminal=") + (l.terminal ? "true" : "false") + "\n";
  return text;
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
  if (!vorn::host::ReadWholeFile(dirs, text)) text.clear();
  for (std::string_view line : vorn::host::Lines(text)) {
    std::string t = Trim(line);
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

void ExportObject(Store& store, Object& object, const std::string& root) {
  std::optional<std::string> dir = LocationDirectory(store, object.location, root, 0);
  if (!dir) return;
  if (object.className == "WPFolder") ExportFolder(store, object, *dir, root);
  else if (object.className == "WPProgram") ExportProgram(store, object, *dir, root);
  else if (object.className == "WPShadow") ExportShadow(store, object, *dir, root);
}

}  // namespace vorn::shell
