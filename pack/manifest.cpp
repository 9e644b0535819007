#include "pack/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <toml++/toml.h>

#include "extract/writefile.h"
#include "pack/text.h"
#include "package/records.h"
#include "platform/crtio.h"
#include "platform/hostfile.h"

namespace vornpack {
namespace {

const char kKinds[] = "PHTVDU";
const size_t kMaxDefaultDir = 253;  // the drive letter and colon go in front, 255 in all

// Holds references to LoadManifest's path and error list, so it must not outlive that call. `base`
// is the manifest's own directory.
struct Checker {
  const std::string& path;
  std::vector<std::string>& errors;
  std::filesystem::path base;

  void Fail(const std::string& field, const std::string& what) {
    errors.push_back(path + ": " + field + ": " + what);
  }
  // Relative paths count from the manifest, not from the working directory: with proj/pack.toml,
  // "../bin/a" becomes "bin/a".
  std::string Resolve(const std::string& relative) const {
    std::filesystem::path p(relative);
    return (p.is_absolute() ? p : base / p).lexically_normal().string();
  }
};

// The manifest and the licence hold the package's texts (a title or a
// licence of 16 MiB is packed whole), so the bound is well above any real
// one and still far below what a device without end would give.
const size_t kMaxTextFile = size_t(64) << 20;

// One bounded read of a regular file: a FIFO is never waited on and a device
// or directory is refused with what it is.
bool ReadWhole(const std::string& path, std::string& out, std::string& why) {
  if (vorn::host::ReadWholeFile(path, out, {.maxBytes = kMaxTextFile}, &why)) return true;
  struct stat info {};
  if (why == "not a regular file" && stat(path.c_str(), &info) == 0)
    why = std::string("it is ") + vorn::host::KindOf(info.st_mode) + ", not a regular file";
  else if (why.rfind("larger than ", 0) == 0)
    why = "it is " + why;
  return false;
}

// Whether the file opens for reading; without waiting, should a FIFO have
// taken the regular file's place since it was looked at.
bool CanOpen(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A required or optional string field; false (with a message) when it is
// missing while required or is not a string.
bool GetString(Checker& c, const toml::table& table, const char* key, const std::string& field, bool required,
               std::string& out) {
  // `out` is written only on success. Callers rely on this to preset a default, and a missing
  // optional field returns false without a message.
  const toml::node* node = table.get(key);
  if (node == nullptr) {
    if (required) c.Fail(field, "is missing");
    return false;
  }
  if (!node->is_string()) {
    c.Fail(field, "must be a string");
    return false;
  }
  out = *node->value<std::string>();
  return true;
}

// Converts a one-line text to CP850: no control characters at all.
bool LineToCp850(Checker& c, const std::string& field, const std::string& utf8, std::string& out) {
  std::string problem = FindControl(utf8, "");
  if (problem.empty() && ToCp850(utf8, out, problem)) return true;
  c.Fail(field, problem);
  return false;
}

// A text payload: CR LF lines, then Ctrl-Z CR LF. Tabs and form feeds pass;
// other control characters (Ctrl-Z would end the text early) do not. A
// one-line text loses its trailing line ends and may hold no other.
bool TextPayload(Checker& c, const std::string& field, std::string utf8, bool oneLine, std::string& payload) {
  if (utf8.rfind("\xEF\xBB\xBF", 0) == 0) utf8.erase(0, 3);
  std::string problem = FindControl(utf8, "\t\f\r\n");
  std::string cp850;
  if (!problem.empty() || !ToCp850(utf8, cp850, problem)) {
    c.Fail(field, problem);
    return false;
  }
  payload = WithCrLf(cp850);
  if (oneLine) {
    // Several line ends may go: "Hi\r\n\r\n" becomes "Hi", and a break left after that lies inside
    // the text and is refused.
    while (payload.size() >= 2 && payload.compare(payload.size() - 2, 2, "\r\n") == 0)
      payload.resize(payload.size() - 2);
    if (payload.find_first_of("\r\n") != std::string::npos) {
      c.Fail(field, "must be one line (it is the wizard's one-line heading)");
      return false;
    }
  } else if (!payload.empty() && payload.back() != '\n') {
    // The last line is ended first, so that the Ctrl-Z begins a line of its own; an empty text
    // gets no line.
    payload += "\r\n";
  }
  payload += "\x1A\r\n";
  return true;
}

// Stops at the first fault and fills `payload` only when all checks passed. As ':' is refused, the
// manifest cannot name a drive.
void CheckDefaultDir(Checker& c, const std::string& utf8, std::string& payload) {
  const std::string field = "default_dir";
  std::string cp850;
  if (!LineToCp850(c, field, utf8, cp850)) return;
  if (cp850.empty() || cp850[0] != '\\')
    return c.Fail(field, "must start with a backslash, like \\APPS\\HELLO");
  if (cp850.size() > kMaxDefaultDir) return c.Fail(field, "is longer than 253 characters");
  for (char ch : cp850)
    if (std::string_view("/:*?\"<>|").find(ch) != std::string_view::npos)
      return c.Fail(field, std::string("has the character '") + ch + "', which paths cannot hold");
  size_t start = 1;
  while (start < cp850.size()) {
    size_t end = cp850.find('\\', start);
    if (end == std::string::npos) end = cp850.size();
    std::string part = cp850.substr(start, end - start);
    if (part.empty()) return c.Fail(field, "has an empty component (two backslashes in a row)");
    if (part == "." || part == "..") return c.Fail(field, "has a '" + part + "' component");
    start = end + 1;
  }
  payload = cp850 + '\0';
}

bool CheckTime(Checker& c, const std::string& field, long long seconds, uint32_t& out) {
  if (seconds < 0 || seconds > 0x7FFFFFFFLL) {
    c.Fail(field, "time stamp " + std::to_string(seconds) + " is outside 0 to 2147483647");
    return false;
  }
  out = static_cast<uint32_t>(seconds);
  return true;
}

void CheckFile(Checker& c, const toml::table& table, size_t index, ManifestFile& file,
               std::set<std::string>& seen) {
  const std::string field = "file[" + std::to_string(index + 1) + "]";
  for (auto&& [key, node] : table) {
    std::string k(key.str());
    if (k != "source" && k != "name" && k != "kind" && k != "title" && k != "mtime")
      c.Fail(field, "unknown key '" + k + "'");
  }
  std::string source;
  struct stat info {};
  bool haveSource = GetString(c, table, "source", field + ".source", true, source);
  if (haveSource) {
    file.source = c.Resolve(source);
    if (stat(file.source.c_str(), &info) != 0) {
      c.Fail(field + ".source", "'" + source + "' cannot be read: " + strerror(errno));
      haveSource = false;
    } else if (!S_ISREG(info.st_mode)) {
      c.Fail(field + ".source", "'" + source + "' is not a regular file");
      haveSource = false;
    } else if (!CanOpen(file.source)) {
      c.Fail(field + ".source", "'" + source + "' cannot be opened for reading");
      haveSource = false;
    } else if (uint64_t(info.st_size) > 0xFFFFFFFFull) {
      c.Fail(field + ".source", "'" + source + "' is too large for a package with 32-bit offsets");
      haveSource = false;
    }
  }
  if (!GetString(c, table, "name", field + ".name", false, file.name))
    file.name = haveSource ? std::filesystem::path(source).filename().string() : std::string();
  std::string name;
  if (table.get("name") != nullptr || haveSource) {
    if (LineToCp850(c, field + ".name", file.name, name)) {
      std::string why = CheckFileName(name);
      bool again = false;  // names resolve without regard to case, accented letters too
      for (const std::string& other : seen) again = again || CrtNamesMatch(other.c_str(), name.c_str());
      if (!why.empty())
        c.Fail(field + ".name", "'" + file.name + "' " + why);
      else if (IsTemporaryName(name.c_str()))
        c.Fail(field + ".name",
               "'" + file.name + "' has the form of the installer's temporary files (.~v and two digits)");
      else if (again || !seen.insert(name).second)
        c.Fail(field + ".name", "'" + file.name + "' is already the name of another file");
    }
  }
  std::string kind = "P";
  if (GetString(c, table, "kind", field + ".kind", false, kind) &&
      (kind.size() != 1 || strchr(kKinds, kind[0]) == nullptr))
    c.Fail(field + ".kind", "'" + kind + "' is not one of P H T V D U");
  file.kind = kind.empty() ? 'P' : kind[0];
  std::string title = file.name, objectTitle;
  GetString(c, table, "title", field + ".title", false, title);
  LineToCp850(c, field + ".title", title, objectTitle);
  if (const toml::node* mtime = table.get("mtime")) {
    if (!mtime->is_integer())
      c.Fail(field + ".mtime", "must be an integer number of seconds");
    else
      CheckTime(c, field + ".mtime", *mtime->value<int64_t>(), file.timeStamp);
  } else if (haveSource) {
    CheckTime(c, field + ".source", info.st_mtime, file.timeStamp);
  }
  file.description = name + "!" + file.kind + objectTitle;
}

void CheckFiles(Checker& c, const toml::table& root, Manifest& manifest) {
  const toml::node* node = root.get("file");
  if (node == nullptr) return c.Fail("file", "no [[file]] tables: a package needs at least one file");
  const toml::array* array = node->as_array();
  if (array == nullptr || !array->is_array_of_tables()) return c.Fail("file", "must be [[file]] tables");
  if (array->empty()) return c.Fail("file", "no [[file]] tables: a package needs at least one file");
  // The message spells the limit out as 40, so a change of PACKAGE_MAX_FILES must be made there
  // too.
  if (array->size() > PACKAGE_MAX_FILES)
    return c.Fail("file", std::to_string(array->size()) + " files, more than the 40 a package holds");
  std::set<std::string> seen;
  manifest.files.resize(array->size());
  for (size_t i = 0; i < array->size(); i++)
    CheckFile(c, *array->get(i)->as_table(), i, manifest.files[i], seen);
}

// SOURCE_DATE_EPOCH, when set, caps every time stamp.
void ApplySourceDateEpoch(Checker& c, Manifest& manifest) {
  const char* value = getenv("SOURCE_DATE_EPOCH");
  if (value == nullptr || *value == '\0') return;
  char* end = nullptr;
  // strtoll reports overflow only through errno, which it never clears itself.
  errno = 0;
  long long epoch = strtoll(value, &end, 10);
  if (errno != 0 || *end != '\0' || epoch < 0) {
    c.errors.push_back(std::string("SOURCE_DATE_EPOCH: '") + value + "' is not a number of seconds");
    return;
  }
  // Lowers, never raises: with 1000, a stamp of 2000 becomes 1000 and one of 500 stays. Being
  // below a 32-bit stamp, the epoch fits the cast.
  for (ManifestFile& file : manifest.files)
    if (epoch < file.timeStamp) file.timeStamp = uint32_t(epoch);
}

}  // namespace

bool LoadManifest(const std::string& path, Manifest& manifest, std::vector<std::string>& errors) {
  manifest = Manifest{};
  manifest.path = path;
  std::string content, why;
  if (!ReadWhole(path, content, why)) {
    errors.push_back(path + ": cannot be read: " + why);
    return false;
  }
  toml::table root;
  try {
    root = toml::parse(content, path);
  } catch (const toml::parse_error& e) {
    std::ostringstream message;
    message << path << ":" << e.source().begin.line << ":" << e.source().begin.column << ": "
            << e.description();
    errors.push_back(message.str());
    return false;
  }
  Checker c{path, errors, std::filesystem::path(path).parent_path()};
  for (auto&& [key, node] : root) {
    std::string k(key.str());
    if (k != "title" && k != "intro" && k != "licence" && k != "default_dir" && k != "file")
      c.Fail(k, "unknown key '" + k + "'");
  }
  std::string text;
  if (GetString(c, root, "title", "title", true, text) &&
      LineToCp850(c, "title", text, manifest.titlePayload)) {
    if (manifest.titlePayload.empty()) c.Fail("title", "is empty");
    manifest.titlePayload += '\0';
  }
  if (GetString(c, root, "intro", "intro", true, text))
    TextPayload(c, "intro", text, true, manifest.introPayload);
  if (GetString(c, root, "licence", "licence", true, text)) {
    manifest.licenceField = "licence ('" + text + "')";
    manifest.licencePath = c.Resolve(text);
    std::string licence;
    if (!ReadWhole(c.Resolve(text), licence, why))
      c.Fail("licence", "'" + text + "' cannot be read: " + why);
    else
      TextPayload(c, manifest.licenceField, licence, false, manifest.licencePayload);
  }
  if (GetString(c, root, "default_dir", "default_dir", true, text))
    CheckDefaultDir(c, text, manifest.defaultDirPayload);
  CheckFiles(c, root, manifest);
  ApplySourceDateEpoch(c, manifest);
  return errors.empty();
}

}  // namespace vornpack
