// The platform's path rules over the host file system.
//
// A platform path is CP850 text: an optional drive ("C:"), then components
// separated by backslashes or slashes. "C:\A" is absolute on C:, "C:A" is
// taken against C:'s root, "\A" against the current drive's root, "/A" is the
// host path /A on Z:, and anything else is relative to the current directory.
// Two leading separators make a UNC name, which no server answers. "." and
// ".." are applied lexically, as the platform's own file system does, so that
// "C:\DIR\FILE\." is FILE itself and ".." stops at the drive's root.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/dos/paths.h"

#include "platform/dos/hostfile.h"
#include "platform/dos/trace.h"
#include "platform/doscalls.h"

namespace vorn::paths {
namespace {

struct DriveMap {
  bool loaded = false;
  std::vector<Drive> drives;           // by letter
  std::vector<std::string> realRoots;  // the roots with symbolic links resolved
  std::vector<std::string> settings;   // what set each root, for messages ("VORN_DRIVE_C=/x")
  std::string noHome;                  // why C: has no root when nothing maps it, if so
};

DriveMap g_map;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string HostWorkingDirectory() {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return "/";
  return buffer;
}

// Splits a host path at its slashes and applies "." and ".." lexically.
std::vector<std::string> HostComponents(std::string_view path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    at = end + 1;
  }
  return parts;
}

// An absolute host path with no "." or ".." and no doubled or trailing slash;
// a relative one is taken against the host's working directory.
std::string NormalizeHost(std::string_view path) {
  std::string absolute = path.starts_with('/') ? std::string(path) : HostWorkingDirectory() + "/" + std::string(path);
  std::string out;
  for (const std::string& part : HostComponents(absolute)) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::string JoinHost(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// The home directory of the user running the program, from the password
// database's file (the fields of a line: name, password, uid, gid, comment,
// home, shell); "" with `why` set when there is none. The file is read
// directly: the installer program carries no name-service modules.
std::string HomeFromPasswordFile(std::string& why) {
  std::string text, reason;
  unsigned long uid = (unsigned long)getuid();
  if (!host::ReadWholeFile("/etc/passwd", text, {.maxBytes = 16u << 20}, &reason)) {
    why = "/etc/passwd cannot be read (" + reason + ")";
    return "";
  }
  for (std::string_view line : host::Lines(text)) {
    std::string_view field[6];  // the shell is what is left of the line
    size_t n = 0;
    while (n < 6) {
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) break;
      field[n++] = line.substr(0, colon);
      line.remove_prefix(colon + 1);
    }
    if (n < 6 || field[2] != std::to_string(uid)) continue;
    if (!field[5].empty()) return std::string(field[5]);
    why = "/etc/passwd gives user " + std::to_string(uid) + " no home directory";
    return "";
  }
  why = "/etc/passwd has no line for user " + std::to_string(uid);
  return "";
}

void LoadDriveMap() {
  g_map = DriveMap();
  g_map.loaded = true;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string name = std::string("VORN_DRIVE_") + letter;
    const char* value = getenv(name.c_str());
    const char* home = getenv("HOME");
    std::string root, setting;
    if (value) {
      root = value;
      setting = name + "=" + trace::Shown(root, 200);
    } else if (letter == 'C' && home && *home) {
      root = home;
      setting = "HOME=" + trace::Shown(root, 200) + " (VORN_DRIVE_C is unset)";
    } else if (letter == 'C') {
      std::string why;
      root = HomeFromPasswordFile(why);
      setting = "the home directory " + trace::Shown(root, 200) + " (HOME and VORN_DRIVE_C are unset)";
      if (root.empty()) g_map.noHome = "HOME and VORN_DRIVE_C are unset, and " + why;
    } else if (letter == 'Z') {
      root = "/";
      setting = "Z: (the host's root)";
    }
    if (root.empty()) continue;  // an empty setting leaves the drive unmapped
    root = NormalizeHost(root);
    char real[PATH_MAX];
    g_map.drives.push_back({letter, root});
    g_map.realRoots.push_back(realpath(root.c_str(), real) ? std::string(real) : root);
    g_map.settings.push_back(setting);
  }
}

const DriveMap& Map() {
  if (!g_map.loaded) LoadDriveMap();
  return g_map;
}

const Drive* FindDrive(char letter) {
  for (const Drive& d : Map().drives)
    if (d.letter == letter) return &d;
  return nullptr;
}

// Length of `root` as a prefix of `path`, counted only at a component boundary;
// 0 when it is no prefix. The root "/" matches every path with length 1.
size_t RootMatch(const std::string& root, const std::string& path) {
  if (root == "/") return 1;
  if (!path.starts_with(root)) return 0;
  if (path.size() != root.size() && path[root.size()] != '/') return 0;
  return root.size();
}

// The drive whose root is the longest prefix of the normalized host path, and
// the length of that root; nullptr when no mapped root contains it.
const Drive* DriveOfHost(const std::string& host, size_t& rootLength) {
  const DriveMap& map = Map();
  const Drive* best = nullptr;
  rootLength = 0;
  for (size_t i = 0; i < map.drives.size(); ++i) {
    for (const std::string* root : {&map.drives[i].hostRoot, &map.realRoots[i]}) {
      size_t n = RootMatch(*root, host);
      if (n > rootLength) {
        best = &map.drives[i];
        rootLength = n;
      }
    }
  }
  return best;
}

// The resolved form of a host path. With `lossy`, components without a CP850
// form end the path there instead of failing it.
std::optional<Resolved> ResolveHost(std::string_view hostPath, bool lossy) {
  std::string host = NormalizeHost(hostPath);
  size_t rootLength = 0;
  const Drive* drive = DriveOfHost(host, rootLength);
  if (!drive) return std::nullopt;
  Resolved r{drive->letter, {}};
  for (const std::string& part : HostComponents(std::string_view(host).substr(rootLength))) {
    std::optional<std::string> cp850 = Utf8ToCp850(part);
    if (!cp850) {
      if (lossy) break;
      return std::nullopt;
    }
    r.parts.push_back(*cp850);
  }
  return r;
}

// The current directory. Relative paths need it exactly, so they fail when a
// component has no CP850 form; CurrentDirectory() shows the part that has one.
std::optional<Resolved> CurrentResolved(bool lossy) { return ResolveHost(HostWorkingDirectory(), lossy); }

// Applies the components of `rest` to `r`.
void ApplyComponents(Resolved& r, std::string_view rest) {
  size_t at = 0;
  while (at <= rest.size()) {
    size_t end = at;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view part = rest.substr(at, end - at);
    if (part == "..") {
      if (!r.parts.empty()) r.parts.pop_back();
    } else if (!part.empty() && part != ".") {
      r.parts.emplace_back(part);
    }
    at = end + 1;
  }
}

// The single entry of host directory `dir` whose name equals `name` but for
// case; none when no entry or more than one matches.
std::optional<std::string> MatchCase(const std::string& dir, const std::string& name) {
  DIR* handle = opendir(dir.c_str());
  if (!handle) return std::nullopt;
  std::string wanted = Cp850Upper(name);
  std::optional<std::string> found;
  int matches = 0;
  while (dirent* entry = readdir(handle)) {
    std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    std::optional<std::string> cp850 = Utf8ToCp850(entryName);
    if (!cp850 || Cp850Upper(*cp850) != wanted) continue;
    if (++matches == 1) found = std::string(entryName);
  }
  closedir(handle);
  if (matches != 1) return std::nullopt;
  return found;
}

}  // namespace

std::vector<Drive> Drives() { return Map().drives; }

std::string DriveProblem(char letter) {
  letter = (char)std::toupper((unsigned char)letter);
  std::string head = std::string("Drive ") + letter + ": is not available: ";
  if (letter < 'A' || letter > 'Z') return "there is no drive " + std::string(1, letter) + ":";
  std::string name = std::string("VORN_DRIVE_") + letter;
  const DriveMap& map = Map();
  size_t i = 0;
  while (i < map.drives.size() && map.drives[i].letter != letter) i++;
  if (i == map.drives.size()) {
    if (getenv(name.c_str())) return head + name + " is set empty, which leaves the drive unmapped";
    if (letter == 'C' && !map.noHome.empty()) return head + map.noHome + "; set VORN_DRIVE_C to a directory";
    return head + name + " is not set; set it to the host directory that is drive " + letter + ":";
  }
  const std::string& root = map.drives[i].hostRoot;
  const std::string& setting = map.settings[i];
  struct stat info;
  if (stat(root.c_str(), &info) != 0) return head + setting + ": " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return head + setting + " is not a directory";
  if (access(root.c_str(), W_OK | X_OK) != 0) return head + setting + " cannot be written: " + std::strerror(errno);
  return "";
}

void ReloadDriveMap() { LoadDriveMap(); }

std::optional<Resolved> Resolve(std::string_view path) {
  errno = ENOENT;
  if (path.empty()) return std::nullopt;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return std::nullopt;
  Resolved r;
  std::string_view rest = path;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha((unsigned char)path[0])) {
    r.drive = (char)std::toupper((unsigned char)path[0]);
    rest = path.substr(2);
  } else if (path[0] == '/') {
    r.drive = 'Z';
  } else {
    std::optional<Resolved> current = CurrentResolved(false);
    if (!current) return std::nullopt;
    r = *current;
    if (path[0] == '\\') r.parts.clear();
  }
  if (!FindDrive(r.drive)) return std::nullopt;
  ApplyComponents(r, rest);
  errno = 0;
  return r;
}

std::optional<std::string> ToHost(std::string_view path) {
  std::optional<Resolved> r = Resolve(path);
  if (!r) return std::nullopt;
  std::string host = FindDrive(r->drive)->hostRoot;
  bool exists = true;  // whether `host` so far names an existing entry
  for (const std::string& part : r->parts) {
    std::string utf8 = Cp850ToUtf8(part);
    std::string next = JoinHost(host, utf8);
    struct stat info;
    if (exists && lstat(next.c_str(), &info) != 0) {
      std::optional<std::string> match;
      if (errno == ENOENT) match = MatchCase(host, part);
      if (match) next = JoinHost(host, *match);
      else exists = false;
    }
    host = std::move(next);
  }
  errno = 0;
  return host;
}

std::optional<std::string> FromHost(std::string_view hostPath) {
  std::optional<Resolved> r = ResolveHost(hostPath, false);
  if (!r) return std::nullopt;
  std::string out = std::string(1, r->drive) + ":\\";
  for (size_t i = 0; i < r->parts.size(); ++i) {
    if (i) out += '\\';
    out += r->parts[i];
  }
  return out;
}

std::string CurrentDirectory() {
  std::optional<Resolved> r = CurrentResolved(true);
  if (!r) return "";
  std::string out = std::string(1, r->drive) + ":\\";
  for (const std::string& part : r->parts) out += part + "\\";
  return out;
}

}  // namespace vorn::paths

APIRET DosQueryDriveProblem(ULONG drive, PSZ reason, ULONG cbReason) {
  if (drive < 1 || drive > 26 || (reason && cbReason == 0)) return ERROR_INVALID_PARAMETER;
  std::string why = vorn::paths::DriveProblem((char)('A' + drive - 1));
  if (why.empty()) return NO_ERROR;
  if (reason) {
    size_t n = std::min<size_t>(why.size(), cbReason - 1);
    std::memcpy(reason, why.data(), n);
    reason[n] = '\0';
  }
  return ERROR_NOT_READY;
}
