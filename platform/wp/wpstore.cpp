// The desktop shell's persistent object store: its file format, reading
// (whole or lazily), indexing and writing.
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
// crash leaves either the old store or the new one (wpobjects.cpp keeps a
// damaged file beside it and takes the lock). Two readers of the lines: the
// whole one takes every field, the lazy one checks them all (each checker
// below beside the parser it must agree with) and keeps the fields of an
// object in its line until the object is used.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <unordered_set>

#include "platform/dos/faults.h"
#include "platform/dos/hostfile.h"
#include "platform/dos/trace.h"
#include "platform/wp/shell.h"

namespace vorn::wp {
namespace {

// The directory part of a file path ("." for a bare name).
std::string DirectoryOf(const std::string& file) {
  size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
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

std::optional<std::string> UnescapeField(std::string_view text) {
  std::string out;
  if (!UnescapeInto(out, text)) return std::nullopt;
  return out;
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

// Whether TakeTextFields would take the fields, found without keeping them
// (`scratch` holds the setup string meanwhile; the caller keeps it from line
// to line so that it is not allocated again).
bool AreSoundTextFields(const std::string_view* f, std::string& scratch) {
  return AreSoundEscapes(f[5]) && AreSoundEscapes(f[7]) && UnescapeInto(scratch, f[6]) && IsSoundSetup(scratch);
}

// One "object" line's fields after the tag, or nullopt when unsound. A lazy
// object keeps its line instead of its title, setup and exported path.
std::optional<Object> ParseObjectLine(const std::string_view* f, size_t count, std::string_view line, bool lazy,
                                      std::string& scratch) {
  if (count != 9 || !f[8].empty()) return std::nullopt;  // nothing after EXPORTED but the TAB that ends the record
  Object o;
  std::optional<HOBJECT> handle = ParseHandle(f[1]);
  if (!handle || *handle < kFirstHandle) return std::nullopt;
  o.handle = *handle;
  if (!UnescapeInto(o.className, f[2]) || !UnescapeInto(o.location, f[3]) || !UnescapeInto(o.id, f[4])) return std::nullopt;
  if (!IsKnownClass(o.className) || !IsObjectId(o.location) || (!o.id.empty() && !IsObjectId(o.id))) return std::nullopt;
  if (lazy ? !AreSoundTextFields(f, scratch) : !TakeTextFields(o, f)) return std::nullopt;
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

bool IsKnownClass(std::string_view name) { return name == "WPFolder" || name == "WPProgram" || name == "WPShadow"; }

// An object ID is text in angle brackets with something between them.
bool IsObjectId(std::string_view id) { return id.size() > 2 && id.front() == '<' && id.back() == '>'; }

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
  std::string scratch;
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
    } else if (std::optional<Object> o = f[0] == "object" ? ParseObjectLine(f, count, line, lazy, scratch) : std::nullopt) {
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

}  // namespace vorn::wp
