// The desktop shell: setup strings, the persistent object store, and the
// calls that create and find objects.
//
// The store is one text file, "objects", in the store directory. Every line
// ends in a line feed and holds fields separated by one TAB:
//
//   VORN-DESKTOP<TAB>1                          first line: format and version
//   next<TAB>HANDLE                             the next handle to give out
//   object<TAB>HANDLE<TAB>CLASS<TAB>LOCATION<TAB>ID<TAB>TITLE<TAB>SETUP<TAB>EXPORTED
//   end<TAB>COUNT                               last line: the number of objects
//
// Handles are decimal. Text fields are CP850 (EXPORTED is a UTF-8 host path)
// with backslash, TAB, CR, LF and other control bytes written as \\, \t, \r,
// \n and \xHH. SETUP is the object's setup string in the form FormatSetup
// writes. A reader takes the lines up to the first one that is unsound
// (unknown, malformed, cut off, a handle or ID seen before) and ignores the
// rest. The file is replaced as a whole by renaming a synced temporary file
// over it, so that a crash leaves either the old store or the new one; the
// previous damaged file, if any, is kept as "objects.damaged". A lock file
// keeps two processes from changing the store at once.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/faults.h"
#include "platform/wp/shell.h"
#include "platform/dos/trace.h"
#include "platform/pmwp.h"

namespace vorn::shell {
namespace {

bool IsKeyChar(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (char)std::toupper((unsigned char)c);
  return out;
}

// Splits a setup string at its unescaped semicolons, undoing "^;" and "^^".
std::vector<std::string> SplitSetup(std::string_view setup) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < setup.size(); ++i) {
    char c = setup[i];
    if (c == '^' && i + 1 < setup.size() && (setup[i + 1] == ';' || setup[i + 1] == '^')) {
      parts.back() += setup[++i];
    } else if (c == ';') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> UnescapeField(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'x': {
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += (char)(hi * 16 + lo);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (true) {
    size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return fields;
    at = tab + 1;
  }
}

std::optional<HOBJECT> ParseHandle(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (unsigned)(c - '0');
  }
  if (value > 0xFFFFFFFFull) return std::nullopt;
  return (HOBJECT)value;
}

bool IsKnownClass(std::string_view name) { return name == "WPFolder" || name == "WPProgram" || name == "WPShadow"; }

// An object ID is text in angle brackets with something between them.
bool IsObjectId(std::string_view id) { return id.size() > 2 && id.front() == '<' && id.back() == '>'; }

// One "object" line's fields after the tag, or nullopt when unsound.
std::optional<Object> ParseObjectLine(const std::vector<std::string_view>& f) {
  if (f.size() != 9) return std::nullopt;
  Object o;
  std::optional<HOBJECT> handle = ParseHandle(f[1]);
  if (!handle || *handle < kFirstHandle) return std::nullopt;
  o.handle = *handle;
  std::optional<std::string> fields[7];
  for (int i = 0; i < 7; ++i)
    if (!(fields[i] = UnescapeField(f[2 + i]))) return std::nullopt;
  o.className = *fields[0];
  o.location = *fields[1];
  o.id = *fields[2];
  o.title = *fields[3];
  std::optional<Setup> setup = ParseSetup(*fields[4]);
  if (!IsKnownClass(o.className) || !IsObjectId(o.location) || (!o.id.empty() && !IsObjectId(o.id)) || !setup)
    return std::nullopt;
  o.setup = *setup;
  o.exported = *fields[5];
  if (!fields[6]->empty()) return std::nullopt;  // nothing after EXPORTED but the TAB that ends the record
  return o;
}

}  // namespace

std::optional<Setup> ParseSetup(std::string_view setup) {
  Setup pairs;
  for (const std::string& part : SplitSetup(setup)) {
    if (part.empty()) continue;
    size_t eq = part.find('=');
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    std::string key = Upper(std::string_view(part).substr(0, eq));
    for (char c : key)
      if (!IsKeyChar(c)) return std::nullopt;
    MergeSetup(pairs, {{key, part.substr(eq + 1)}});
  }
  return pairs;
}

std::string FormatSetup(const Setup& setup) {
  std::string out;
  for (const SetupPair& p : setup) {
    out += p.key + "=";
    for (char c : p.value) {
      if (c == ';' || c == '^') out += '^';
      out += c;
    }
    out += ';';
  }
  return out;
}

std::string SetupValue(const Setup& setup, std::string_view key) {
  for (const SetupPair& p : setup)
    if (p.key == key) return p.value;
  return "";
}

void MergeSetup(Setup& setup, const Setup& changes) {
  for (const SetupPair& change : changes) {
    bool found = false;
    for (SetupPair& p : setup) {
      if (p.key == change.key) {
        p.value = change.value;
        found = true;
      }
    }
    if (!found) setup.push_back(change);
  }
}

Object* FindObject(Store& store, std::string_view id) {
  if (id.empty()) return nullptr;
  for (Object& o : store.objects)
    if (o.id == id) return &o;
  return nullptr;
}

std::string StoreDirectory() {
  const char* explicitDir = getenv("VORN_DESKTOP");
  if (explicitDir && *explicitDir) return explicitDir;
  const char* data = getenv("XDG_DATA_HOME");
  if (data && *data == '/') return std::string(data) + "/vorn/desktop";
  const char* home = getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/share/vorn/desktop";
  return "";
}

Store LoadStore(const std::string& file, std::string& damage) {
  Store store;
  damage.clear();
  FILE* in = fopen(file.c_str(), "rb");
  if (!in) return store;
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
  fclose(in);

  size_t at = 0, lineNumber = 0, objects = 0;
  bool ended = false;
  HOBJECT next = kFirstHandle;
  while (at < text.size() && damage.empty()) {
    ++lineNumber;
    size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      damage = "line " + std::to_string(lineNumber) + " is cut off";
      break;
    }
    std::vector<std::string_view> f = SplitTabs(std::string_view(text).substr(at, end - at));
    at = end + 1;
    std::string bad = "line " + std::to_string(lineNumber) + " is unsound";
    if (lineNumber == 1) {
      if (f.size() != 2 || f[0] != "VORN-DESKTOP" || f[1] != "1") damage = "it is no desktop store of this version";
    } else if (ended) {
      damage = bad;
    } else if (f[0] == "next" && f.size() == 2 && ParseHandle(f[1])) {
      next = std::max(next, *ParseHandle(f[1]));
    } else if (f[0] == "end" && f.size() == 2 && ParseHandle(f[1]) == (HOBJECT)objects) {
      ended = true;
    } else if (std::optional<Object> o = f[0] == "object" ? ParseObjectLine(f) : std::nullopt) {
      bool duplicate = FindObject(store, o->id) != nullptr;
      for (const Object& other : store.objects) duplicate = duplicate || other.handle == o->handle;
      if (duplicate) {
        damage = bad;
        break;
      }
      next = std::max(next, o->handle + 1);
      store.objects.push_back(std::move(*o));
      ++objects;
    } else {
      damage = bad;
    }
  }
  if (damage.empty() && !ended) damage = "its end is missing";
  store.next = next;
  return store;
}

bool SaveStore(const std::string& file, const Store& store) {
  if (vorn::faults::Fails("store-write")) return false;  // test hook: VORN_FAULTS
  std::string text = "VORN-DESKTOP\t1\nnext\t" + std::to_string(store.next) + "\n";
  for (const Object& o : store.objects) {
    text += "object\t" + std::to_string(o.handle);
    for (const std::string& field : {o.className, o.location, o.id, o.title, FormatSetup(o.setup), o.exported})
      text += "\t" + trace::EscapeBytes(field);
    text += "\t\n";
  }
  text += "end\t" + std::to_string(store.objects.size()) + "\n";

  std::string temp = file + ".tmp-" + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += (size_t)n;
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  std::string dir = file.substr(0, file.find_last_of('/') + 1);
  int dirFd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

}  // namespace vorn::shell

namespace {

using namespace vorn::shell;

// The store directory, created when missing, with its lock held while the
// session lives. `file` is empty when the directory cannot be had.
struct StoreSession {
  std::string dir, file;
  int lockFd = -1;
  Store store;
  std::string damage;

  bool Open(bool forWriting) {
    dir = StoreDirectory();
    if (dir.empty()) return Fail("the desktop store has no directory: set VORN_DESKTOP or HOME");
    if (forWriting && !MakeDirectories(dir)) return Fail("the desktop store directory cannot be made: " + HostText(dir));
    file = dir + "/objects";
    if (forWriting) {
      lockFd = open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (lockFd < 0) return Fail("the desktop store cannot be locked: " + HostText(dir));
      flock(lockFd, LOCK_EX);
    }
    store = LoadStore(file, damage);
    static std::string noted;  // said once, not at every query
    std::string note = "the desktop store " + HostText(file) + " is damaged: " + damage + "; what comes before is read";
    if (!damage.empty() && note != noted) vorn::trace::Note(noted = note);
    return true;
  }

  // Writes the store back. A damaged file is kept beside it first.
  bool Save() {
    if (!damage.empty()) {
      std::string kept = file + ".damaged";
      unlink(kept.c_str());
      if (link(file.c_str(), kept.c_str()) != 0) rename(file.c_str(), kept.c_str());
      damage.clear();
    }
    if (SaveStore(file, store)) return true;
    return Fail("the desktop store cannot be written: " + HostText(file));
  }

  ~StoreSession() {
    if (lockFd >= 0) close(lockFd);
  }

  static bool Fail(const std::string& why) {
    vorn::trace::Note(why);
    return false;
  }

  static bool MakeDirectories(const std::string& path) {
    for (size_t at = path.find('/', 1); ; at = path.find('/', at + 1)) {
      std::string prefix = path.substr(0, at);
      if (!prefix.empty() && mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
      if (at == std::string::npos) break;
    }
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
};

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
    store.objects.erase(store.objects.begin() + (existing - store.objects.data()));
  }
  fresh.handle = store.next++;
  store.objects.push_back(std::move(fresh));
  return &store.objects.back();
}

HOBJECT CreateObject(PCSZ className, PCSZ title, PCSZ setupString, PCSZ location, ULONG flags) {
  std::optional<Setup> setup = CheckCreate(className, setupString, location, flags);
  if (!setup) return 0;
  StoreSession session;
  if (!session.Open(true)) return 0;
  if (!IsFolder(session.store, location)) {
    vorn::trace::Note(std::string("WinCreateObject: no folder ") + location);
    return 0;
  }
  Object fresh;
  fresh.className = className;
  fresh.location = location;
  fresh.id = SetupValue(*setup, "OBJECTID");
  fresh.title = title ? title : "";
  fresh.setup = *setup;
  Object* placed = PlaceObject(session.store, std::move(fresh), flags, title != nullptr);
  if (!placed) return 0;
  HOBJECT handle = placed->handle;
  if (!session.Save()) return 0;

  std::string root = ExportDirectory();
  if (root.empty()) return handle;
  std::vector<std::string> before;
  for (const Object& o : session.store.objects) before.push_back(o.exported);
  ExportObject(session.store, *placed, root);
  for (size_t i = 0; i < before.size(); ++i) {
    if (session.store.objects[i].exported != before[i]) {
      session.Save();  // what the export wrote, for the next run to update
      break;
    }
  }
  return handle;
}

}  // namespace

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
    StoreSession session;
    if (session.Open(false)) {
      if (Object* o = FindObject(session.store, pszObjectID)) handle = o->handle;
    }
  }
  vorn::trace::Event("query", {pszObjectID, (unsigned long)handle});
  return handle;
}
