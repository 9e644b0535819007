// The install record (record.h): its SHA-256, its text, its file, and the
// installation's hooks that keep it while files are written.
#include "extract/record.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>


#include "extract/workers.h"  // DecodeJobs
#include "package/catalogue.h"
#include "platform/crtio.h"
#include "platform/paths.h"
#include "platform/pmwp.h"
#include "startup/context.h"
#include "startup/signature.h"
#include "wizard/wizard.h"

// ------------------------------------------------------------------ SHA-256
// libcrypto's, which uses the processor's SHA instructions where it has
// them (five times libsodium's portable one): every installed byte is
// hashed. Its digest functions alone, without the library's providers.

void Sha256Begin(Sha256* sha) { SHA256_Init(&sha->state); }

void Sha256Add(Sha256* sha, const void* bytes, size_t count) { SHA256_Update(&sha->state, bytes, count); }

std::string Sha256End(Sha256* sha) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256_Final(digest, &sha->state);
  char hex[2 * SHA256_DIGEST_LENGTH + 1];
  for (size_t i = 0; i < sizeof digest; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return std::string(hex, 2 * sizeof digest);
}

std::string Sha256OfFile(int file) {
  Sha256 sha;
  Sha256Begin(&sha);
  // Its own buffer: the package's hash may be under way on another thread.
  const size_t size = 65536;
  uint8_t* buffer = (uint8_t*)malloc(size);
  if (buffer == nullptr) return "";
  for (off_t at = 0;;) {
    ssize_t got = pread(file, buffer, size, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      free(buffer);
      return "";
    }
    if (got == 0) break;
    Sha256Add(&sha, buffer, (size_t)got);
    at += got;
  }
  free(buffer);
  return Sha256End(&sha);
}

// ------------------------------------------------------------------ paths

// The host form of a platform path, without a trailing slash; empty when no
// drive maps it.
static std::string ToHostPath(const std::string& platformPath) {
  static char buffer[4096];
  if (CrtHostPath(platformPath.c_str(), buffer, sizeof buffer) != 0) return "";
  std::string path = buffer;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string RecordDirectory() {
  const char* data = getenv("XDG_DATA_HOME");
  const char* home = getenv("HOME");
  std::string base = data != nullptr && data[0] == '/' ? data
                     : home != nullptr && home[0] != '\0' ? std::string(home) + "/.local/share"
                                                          : "";
  return base.empty() ? "" : base + "/vorn/installed";
}

std::string RecordFileName(const std::string& drivePath) {
  std::string key = drivePath;  // names resolve without regard to case
  for (char& c : key) c = c == '/' ? '\\' : (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
  while (!key.empty() && key.back() == '\\') key.pop_back();
  Sha256 sha;
  Sha256Begin(&sha);
  Sha256Add(&sha, key.data(), key.size());
  return "dest-" + Sha256End(&sha).substr(0, 16) + ".toml";
}

// Whether a name below the destination stays below it: not empty, not
// absolute, without empty, "." or ".." parts ("." alone is the destination).
static bool IsContainedName(const std::string& name) {
  if (name == ".") return true;
  if (name.empty() || name[0] == '/') return false;
  size_t at = 0;
  for (;;) {
    size_t slash = name.find('/', at);
    std::string part = name.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    at = slash + 1;
  }
}

int OpenBelow(int root, const std::string& name, int flags) {
  if (name == ".") return openat(root, ".", flags | O_NOFOLLOW | O_CLOEXEC);
  if (!IsContainedName(name)) {
    errno = EINVAL;
    return -1;
  }
  int directory = dup(root);
  size_t at = 0;
  for (;;) {
    if (directory < 0) return -1;
    size_t slash = name.find('/', at);
    std::string part = name.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    int next = slash == std::string::npos
                   ? openat(directory, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC)
                   : openat(directory, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int saved = errno;
    close(directory);
    errno = saved;
    if (slash == std::string::npos) return next;
    directory = next;
    at = slash + 1;
  }
}

// ------------------------------------------------------------------ text

static void AppendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += (char)c;
    }
  }
  out += '"';
}

static void AppendString(std::string& out, const char* key, const std::string& value) {
  out += key;
  out += " = ";
  AppendQuoted(out, value);
  out += '\n';
}

std::string RecordText(const InstallRecord& record) {
  std::string out =
      "# What an installation wrote, for its uninstaller (vorn-setup --uninstall).\n"
      "# Files whose content no longer matches sha256 are kept when it runs.\n";
  AppendString(out, "title", record.title);
  AppendString(out, "destination", record.destination);
  AppendString(out, "drive_path", record.drivePath);
  out += "time = " + record.time + "\n";
  AppendString(out, "package_sha256", record.packageSha256);
  if (!record.uninstaller.empty()) AppendString(out, "uninstaller", record.uninstaller);
  if (!record.signerKeyId.empty()) {
    AppendString(out, "signer", record.signer);
    AppendString(out, "signer_key", record.signerKeyId);
    AppendString(out, "signer_public_key", record.signerPublicKey);
  }
  if (!record.iconDirectories.empty()) {
    out += "icon_directories = [";
    for (size_t i = 0; i < record.iconDirectories.size(); i++) {
      if (i > 0) out += ", ";
      AppendQuoted(out, record.iconDirectories[i]);
    }
    out += "]\n";
  }
  for (const RecordedFile& file : record.files) {
    out += "\n[[file]]\n";
    AppendString(out, "name", file.name);
    out += "size = " + std::to_string(file.size) + "\n";
    AppendString(out, "sha256", file.sha256);
    char mode[16];
    snprintf(mode, sizeof mode, "0o%03o", file.mode & 07777);
    out += std::string("mode = ") + mode + "\n";
    out += "mtime = " + std::to_string(file.mtime) + "\n";
  }
  for (const std::string& directory : record.directories) {
    out += "\n[[directory]]\n";
    AppendString(out, "name", directory);
  }
  for (const RecordedObject& object : record.objects) {
    out += "\n[[object]]\n";
    AppendString(out, "id", object.id);
    AppendString(out, "exported", object.exported);
  }
  for (const std::string& icon : record.icons) {
    out += "\n[[icon]]\n";
    AppendString(out, "path", icon);
  }
  return out;
}

// Reads a quoted string at `at` in `line`; false when it is none or
// something follows it. With `end`, something may follow: its place is left
// there.
static bool ParseQuoted(const std::string& line, size_t at, std::string& value, size_t* end = nullptr) {
  if (at >= line.size() || line[at] != '"') return false;
  value.clear();
  for (size_t i = at + 1; i < line.size(); i++) {
    char c = line[i];
    if (c == '"') {
      if (end != nullptr) return *end = i + 1, true;
      size_t rest = line.find_first_not_of(" \t", i + 1);
      return rest == std::string::npos || line[rest] == '#';
    }
    if (c != '\\') {
      value += c;
      continue;
    }
    if (++i >= line.size()) return false;
    switch (line[i]) {
      case '"': value += '"'; break;
      case '\\': value += '\\'; break;
      case 'n': value += '\n'; break;
      case 't': value += '\t'; break;
      case 'u': {
        if (i + 4 >= line.size()) return false;
        unsigned code = 0;
        for (int k = 1; k <= 4; k++) {
          char h = line[i + k];
          if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F'))) return false;
          code = code * 16 + (unsigned)(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        if (code >= 0x80) return false;  // only the control characters are written this way
        value += (char)code;
        i += 4;
        break;
      }
      default: return false;
    }
  }
  return false;
}

// Reads a one-line array of strings at `at` ("[", strings separated by
// commas, "]"); false when it is none or something follows it.
static bool ParseStrings(const std::string& line, size_t at, std::vector<std::string>& values) {
  values.clear();
  if (at >= line.size() || line[at] != '[') return false;
  size_t i = line.find_first_not_of(" \t", at + 1);
  if (i != std::string::npos && line[i] == ']') {
    i++;
  } else {
    for (;;) {
      std::string value;
      if (i == std::string::npos || !ParseQuoted(line, i, value, &i)) return false;
      values.push_back(value);
      i = line.find_first_not_of(" \t", i);
      if (i == std::string::npos) return false;
      if (line[i] == ']') {
        i++;
        break;
      }
      if (line[i] != ',') return false;
      i = line.find_first_not_of(" \t", i + 1);
    }
  }
  size_t rest = line.find_first_not_of(" \t", i);
  return rest == std::string::npos || line[rest] == '#';
}

// Reads a bare value (an integer, a mode, a time) up to a blank or '#'.
static std::string BareValue(const std::string& line, size_t at) {
  size_t end = line.find_first_of(" \t#", at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

static bool ParseNumber(const std::string& text, int base, unsigned long long& value) {
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : -1;
    if (digit < 0 || digit >= base) return false;
    value = value * (unsigned)base + (unsigned)digit;
  }
  return true;
}

bool ParseRecord(const std::string& text, InstallRecord& record, std::string& error) {
  record = InstallRecord();
  enum Table { TOP, FILE_TABLE, DIRECTORY_TABLE, OBJECT_TABLE, ICON_TABLE } table = TOP;
  size_t lineNumber = 0;
  size_t at = 0;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    lineNumber++;
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line[start] == '[') {
      std::string header = line.substr(start);
      if (header == "[[file]]") {
        table = FILE_TABLE;
        record.files.emplace_back();
      } else if (header == "[[directory]]") {
        table = DIRECTORY_TABLE;
        record.directories.emplace_back();
      } else if (header == "[[object]]") {
        table = OBJECT_TABLE;
        record.objects.emplace_back();
      } else if (header == "[[icon]]") {
        table = ICON_TABLE;
        record.icons.emplace_back();
      } else {
        return fail("unknown table " + header);
      }
      continue;
    }
    size_t equals = line.find('=', start);
    if (equals == std::string::npos) return fail("no key = value");
    std::string key = line.substr(start, line.find_last_not_of(" \t", equals - 1) + 1 - start);
    size_t valueAt = line.find_first_not_of(" \t", equals + 1);
    if (valueAt == std::string::npos) return fail("no value for " + key);
    std::string value;
    bool quoted = line[valueAt] == '"';
    if (quoted && !ParseQuoted(line, valueAt, value)) return fail("a malformed string for " + key);
    if (!quoted) value = BareValue(line, valueAt);
    auto text_ = [&](std::string& into) {
      if (!quoted) return fail(key + " must be a string");
      into = value;
      return true;
    };
    unsigned long long number = 0;
    bool ok = true;
    switch (table) {
      case TOP:
        if (key == "title") ok = text_(record.title);
        else if (key == "destination") ok = text_(record.destination);
        else if (key == "drive_path") ok = text_(record.drivePath);
        else if (key == "package_sha256") ok = text_(record.packageSha256);
        else if (key == "uninstaller") ok = text_(record.uninstaller);
        else if (key == "signer") ok = text_(record.signer);
        else if (key == "signer_key") ok = text_(record.signerKeyId);
        else if (key == "signer_public_key") ok = text_(record.signerPublicKey);
        else if (key == "icon_directories" && !ParseStrings(line, valueAt, record.iconDirectories))
          return fail("icon_directories must be a list of strings");
        else if (key == "time") record.time = value;
        break;
      case FILE_TABLE: {
        RecordedFile& file = record.files.back();
        if (key == "name") ok = text_(file.name);
        else if (key == "sha256") ok = text_(file.sha256);
        else if (key == "size") {
          if (quoted || !ParseNumber(value, 10, number)) return fail("size must be a number");
          file.size = number;
        } else if (key == "mode") {
          if (quoted || value.rfind("0o", 0) != 0 || !ParseNumber(value.substr(2), 8, number) || number > 07777)
            return fail("mode must be an octal number such as 0o644");
          file.mode = (unsigned)number;
        } else if (key == "mtime") {
          bool negative = !value.empty() && value[0] == '-';
          if (quoted || !ParseNumber(negative ? value.substr(1) : value, 10, number) || number > (1ull << 62))
            return fail("mtime must be a number");
          file.mtime = negative ? -(long long)number : (long long)number;
        }
        break;
      }
      case DIRECTORY_TABLE:
        if (key == "name") ok = text_(record.directories.back());
        break;
      case OBJECT_TABLE:
        if (key == "id") ok = text_(record.objects.back().id);
        else if (key == "exported") ok = text_(record.objects.back().exported);
        break;
      case ICON_TABLE:
        if (key == "path") ok = text_(record.icons.back());
        break;
    }
    if (!ok) return false;
  }
  lineNumber = 0;
  const std::string& d = record.destination;
  if (d.size() < 2 || d[0] != '/' || d.back() == '/' || d.find("//") != std::string::npos ||
      !IsContainedName(d.substr(1)))
    return fail("the destination is no absolute path without \".\" or \"..\" parts");
  for (const RecordedFile& file : record.files) {
    if (!IsContainedName(file.name) || file.name == ".")
      return fail("the file " + file.name + " lies outside the destination");
    if (file.sha256.size() != 64 || file.sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
      return fail("the file " + file.name + " has no SHA-256");
  }
  for (const std::string& directory : record.directories)
    if (!IsContainedName(directory)) return fail("the directory " + directory + " lies outside the destination");
  if (!record.signerKeyId.empty() &&
      (record.signerKeyId.size() != 16 || record.signerKeyId.find_first_not_of("0123456789ABCDEF") != std::string::npos))
    return fail("signer_key must be 16 upper-case hex digits");
  // An icon directory is one the icons were put in, or one above it.
  for (const std::string& directory : record.iconDirectories) {
    bool holdsIcon = false;
    for (const std::string& icon : record.icons)
      holdsIcon = holdsIcon || (icon.size() > directory.size() + 1 && icon.compare(0, directory.size(), directory) == 0 &&
                                icon[directory.size()] == '/');
    if (directory.size() < 2 || directory[0] != '/' || directory.back() == '/' ||
        !IsContainedName(directory.substr(1)) || !holdsIcon)
      return fail("the icon directory " + directory + " is not one the icons were put in");
  }
  return true;
}

// ------------------------------------------------------------------ file

// Makes the record directory and the ones above it (private to the user);
// returns it open, or -1.
static int OpenRecordDirectory(bool make) {
  std::string path = RecordDirectory();
  if (path.empty()) return -1;
  if (make)
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
      mkdir(path.substr(0, slash).c_str(), 0700);  // an existing one (or a link the user made) stays
      if (slash == std::string::npos) break;
    }
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool ReadRecordFile(const std::string& name, InstallRecord& record, std::string& error) {
  int directory = OpenRecordDirectory(false);
  int file = directory >= 0 ? openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
  if (directory >= 0) close(directory);
  if (file < 0) {
    error = errno == ELOOP ? "the record is a symbolic link" : "no record";
    return false;
  }
  struct stat info;
  std::string text;
  if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > (16 << 20)) {
    close(file);
    error = "the record is no regular file of a record's size";
    return false;
  }
  char buffer[8192];
  for (;;) {
    ssize_t got = read(file, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, (size_t)got);
  }
  close(file);
  if (!ParseRecord(text, record, error)) return false;
  std::string mapped = ToHostPath(record.drivePath);
  if (RecordFileName(record.drivePath) != name || mapped != record.destination) {
    error = "its destination " + record.destination + " is not the one it was written for";
    return false;
  }
  return true;
}

bool ReadDestinationRecord(const std::string& drivePath, InstallRecord& record) {
  std::string error;
  return !RecordDirectory().empty() && ReadRecordFile(RecordFileName(drivePath), record, error);
}

bool WriteRecordFile(const InstallRecord& record, bool sync) {
  int directory = OpenRecordDirectory(true);
  if (directory < 0) return false;
  std::string name = RecordFileName(record.drivePath);
  std::string temporary;
  int file = -1;
  for (int n = 0; n < 100 && file < 0; n++) {
    temporary = "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp";
    file = openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0 && errno != EEXIST) break;
  }
  if (file < 0) {
    close(directory);
    return false;
  }
  std::string text = RecordText(record);
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t wrote = write(file, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    ok = wrote > 0;
    if (ok) done += (size_t)wrote;
  }
  ok = ok && (!sync || fsync(file) == 0);
  ok = close(file) == 0 && ok;
  ok = ok && renameat(directory, temporary.c_str(), directory, name.c_str()) == 0;
  if (!ok) unlinkat(directory, temporary.c_str(), 0);
  else if (sync) fsync(directory);
  close(directory);
  return ok;
}

bool RemoveRecordFile(const std::string& drivePath) {
  int directory = OpenRecordDirectory(false);
  if (directory < 0) return true;
  bool ok = unlinkat(directory, RecordFileName(drivePath).c_str(), 0) == 0 || errno == ENOENT;
  close(directory);
  return ok;
}

RemoveOutcome RemoveUnchangedFile(int root, const RecordedFile& recorded) {
  int file = OpenBelow(root, recorded.name, O_RDONLY | O_NONBLOCK);
  if (file < 0) return errno == ELOOP ? REMOVE_CHANGED : REMOVE_GONE;  // a link there is not the file written
  struct stat info;
  bool same = fstat(file, &info) == 0 && S_ISREG(info.st_mode) && (uint64_t)info.st_size == recorded.size &&
              Sha256OfFile(file) == recorded.sha256;
  close(file);
  if (!same) return REMOVE_CHANGED;
  size_t slash = recorded.name.rfind('/');
  std::string parent = slash == std::string::npos ? "." : recorded.name.substr(0, slash);
  std::string leaf = slash == std::string::npos ? recorded.name : recorded.name.substr(slash + 1);
  int directory = OpenBelow(root, parent, O_RDONLY | O_DIRECTORY);
  if (directory < 0) return REMOVE_FAILED;
  // The name must still be the file that was compared.
  struct stat now;
  bool still = fstatat(directory, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == info.st_dev &&
               now.st_ino == info.st_ino;
  int removed = still ? unlinkat(directory, leaf.c_str(), 0) : -1;
  int saved = errno;
  close(directory);
  errno = saved;
  if (!still) return REMOVE_CHANGED;
  return removed == 0 ? REMOVE_DONE : REMOVE_FAILED;
}

// ------------------------------------------------------------------ the copy

static uint64_t Little(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; i--) value = value << 8 | p[i];
  return value;
}

uint64_t ProgramImageLength(int file) {
  uint8_t header[64];
  if (pread(file, header, sizeof header, 0) != (ssize_t)sizeof header) return 0;
  if (memcmp(header, "\177ELF", 4) != 0 || header[4] != 2 || header[5] != 1) return 0;  // 64-bit, little-endian
  uint64_t sectionTable = Little(header + 0x28, 8);
  uint64_t entrySize = Little(header + 0x3A, 2), entries = Little(header + 0x3C, 2);
  uint64_t end = sectionTable + entrySize * entries;
  struct stat info;
  if (fstat(file, &info) != 0 || end > (uint64_t)info.st_size || end < sizeof header) return 0;
  return end;  // the package (a signature, the chain start word) follows
}

// The copy's name in the record directory: that of the record, without
// ".toml".
static std::string CopyName(const std::string& drivePath) {
  std::string name = RecordFileName(drivePath);
  return "uninstall-" + name.substr(5, name.size() - 10);
}

static std::string HostDestination(const char* destinationPath);
static int PackageDescriptor(void);
static std::string UninstallerCopy;  // host path of the copy this run wrote
static bool CopyFailed = false;      // this run tried to write one, and could not

std::string WriteUninstallerCopy(const char* destinationPath) {
  std::string destination = HostDestination(destinationPath);
  if (destination.empty()) return "";
  int own = PackageDescriptor();
  uint64_t length = own >= 0 ? ProgramImageLength(own) : 0;
  int directory = length > 0 ? OpenRecordDirectory(true) : -1;
  std::string name = CopyName(destinationPath), temporary;
  int file = -1;
  for (int n = 0; directory >= 0 && n < 100 && file < 0; n++) {
    temporary = "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp";
    file = openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (file < 0 && errno != EEXIST) break;
  }
  bool ok = file >= 0;
  static uint8_t buffer[65536];
  for (uint64_t done = 0; ok && done < length;) {
    size_t want = length - done < sizeof buffer ? (size_t)(length - done) : sizeof buffer;
    ssize_t got = pread(own, buffer, want, (off_t)done);
    ok = got > 0;
    for (ssize_t put = 0; ok && put < got;) {
      ssize_t wrote = write(file, buffer + put, (size_t)(got - put));
      ok = wrote > 0;
      if (ok) put += wrote;
    }
    if (ok) done += (uint64_t)got;
  }
  if (file >= 0) {
    ok = fsync(file) == 0 && ok;
    ok = close(file) == 0 && ok;
    ok = ok && renameat(directory, temporary.c_str(), directory, name.c_str()) == 0;
    if (!ok) unlinkat(directory, temporary.c_str(), 0);
  }
  if (directory >= 0) close(directory);
  CopyFailed = !ok;
  if (!ok) return "";
  static char platform[4096];
  if (CrtPlatformPath((RecordDirectory() + "/" + name).c_str(), platform, sizeof platform) != 0) return "";
  UninstallerCopy = RecordDirectory() + "/" + name;
  return platform;
}

// ------------------------------------------------------------------ hooks

// The record being kept for this run's destination, and the earlier one.
static InstallRecord Current;
static InstallRecord Earlier;
static bool HaveEarlier = false;
static bool Begun = false;

static std::string HostDestination(const char* destinationPath) {
  return ToHostPath(destinationPath != nullptr ? destinationPath : "");
}

static std::string NowText(void) {
  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

static std::string RecordName(const char* name) {
  std::string out = name != nullptr ? name : "";
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

static bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The package file: the program's own file, open for the installation.
static int PackageDescriptor(void) {
  return Context != nullptr && Context->packageFile != nullptr ? fileno(Context->packageFile) : -1;
}

static std::string PackageSha256(void) {
  int file = PackageDescriptor();
  return file >= 0 ? Sha256OfFile(file) : "";
}

// With decoding workers the package's hash is computed on a thread of its
// own while the files are decoded: the records written after each file
// name it once it is there, the last one always (a run stopped before it
// was done leaves a record without it, which --uninstall --dest still
// finds). With one job it is computed there and then.
static pthread_t PackageHashThread;
static bool PackageHashing = false;
static std::atomic<bool> PackageHashDone{false};
static std::string PackageHash;

static void* HashPackage(void*) {
  PackageHash = PackageSha256();
  PackageHashDone.store(true, std::memory_order_release);
  return nullptr;
}

static void StartPackageSha256(void) {
  if (DecodeJobs() > 1 && PackageDescriptor() >= 0) {
    // Every signal blocked: stop requests stay with the wizard's thread.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    PackageHashDone.store(false);
    PackageHashing = pthread_create(&PackageHashThread, nullptr, HashPackage, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (PackageHashing) return;
  }
  Current.packageSha256 = PackageSha256();
}

// Takes the package's hash when it is done, or with `wait` when it is done.
static void AwaitPackageSha256(bool wait) {
  if (!PackageHashing || (!wait && !PackageHashDone.load(std::memory_order_acquire))) return;
  pthread_join(PackageHashThread, nullptr);
  PackageHashing = false;
  Current.packageSha256 = PackageHash;
}

// Starts the run's record: the earlier one of the destination is read.
static void BeginInstallRecord(const char* destinationPath) {
  Current = InstallRecord();
  Current.destination = HostDestination(destinationPath);
  Current.drivePath = destinationPath != nullptr ? destinationPath : "";
  StartPackageSha256();
  OwnSigner signer = OwnPackageSigner();
  Current.signer = signer.name;
  Current.signerKeyId = signer.keyId;
  Current.signerPublicKey = signer.publicKey;
  std::string error;
  HaveEarlier = !Current.destination.empty() &&
                ReadRecordFile(RecordFileName(Current.drivePath), Earlier, error);
  Begun = true;
}

// The record as it stands: the files written so far, and of the earlier
// record what this run has not replaced yet (so that a run stopped half way
// still names every file an installation wrote).
static InstallRecord MergedRecord(bool keepEarlierFiles) {
  AwaitPackageSha256(!keepEarlierFiles);
  InstallRecord merged = Current;
  merged.time = NowText();
  if (!HaveEarlier) return merged;
  if (keepEarlierFiles)
    for (const RecordedFile& old : Earlier.files) {
      bool replaced = false;
      for (const RecordedFile& now : Current.files) replaced = replaced || SameName(now.name, old.name);
      if (!replaced) merged.files.push_back(old);
    }
  for (const std::string& old : Earlier.directories) {
    bool known = false;
    for (const std::string& now : merged.directories) known = known || now == old;
    if (!known) merged.directories.push_back(old);
  }
  for (const RecordedObject& old : Earlier.objects) {
    bool known = false;
    for (const RecordedObject& now : merged.objects) known = known || now.id == old.id;
    if (!known) merged.objects.push_back(old);
  }
  for (const std::string& old : Earlier.icons) {
    bool known = false;
    for (const std::string& now : merged.icons) known = known || now == old;
    if (!known) merged.icons.push_back(old);
  }
  for (const std::string& old : Earlier.iconDirectories) {
    bool known = false;
    for (const std::string& now : merged.iconDirectories) known = known || now == old;
    if (!known) merged.iconDirectories.push_back(old);
  }
  if (merged.uninstaller.empty()) merged.uninstaller = Earlier.uninstaller;
  return merged;
}

// Adds the directory parts of a file name (and the destination) to the
// record's directories, parents first.
static void NoteDirectories(const std::string& name) {
  std::vector<std::string> parts = {"."};
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
    parts.push_back(name.substr(0, slash));
  for (const std::string& part : parts) {
    bool known = false;
    for (const std::string& d : Current.directories) known = known || d == part;
    if (!known) Current.directories.push_back(part);
  }
}

int InstallRecordKept = 1;

bool DescribeWrittenFile(int file, RecordedFile& recorded, const char* sha256) {
  struct stat info;
  if (file < 0 || fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  recorded.size = (uint64_t)info.st_size;
  recorded.mode = info.st_mode & 07777;
  recorded.mtime = (long long)info.st_mtime;
  recorded.sha256 = sha256 != nullptr ? sha256 : Sha256OfFile(file);
  return !recorded.sha256.empty();
}

void RecordWrittenFile(const char* destinationPath, const char* name, int directory, const char* leaf,
                       const char* sha256) {
  if (!InstallRecordKept) return;
  if (!Begun) BeginInstallRecord(destinationPath);
  if (Current.destination.empty() || directory < 0 || leaf == nullptr) return;
  RecordedFile recorded;
  recorded.name = RecordName(name);
  // The file the installation has just put there, through the directory it
  // was written in: its name on the host is the UTF-8 form of its own.
  int file = openat(directory, vorn::paths::Cp850ToUtf8(leaf).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  bool described = DescribeWrittenFile(file, recorded, sha256);
  if (file >= 0) close(file);
  if (!described) return;
  for (size_t i = 0; i < Current.files.size(); i++)
    if (SameName(Current.files[i].name, recorded.name)) Current.files.erase(Current.files.begin() + (long)i--);
  Current.files.push_back(recorded);
  NoteDirectories(recorded.name);
  WriteRecordFile(MergedRecord(true), false);  // a stop signal from here on leaves a record of what was written
}

// Whether the catalogue holds a file of that name.
static bool InPackage(const InstallCatalogue* catalogue, const std::string& name) {
  int last = catalogue->lastEntryIndex;
  if (last == NO_ENTRY || last < 0) return false;
  if (last >= PACKAGE_MAX_FILES) last = PACKAGE_MAX_FILES - 1;
  for (int i = 0; i <= last; i++)
    if (catalogue->entries[i].name != nullptr && SameName(RecordName(catalogue->entries[i].name), name)) return true;
  return false;
}

static void AddLine(const std::string& text) { AddMessageLine(text.c_str()); }

void StartInstallRecord(const char* destinationPath) {
  if (InstallRecordKept && !Begun) BeginInstallRecord(destinationPath);
}

int FinishInstallRecord(InstallCatalogue* catalogue, const char* destinationPath) {
  if (!Begun) BeginInstallRecord(destinationPath);
  Begun = false;
  if (Current.destination.empty()) return 0;
  Current.title = catalogue != nullptr && catalogue->titleText != nullptr ? catalogue->titleText : "";
  char id[256], exported[4096];
  for (ULONG i = 0; WpQueryCreated(i, id, sizeof id, exported, sizeof exported); i++) {
    if (id[0] != '\0') Current.objects.push_back({id, exported});
    else Current.icons.push_back(exported);
  }
  for (ULONG i = 0; WpQueryMadeDirectory(i, exported, sizeof exported); i++) Current.iconDirectories.push_back(exported);
  if (!UninstallerCopy.empty()) Current.uninstaller = UninstallerCopy;
  UninstallerCopy.clear();
  int errors = 0;
  if (CopyFailed) {
    AddLine("Error: the uninstaller could not be kept in " + RecordDirectory() + ": SETUP --uninstall still removes "
            "this installation");
    errors++;
  }
  CopyFailed = false;
  InstallRecord record = MergedRecord(false);
  if (HaveEarlier) {
    int root = open(Current.destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const RecordedFile& old : Earlier.files) {
      bool written = false;
      for (const RecordedFile& now : Current.files) written = written || SameName(now.name, old.name);
      if (written) continue;
      std::string shown = Current.drivePath + old.name;
      for (char& c : shown)
        if (c == '/') c = '\\';
      if (catalogue != nullptr && InPackage(catalogue, old.name)) {
        record.files.push_back(old);  // not written this time: the earlier file stays the installation's
        continue;
      }
      switch (root >= 0 ? RemoveUnchangedFile(root, old) : REMOVE_FAILED) {
        case REMOVE_DONE: AddLine("Removed " + shown + ": this version no longer has it"); break;
        case REMOVE_GONE: break;
        case REMOVE_CHANGED: AddLine("Kept " + shown + ": you changed it, and this version no longer has it"); break;
        case REMOVE_FAILED:
          AddLine("Error: " + shown + ", which this version no longer has, could not be removed: " + strerror(errno));
          errors++;
          break;
      }
    }
    if (root >= 0) close(root);
  }
  if (!WriteRecordFile(record, true)) {
    AddLine("Error: the record of this installation could not be written in " + RecordDirectory());
    errors++;
  }
  HaveEarlier = false;
  return errors;
}
