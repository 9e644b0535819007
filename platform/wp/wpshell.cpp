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
// ("objects.tmp-PID", made new, never through a link) over it, so that a
// crash leaves either the old store or the new one; the previous damaged
// file, if any, is kept as "objects.damaged". The lock file "lock" keeps two
// processes from changing the store at once; a process waits a few seconds
// for it at most.
//
// A process reads the file once and keeps it in memory, indexed by object ID
// and by location; it reads it again only when another process replaced it.
// The changes one part of the program makes without waiting for input in
// between (the installer's folder and its objects) are written together,
// once, when the program next waits or ends.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <unordered_set>

#include "platform/dos/faults.h"
#include "platform/dos/hostfile.h"
#include "platform/dos/kernel.h"
#include "platform/wp/shell.h"
#include "platform/dos/trace.h"
#include "platform/pmwp.h"

namespace vorn::shell {
namespace {

// The directory part of a file path ("." for a bare name).
std::string DirectoryOf(const std::string& file) {
  size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

bool IsKeyChar(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_'; }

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

// Undoes the store's escapes of a field into `out`; false when one is
// malformed.
bool UnescapeInto(std::string& out, std::string_view text) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    size_t plain = text.find('\\', i);
    if (plain == std::string_view::npos) plain = text.size();
    out.append(text.substr(i, plain - i));
    if ((i = plain) >= text.size()) break;
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'x': {
        if (i + 2 >= text.size()) return false;
        int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += (char)(hi * 16 + lo);
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

std::optional<std::string> UnescapeField(std::string_view text) {
  std::string out;
  if (!UnescapeInto(out, text)) return std::nullopt;
  return out;
}

// Whether ParseSetup takes the setup string, found without building it.
bool IsSoundSetup(std::string_view setup) {
  size_t partLength = 0, keyLength = 0;
  bool sawEquals = false, keyOk = true;
  auto endPart = [&] {
    bool ok = partLength == 0 || (sawEquals && keyLength > 0 && keyOk);
    partLength = keyLength = 0;
    sawEquals = false;
    keyOk = true;
    return ok;
  };
  for (size_t i = 0; i < setup.size(); ++i) {
    char c = setup[i];
    if (c == '^' && i + 1 < setup.size() && (setup[i + 1] == ';' || setup[i + 1] == '^')) {
      c = setup[++i];  // a character of the value, not a separator
    } else if (c == ';') {
      if (!endPart()) return false;
      continue;
    }
    ++partLength;
    if (sawEquals) continue;
    if (c == '=') sawEquals = true;
    else ++keyLength, keyOk = keyOk && IsKeyChar(c);
  }
  return endPart();
}

// The TAB-separated fields of a line, at most `max` of them (the rest of the
// line stays in the last one). Returns how many there are.
size_t SplitTabs(std::string_view line, std::string_view* fields, size_t max) {
  size_t n = 0, at = 0;
  while (n + 1 < max) {
    size_t tab = line.find('\t', at);
    if (tab == std::string_view::npos) break;
    fields[n++] = line.substr(at, tab - at);
    at = tab + 1;
  }
  fields[n++] = line.substr(at);
  return n;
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

// Takes TITLE, SETUP and EXPORTED (fields 5 to 7 of an object line) into
// the object; false when one of them is unsound.
bool TakeTextFields(Object& o, const std::string_view* f) {
  std::optional<std::string> title = UnescapeField(f[5]), setupText = UnescapeField(f[6]), exported = UnescapeField(f[7]);
  std::optional<Setup> setup = setupText ? ParseSetup(*setupText) : std::nullopt;
  if (!title || !setup || !exported) return false;
  o.title = std::move(*title);
  o.setup = std::move(*setup);
  o.exported = std::move(*exported);
  return true;
}

// Whether UnescapeInto takes the field, found without copying it.
bool AreSoundEscapes(std::string_view text) {
  for (size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i + 1)) {
    if (++i >= text.size()) return false;
    char c = text[i];
    if (c == 'x') {
      if (i + 2 >= text.size() || HexDigit(text[i + 1]) < 0 || HexDigit(text[i + 2]) < 0) return false;
      i += 2;
    } else if (c != '\\' && c != 't' && c != 'n' && c != 'r') {
      return false;
    }
  }
  return true;
}

// Whether TakeTextFields would take the fields, found without keeping them.
bool AreSoundTextFields(const std::string_view* f) {
  static std::string scratch;
  return AreSoundEscapes(f[5]) && AreSoundEscapes(f[7]) && UnescapeInto(scratch, f[6]) && IsSoundSetup(scratch);
}

// One "object" line's fields after the tag, or nullopt when unsound. A lazy
// object keeps its line instead of its title, setup and exported path.
std::optional<Object> ParseObjectLine(const std::string_view* f, size_t count, std::string_view line, bool lazy) {
  if (count != 9 || !f[8].empty()) return std::nullopt;  // nothing after EXPORTED but the TAB that ends the record
  Object o;
  std::optional<HOBJECT> handle = ParseHandle(f[1]);
  if (!handle || *handle < kFirstHandle) return std::nullopt;
  o.handle = *handle;
  if (!UnescapeInto(o.className, f[2]) || !UnescapeInto(o.location, f[3]) || !UnescapeInto(o.id, f[4])) return std::nullopt;
  if (!IsKnownClass(o.className) || !IsObjectId(o.location) || (!o.id.empty() && !IsObjectId(o.id))) return std::nullopt;
  if (lazy ? !AreSoundTextFields(f) : !TakeTextFields(o, f)) return std::nullopt;
  if (lazy) o.line = line;
  return o;
}

// Fills in what a lazily read object keeps in its line.
void Materialize(Object& o) {
  if (o.line.empty()) return;
  std::string_view f[10];
  SplitTabs(o.line, f, 10);
  TakeTextFields(o, f);  // sound: the line was checked when it was read
  o.line = {};
}

// Appends `text` with the store's escapes (those of trace::EscapeBytes).
void AppendEscaped(std::string& out, std::string_view text) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = (unsigned char)text[i];
    if (c >= 0x20 && c != 0x7F && c != '\\') continue;
    out.append(text.substr(run, i - run));
    out += trace::EscapeBytes(text.substr(i, 1));
    run = i + 1;
  }
  out.append(text.substr(run));
}

}  // namespace

std::optional<Setup> ParseSetup(std::string_view setup) {
  Setup pairs;
  bool plain = setup.find('^') == std::string_view::npos;  // no escapes: split in place
  std::vector<std::string> escaped = plain ? std::vector<std::string>() : SplitSetup(setup);
  size_t next = 0, index = 0;
  while (plain ? next <= setup.size() : index < escaped.size()) {
    std::string_view part;
    if (plain) {
      size_t semi = setup.find(';', next);
      if (semi == std::string_view::npos) semi = setup.size();
      part = setup.substr(next, semi - next);
      next = semi + 1;
    } else {
      part = escaped[index++];
    }
    if (part.empty()) continue;
    size_t eq = part.find('=');
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    std::string key = Upper(part.substr(0, eq));
    for (char c : key)
      if (!IsKeyChar(c)) return std::nullopt;
    bool found = false;
    for (SetupPair& p : pairs) {
      if (p.key == key) {
        p.value = part.substr(eq + 1);
        found = true;
      }
    }
    if (!found) pairs.push_back({std::move(key), std::string(part.substr(eq + 1))});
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

uint64_t KeyIndex::Hash(std::string_view key) { return std::hash<std::string_view>()(key); }

void KeyIndex::Build(std::vector<std::pair<uint64_t, size_t>> entries) {
  std::sort(entries.begin(), entries.end());
  entries_ = std::move(entries);
}

void KeyIndex::Add(std::string_view key, size_t position) {
  std::pair<uint64_t, size_t> entry{Hash(key), position};
  entries_.insert(std::upper_bound(entries_.begin(), entries_.end(), entry), entry);
}

std::vector<size_t> KeyIndex::Candidates(std::string_view key) const {
  uint64_t hash = Hash(key);
  std::vector<size_t> out;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), std::pair<uint64_t, size_t>{hash, 0});
  for (; it != entries_.end() && it->first == hash; ++it) out.push_back(it->second);
  return out;
}

namespace {

// Rebuilds both indexes of a store from its objects.
void IndexStore(Store& store) {
  std::vector<std::pair<uint64_t, size_t>> ids, locations;
  ids.reserve(store.objects.size());
  locations.reserve(store.objects.size());
  for (size_t i = 0; i < store.objects.size(); ++i) {
    const Object& o = store.objects[i];
    if (!o.id.empty()) ids.push_back({KeyIndex::Hash(o.id), i});
    locations.push_back({KeyIndex::Hash(o.location), i});
  }
  store.byId.Build(std::move(ids));
  store.byLocation.Build(std::move(locations));
}

// The position of the object with the ID, or -1.
ptrdiff_t PositionOf(const Store& store, std::string_view id) {
  for (size_t i : store.byId.Candidates(id))
    if (store.objects[i].id == id) return (ptrdiff_t)i;
  return -1;
}

}  // namespace

Object* FindObject(Store& store, std::string_view id) {
  if (id.empty()) return nullptr;
  ptrdiff_t at = PositionOf(store, id);
  if (at < 0) return nullptr;
  Materialize(store.objects[(size_t)at]);
  return &store.objects[(size_t)at];
}

Object& AddObject(Store& store, Object object) {
  size_t at = store.objects.size();
  if (!object.id.empty()) store.byId.Add(object.id, at);
  store.byLocation.Add(object.location, at);
  store.objects.push_back(std::move(object));
  return store.objects.back();
}

void RemoveObject(Store& store, size_t position) {
  store.objects.erase(store.objects.begin() + (ptrdiff_t)position);
  IndexStore(store);
}

std::vector<Object*> ObjectsIn(Store& store, const std::string& location) {
  std::vector<Object*> out;
  for (size_t i : store.byLocation.Candidates(location)) {
    if (store.objects[i].location != location) continue;
    Materialize(store.objects[i]);
    out.push_back(&store.objects[i]);
  }
  return out;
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

namespace {

// The whole file, read without following a link at its name, without
// waiting on a FIFO or device there, and at most kMaxStoreBytes of it.
// nullopt when there is none or it cannot be read; `refused` then says why
// it cannot (it stays empty for a missing file).
std::optional<std::string> ReadStoreFile(const std::string& file, std::string& refused) {
  refused.clear();
  std::string text, reason;
  int error = 0;
  if (host::ReadWholeFileAt(AT_FDCWD, file, text, {.maxBytes = kMaxStoreBytes, .followLinks = false}, &reason, &error))
    return text;
  struct stat info;
  std::string dir = DirectoryOf(file);
  if (error == ENOENT || (error == ENOTDIR && stat(dir.c_str(), &info) != 0)) return std::nullopt;  // made when needed
  if (error == ENOTDIR) refused = "the desktop store directory " + HostText(dir) + " is not a directory";
  else if (error == ELOOP) refused = "the desktop store " + HostText(file) + " is a symbolic link; it is not read or replaced";
  else refused = "the desktop store " + HostText(file) + " cannot be read (" + reason + "); it is left as it is";
  return std::nullopt;
}

}  // namespace

namespace {

// Whether a handle read is one seen before. Stores this module writes hold
// their handles in increasing order, so the set is only needed after a
// handle out of that order.
struct HandleCheck {
  HOBJECT highest = 0;
  std::vector<HOBJECT> inOrder;
  std::unordered_set<HOBJECT> seen;  // filled from inOrder at the first handle out of order
  bool SeenBefore(HOBJECT h) {
    if (seen.empty() && h > highest) {
      highest = h;
      inOrder.push_back(h);
      return false;
    }
    if (seen.empty()) seen.insert(inOrder.begin(), inOrder.end());
    return !seen.insert(h).second;
  }
};

// The store in `file`, its objects lazy or not. A lazy object's line points
// into the file's text, which the store keeps.
Store ReadStore(const std::string& file, std::string& damage, bool lazy, std::string* refused) {
  Store store;
  damage.clear();
  std::string why;
  std::optional<std::string> read = ReadStoreFile(file, why);
  if (refused) *refused = why;
  if (!read) return store;
  store.text = std::make_shared<const std::string>(std::move(*read));
  std::string_view text = *store.text;

  size_t at = 0, lineNumber = 0;
  bool ended = false;
  HOBJECT next = kFirstHandle;
  HandleCheck handles;
  size_t lines = (size_t)std::count(text.begin(), text.end(), '\n');
  std::vector<size_t> lineOf;       // of each object
  std::vector<HOBJECT> nextBefore;  // the next handle as the lines before each object give it
  store.objects.reserve(lines);
  auto unsound = [&] { damage = "line " + std::to_string(lineNumber) + " is unsound"; };
  while (at < text.size() && damage.empty()) {
    ++lineNumber;
    size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      damage = "line " + std::to_string(lineNumber) + " is cut off";
      break;
    }
    std::string_view line = text.substr(at, end - at), f[10];
    size_t count = SplitTabs(line, f, 10);
    at = end + 1;
    if (lineNumber == 1) {
      if (count != 2 || f[0] != "VORN-DESKTOP" || f[1] != "1") damage = "it is no desktop store of this version";
    } else if (ended) {
      unsound();
    } else if (f[0] == "next" && count == 2 && ParseHandle(f[1])) {
      next = std::max(next, *ParseHandle(f[1]));
    } else if (f[0] == "end" && count == 2 && ParseHandle(f[1]) == (HOBJECT)store.objects.size()) {
      ended = true;
    } else if (std::optional<Object> o = f[0] == "object" ? ParseObjectLine(f, count, line, lazy) : std::nullopt) {
      if (handles.SeenBefore(o->handle)) {
        unsound();
        break;
      }
      lineOf.push_back(lineNumber);
      nextBefore.push_back(next);
      next = std::max(next, o->handle + 1);
      store.objects.push_back(std::move(*o));
    } else {
      unsound();
    }
  }
  if (damage.empty() && !ended) damage = "its end is missing";

  // An object ID seen before makes its line the first unsound one, when no
  // line before it is.
  IndexStore(store);
  size_t cut = store.objects.size();
  const auto& ids = store.byId.Entries();
  for (size_t i = 0; i < ids.size(); ++i)
    for (size_t j = i + 1; j < ids.size() && ids[j].first == ids[i].first; ++j)
      if (store.objects[ids[j].second].id == store.objects[ids[i].second].id) cut = std::min(cut, ids[j].second);
  if (cut < store.objects.size()) {
    damage = "line " + std::to_string(lineOf[cut]) + " is unsound";
    next = nextBefore[cut];
    store.objects.resize(cut);
    IndexStore(store);
  }
  store.next = next;
  if (!lazy) store.text.reset();
  return store;
}

}  // namespace

Store LoadStore(const std::string& file, std::string& damage, std::string* refused) {
  return ReadStore(file, damage, false, refused);
}
Store LoadStoreLazily(const std::string& file, std::string& damage, std::string* refused) {
  return ReadStore(file, damage, true, refused);
}

std::string StoreText(const Store& store) {
  std::string text = "VORN-DESKTOP\t1\nnext\t" + std::to_string(store.next) + "\n";
  size_t size = text.size() + 32;
  for (const Object& o : store.objects) size += o.line.empty() ? 256 : o.line.size() + 1;
  text.reserve(size);
  for (size_t i = 0; i < store.objects.size(); ++i) {
    const Object& o = store.objects[i];
    if (!o.line.empty()) {  // read and not touched since: with the untouched lines after it, as they were
      const char* first = o.line.data();
      size_t length = o.line.size() + 1;
      while (i + 1 < store.objects.size() && store.objects[i + 1].line.data() == first + length)
        length += store.objects[++i].line.size() + 1;
      text.append(first, length);
      continue;
    }
    text += "object\t" + std::to_string(o.handle);
    for (const std::string& field : {o.className, o.location, o.id, o.title, FormatSetup(o.setup), o.exported}) {
      text += '\t';
      AppendEscaped(text, field);
    }
    text += "\t\n";
  }
  text += "end\t" + std::to_string(store.objects.size()) + "\n";
  return text;
}

namespace {

// Writes `text` to the new temporary `temp` (open as `fd`) in `dirFd`, syncs
// it and renames it over `name`; the directory is synced after. Closes `fd`;
// removes the temporary on failure.
bool CommitStoreFile(int dirFd, int fd, const std::string& temp, const std::string& name, std::string_view text) {
  bool ok = WriteAll(fd, text);
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && renameat(dirFd, temp.c_str(), dirFd, name.c_str()) == 0;
  if (!ok) {
    unlinkat(dirFd, temp.c_str(), 0);
    return false;
  }
  fsync(dirFd);
  return true;
}

}  // namespace

bool SaveStore(const std::string& file, const Store& store) {
  if (vorn::faults::Fails("store-write")) return false;  // test hook: VORN_FAULTS
  int dirFd = open(DirectoryOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  std::string name = file.substr(file.find_last_of('/') + 1), temp;
  int fd = CreateExclusive(dirFd, name + ".tmp-", "", 0644, temp);
  int slot = fd >= 0 ? RememberTemporary(dirFd, temp) : -1;
  bool ok = fd >= 0 && CommitStoreFile(dirFd, fd, temp, name, StoreText(store));
  ForgetTemporary(slot);
  close(dirFd);
  return ok;
}

}  // namespace vorn::shell

namespace {

using namespace vorn::shell;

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
};

StoreCache& Cache() {
  static StoreCache* cache = new StoreCache;  // never destroyed: nothing to free at exit
  return *cache;
}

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

long g_storeReads = 0;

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
  StoreCache& c = Cache();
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
StoreCache* OpenForChange() {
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
  return placed->handle;
}

}  // namespace

namespace vorn::shell {

long StoreReads() { return g_storeReads; }

bool SaveChanges() {
  StoreCache& c = Cache();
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

}  // namespace vorn::shell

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

ULONG WpQueryObjectExport(HOBJECT hobj) {
  const auto& notShown = Cache().notShown;
  auto it = notShown.find(hobj);
  return it == notShown.end() ? EXPORT_SHOWN : it->second;
}
