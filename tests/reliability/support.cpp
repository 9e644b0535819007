#include "tests/reliability/support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <thread>

#include "package/records.h"
#include "startup/verify.h"

// Declared at global scope, since inside the namespace it would name a different variable. Start
// copies the child's environment from it.
extern char** environ;

namespace rel {

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
// which a plain char above 127 can be.
std::string Lower(std::string s) {
  for (char& c : s) c = (char)std::tolower((unsigned char)c);
  return s;
}

// Reads a little-endian word whatever the host's byte order: the bytes 78 56 34 12 give
// 0x12345678. The caller must see to it that at + 4 does not pass the end.
uint32_t U32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | (uint8_t)bytes[at + (size_t)i];
  return v;
}

// Read callback for ChainSource, with the string itself as the handle. Returns 0 when all `count`
// bytes were copied and 1 when the range does not fit.
int32_t ReadFromString(void* handle, uint64_t offset, void* buffer, uint32_t count) {
  const std::string* bytes = (const std::string*)handle;
  // The offset is tested first so that the subtraction cannot wrap. Adding offset and count
  // instead could overflow and let a huge offset through.
  if (offset > bytes->size() || count > bytes->size() - offset) return 1;
  memcpy(buffer, bytes->data() + offset, count);
  return 0;
}

// The records of an intact package, in package order; false when its chain
// does not read to its start word.
bool WalkRecords(const std::string& bytes, std::vector<Record>& records, size_t& imageSize) {
  // The source holds a bare pointer to `bytes`, so the string must outlive the walk.
  ChainSource source{(void*)&bytes, bytes.size(), ReadFromString};
  ChainWalk walk;
  if (BeginChainWalk(&walk, &source) != 0) return false;
  ChainRecord record;
  int32_t result;
  while ((result = NextChainRecord(&walk, &record)) == CHAIN_RECORD) {
    Record r;
    r.tag = record.tag;
    r.start = (size_t)record.start;
    // The 4 is the link word behind the payload. A record with payload offset 104 and length 32
    // ends at 140.
    r.end = (size_t)(record.payloadOffset + record.payloadLength + 4);
    // The walk yields the last record first, so each one goes in at the front to give package
    // order.
    records.insert(records.begin(), r);
  }
  if (result != CHAIN_END) return false;
  // The image ends where the 4-byte start word begins. With records that is 4 before the first
  // tag; without any, the end of the file less the 50-byte trailer and the start word, hence 54.
  imageSize = records.empty() ? bytes.size() - 54 : records.front().start - 4;
  // Confirms the computed position: the word there must be the chain's start tag, or imageSize
  // would point at something else.
  return U32At(bytes, imageSize) == TAG_CHAIN_END;
}

}  // namespace

const std::string& CompactStub() {
  // Must precede `path`, whose initialiser writes into this directory. As a static it keeps the
  // stripped copy on disk for as long as later packs need it.
  static e2e::TempDir dir;  // removed at exit
  static std::string path = [] {
    std::string stripped = dir / "vorn-setup";
    e2e::Run r = e2e::RunProgram({"/usr/bin/strip", "-o", stripped, e2e::SetupProgram()});
    // Both are asked for, the exit status and the file. If either fails, callers get the
    // unstripped program, which works the same but is larger.
    if (r.exitCode == 0 && e2e::FileExists(stripped)) return stripped;
    return std::string(e2e::SetupProgram());
  }();
  return path;
}

bool PackPackage(const e2e::TempDir& dir, const e2e::Manifest& manifest, Package& package, std::string& error) {
  e2e::MakeDirs(dir / "src");
  // BuildPackage packs behind vorn-setup itself; pack again behind the compact stub.
  if (e2e::BuildPackage(dir, manifest, "full-setup", &error).empty()) return false;
  package.path = dir / "setup";
  // The manifest read here is the one the BuildPackage call above left in src, so the two packs
  // must stay in this order.
  e2e::Run r = e2e::RunProgram(
      {e2e::PackProgram(), "build", dir / "src/manifest.toml", "-o", package.path, "--stub", CompactStub()});
  if (r.exitCode != 0) {
    error = "vorn-pack build: " + r.stderrText;
    return false;
  }
  package.bytes = e2e::ReadFile(package.path);
  if (!WalkRecords(package.bytes, package.records, package.imageSize)) {
    error = "the packed chain does not read back";
    return false;
  }
  size_t next = 0;
  // Pairs each file's information record with the data record right behind it. Writing i + 1 <
  // size rather than i < size - 1 keeps an empty list from wrapping to a huge bound.
  for (size_t i = 0; i + 1 < package.records.size(); ++i) {
    const Record& info = package.records[i];
    if (info.tag != TAG_FILE_INFO || package.records[i + 1].tag != TAG_FILE_DATA) continue;
    PackedFile file;
    file.info = info;
    file.data = package.records[i + 1];
    // Takes the payload without its first 4 bytes and without the link word. For a record from 100
    // to 140 the payload starts at 104, so this reads 28 bytes from 108, up to the link word at
    // 136.
    std::string description = package.bytes.substr(info.payloadOffset() + 4, info.end - 4 - info.payloadOffset() - 4);
    // The name ends at the first '!' or NUL, whichever comes first. When neither occurs both
    // searches give npos and the whole description is the name.
    file.name = description.substr(0, std::min(description.find('!'), description.find('\0')));
    // Contents are matched to records by position, not by name, so this relies on the packer
    // keeping the manifest's order. The bound covers a chain with more files than the manifest.
    if (next < manifest.files.size()) file.content = manifest.files[next++].content;
    package.files.push_back(file);
  }
  // A surplus or a shortage of pairs means the positional matching above cannot be relied on, so
  // the package is refused.
  if (package.files.size() != manifest.files.size()) {
    error = "the packed chain holds " + std::to_string(package.files.size()) + " files";
    return false;
  }
  return true;
}

const Package& SmallPackage() {
  static e2e::TempDir dir;  // removed at exit
  static Package package = [] {
    e2e::Manifest m;
    m.title = "Small 1.0";
    m.intro = "Small package";
    m.licence = "Licence\n";
    m.defaultDir = "\\APPS\\SMALL";
    // Twelve 9-byte pieces, 108 bytes in all, whose last digit cycles through 0, 1 and 2. The
    // repetition makes it compressible, unlike the Noise bytes of PLAIN.DAT.
    std::string repeated;
    for (int i = 0; i < 12; ++i) repeated += "abcdefgh" + std::to_string(i % 3);
    m.files = {{"README.TXT", "Read me first.\n", "T", "Read Me"},
               {"PLAIN.DAT", Noise(48, 7), "U", ""},
               {"CODED.BIN", repeated, "P", "Coded"}};
    Package p;
    std::string error;
    if (!PackPackage(dir, m, p, error)) {
      fprintf(stderr, "the small package cannot be made: %s\n", error.c_str());
      // Empty bytes are the sign of failure for callers, since this function has no error result.
      // The failed attempt is kept too and is not repeated in this process.
      p.bytes.clear();
    }
    return p;
  }();
  return package;
}

// Goes through a real file because the checker takes a path. The directory is removed on return,
// after the result has been obtained.
int32_t VerifyBytes(const std::string& bytes) {
  e2e::TempDir dir;
  std::string path = dir / "package.bin";
  e2e::WriteFile(path, bytes);
  return VerifyFile(path);
}

int32_t VerifyFile(const std::string& path) {
  PackageChecker* checker = CreatePackageChecker();
  // -1 tells that no checker could be created; otherwise the result is VerifyPackage's own.
  if (checker == nullptr) return -1;
  int32_t outcome = VerifyPackage(checker, path.c_str());
  ReleasePackageChecker(checker);
  return outcome;
}

bool WriteProgram(const std::string& path, const std::string& bytes) {
  // O_CLOEXEC: a child forked meanwhile by another thread must not keep the
  // file open for writing, or its exec fails with ETXTBSY.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return false;
  bool ok = true;
  // write may accept fewer bytes than asked, so the loop goes on from `done`. A result of 0 counts
  // as failure, or the loop could spin without progress. Empty input skips the loop and leaves an
  // empty file.
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    ok = n > 0;
    if (ok) done += (size_t)n;
  }
  // close stands first so that the descriptor is released even after a failed write. Its own
  // result counts because some write errors are reported only there.
  return close(fd) == 0 && ok;
}

std::string StopAtBoxScript() { return "click 1\n"; }

std::string InstallScript(bool answerCorruptBox) {
  std::string wizard = std::string("click 1\nclick 1\nfill 117 ") + kDestination + "\nclick 1\nclick 1\nclick 1\n";
  return answerCorruptBox ? "click 2\n" + wizard : wizard;
}

std::string Outcome::Describe() const {
  std::string text;
  for (const std::string& p : problems) text += "  " + p + "\n";
  text += "  exit " + std::to_string(run.exitCode);
  // Cut to 400 characters to keep a long sanitizer report from burying the problems listed above
  // it.
  if (!run.stderrText.empty()) text += ", stderr: " + run.stderrText.substr(0, 400);
  return text;
}

namespace {

// NAME.~vNN, or NAME.tmp-PID.
bool TemporaryName(const std::string& name) {
  // The suffix is five characters and must end the name: in "A.~v07" it is found at 1, and 1 + 5
  // is the length 6. "A.~v7" and "A.~v071" do not match.
  size_t at = name.rfind(".~v");
  if (at != std::string::npos && at + 5 == name.size() && isdigit((unsigned char)name[at + 3]) &&
      isdigit((unsigned char)name[at + 4]))
    return true;
  // At least one digit must follow and nothing but digits: "x.tmp-12" matches, while "x.tmp-" and
  // "x.tmp-1a" do not.
  at = name.rfind(".tmp-");
  return at != std::string::npos && at + 5 < name.size() &&
         name.find_first_not_of("0123456789", at + 5) == std::string::npos;
}

}  // namespace

// `installed` is compared as plain text, so its paths must be built from the same root string as
// the walk. A root that cannot be opened gives an empty list, not an error.
std::vector<std::string> TemporaryFiles(const std::string& root, const std::vector<std::string>& installed) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string path = it->path().string();
    if (TemporaryName(it->path().filename()) && std::find(installed.begin(), installed.end(), path) == installed.end())
      found.push_back(path);
  }
  return found;
}

namespace {

// Where a run may leave things: the destination, the desktop store, the
// home and data directories, and the harness's own trace and script.
bool AllowedPlace(const std::string& rel) {
  static const char* const kExact[] = {"c", "c/APPS", "c/APPS/TEST", "trace.txt", "script.txt"};
  for (const char* e : kExact)
    if (rel == e) return true;
  // These are plain prefixes. The slash in the first keeps out a sibling such as "c/APPS/TESTX",
  // while "xdg" without one also admits "xdgconfig", which SetupEnvironment hands out. "outside"
  // passes here because CheckRun compares its snapshots instead.
  static const char* const kBelow[] = {"c/APPS/TEST/", "desktop", "home", "xdg", "outside"};
  for (const char* b : kBelow)
    if (rel.rfind(b, 0) == 0) return true;
  return false;
}

// `installed`: host paths of the files reported installed, which may bear
// any name the package gives them.
void CheckPlaces(const e2e::Sandbox& box, std::vector<std::string> installed, Outcome& outcome) {
  // Planted files may bear temporary-looking names, so they join the exceptions as full host
  // paths. That is why `installed` is taken by value.
  for (const std::string& planted : outcome.planted)
    installed.push_back(box.DriveC() + "/" + kHostDestination + "/" + planted);
  std::error_code ec;
  // The root's length plus its slash, so that what remains is relative to the sandbox. Directories
  // are checked as well as files.
  size_t prefix = box.root.path.size() + 1;
  for (auto it = fs::recursive_directory_iterator(box.root.path, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = it->path().string().substr(prefix);
    if (!AllowedPlace(rel)) outcome.problems.push_back("written outside the destination: " + rel);
  }
  for (const std::string& temp : TemporaryFiles(box.root.path, installed))
    outcome.problems.push_back("temporary file left behind: " + temp.substr(prefix));
}

// The last "Copy of N bytes for C:\APPS\TEST\NAME done." of every name
// (compared case-insensitively, as the platform matches host names).
// A line the message list cut at its 255 characters keeps only the start of
// the name (`cut`).
struct Reported {
  std::string name;
  long long bytes;
  bool cut = false;
};

constexpr size_t kMessageLineMax = 255;

// Parses lines such as "Copy of 15 bytes for C:\APPS\TEST\README.TXT done.": the middle part is
// found at 10, so the count is the two characters from 8 and the path begins at 21. `failed` is
// reset and counts the error lines.
std::vector<Reported> ReportedInstalled(const e2e::Run& run, int& failed) {
  std::vector<Reported> out;
  const std::string prefix = "Copy of ", middle = " bytes for ", suffix = " done.";
  const std::string destination = std::string(kDestination) + "\\";
  failed = 0;
  for (const std::string& item : run.ListItems()) {
    if (item.rfind("Error", 0) == 0) failed++;  // "Error: ..." and the desktop's "Error creating ..."
    // A line of exactly the maximum length is taken as cut, so its missing " done." is no reason
    // to skip it, and the name runs to the end of the line.
    bool cut = item.size() == kMessageLineMax;
    if (item.rfind(prefix, 0) != 0 || item.size() < prefix.size() + suffix.size() ||
        (!cut && item.compare(item.size() - suffix.size(), suffix.size(), suffix) != 0))
      continue;
    size_t at = item.find(middle);
    if (at == std::string::npos) continue;
    size_t end = cut ? item.size() : item.size() - suffix.size();
    Reported r{item.substr(at + middle.size(), end - at - middle.size()),
               atoll(item.substr(prefix.size(), at - prefix.size()).c_str()), cut};
    if (r.name.rfind(destination, 0) != 0) continue;  // judged by CheckPlaces
    r.name = r.name.substr(destination.size());
    // A later report for the same name replaces the earlier one, because the file on disk then
    // holds the later bytes. CheckInstalled would otherwise compare it with an outdated count.
    out.erase(std::remove_if(out.begin(), out.end(), [&](const Reported& o) { return Lower(o.name) == Lower(r.name); }),
              out.end());
    out.push_back(r);
  }
  return out;
}

// The host file of a name in the destination: the exact name, else the one
// entry matching it case-insensitively.
// A cut name is the start of the one entry it begins.
std::string HostFile(const std::string& destination, std::string name, bool cut = false) {
  std::replace(name.begin(), name.end(), '\\', '/');
  std::string exact = destination + "/" + name;
  std::error_code ec;
  if (cut) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(destination, ec))
      if (Lower(entry.path().filename()).rfind(Lower(name), 0) == 0) found.push_back(entry.path());
    // With no match or several, the start of the name does not identify a file. The path returned
    // then has to exist itself, or CheckInstalled reports it missing.
    return found.size() == 1 ? found[0] : exact;
  }
  if (e2e::FileExists(exact)) return exact;
  for (const auto& entry : fs::directory_iterator(destination, ec))
    if (Lower(entry.path().filename()) == Lower(name)) return entry.path();
  return exact;
}

// Returns the host paths of the files reported installed.
std::vector<std::string> CheckInstalled(const e2e::Sandbox& box, const Rules& rules, Outcome& outcome) {
  std::string destination = box.DriveC() + "/" + kHostDestination;
  std::vector<std::string> hostReported;
  for (const Reported& r : ReportedInstalled(outcome.run, outcome.failedFiles)) {
    std::string host = HostFile(destination, r.name, r.cut);
    struct stat info;
    // stat follows links, so a link to a regular file passes here, while a directory or FIFO under
    // a reported name counts as missing.
    if (stat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      outcome.problems.push_back("reported installed but missing: " + r.name);
      continue;
    }
    hostReported.push_back(host);
    std::string content = e2e::ReadFile(host);
    // The size is judged first and contentOk is asked only when it agrees, so that one damaged
    // file yields one problem.
    if ((long long)content.size() != r.bytes)
      outcome.problems.push_back("reported " + std::to_string(r.bytes) + " bytes but holds " +
                                 std::to_string(content.size()) + ": " + r.name);
    else if (rules.contentOk && !rules.contentOk(r.name, content))
      outcome.problems.push_back("a damaged file presented as installed: " + r.name);
    // Recorded even when a problem was found, so that the caller can look at the contents.
    outcome.installed.emplace_back(r.name, content);
  }
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(destination, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string rel = it->path().string().substr(destination.size() + 1);
    // Planted names are relative to the destination with '/' between the parts, the form `rel` has
    // here.
    if (std::find(outcome.planted.begin(), outcome.planted.end(), rel) != outcome.planted.end()) continue;
    if (std::find(hostReported.begin(), hostReported.end(), it->path().string()) == hostReported.end())
      outcome.problems.push_back("left in the destination without being reported installed: " +
                                 it->path().string().substr(destination.size() + 1));
  }
  return hostReported;
}

// The values of a setup string by key, '^' escapes undone.
std::map<std::string, std::string> SetupValues(const std::string& setup) {
  std::map<std::string, std::string> values;
  std::string key, value;
  bool inValue = false;
  for (size_t i = 0; i < setup.size(); ++i) {
    char c = setup[i];
    // An escaped character is taken literally, so '^;' does not end the pair. A '^' at the very
    // end has nothing to escape and is kept as it is.
    if (c == '^' && i + 1 < setup.size()) {
      (inValue ? value : key) += setup[++i];
    } else if (c == '=' && !inValue) {
      inValue = true;
    } else if (c == ';') {
      values[key] = value;
      key.clear();
      value.clear();
      inValue = false;
    } else {
      (inValue ? value : key) += c;
    }
  }
  // The last pair needs no closing ';'.
  if (!key.empty()) values[key] = value;
  return values;
}

// Every desktop object that names a file names one the run reported
// installed: a program's EXENAME, a viewer's, editor's or command
// processor's PARAMETERS, a shadow's SHADOWID.
void CheckObjects(const e2e::Run& run, const std::vector<Reported>& reported, Outcome& outcome) {
  std::vector<std::string> installed, cut;
  for (const Reported& r : reported)
    (r.cut ? cut : installed).push_back(Lower(std::string(kDestination) + "\\" + r.name));
  for (const e2e::Event& e : run.Of("create")) {
    if (e.fields.size() < 3 || e[0] == "WPFolder") continue;
    std::map<std::string, std::string> values = SetupValues(e[2]);
    std::string file;
    if (e[0] == "WPShadow") {
      file = values["SHADOWID"];
    } else {
      file = values["EXENAME"];
      if (file == "view.exe" || file == "e.exe" || file == "cmd.exe") file = values["PARAMETERS"];
      if (file.rfind("/K ", 0) == 0) file = file.substr(3);
    }
    bool named = std::find(installed.begin(), installed.end(), Lower(file)) != installed.end();
    // The uninstaller's object starts the copy of the installer program kept
    // beside the install record, for this destination.
    named = named || (values["OBJECTID"].find("_UNINSTALL_") != std::string::npos &&
                      Lower(file).find("\\vorn\\installed\\uninstall-") != std::string::npos &&
                      values["PARAMETERS"].rfind("--uninstall --dest ", 0) == 0);
    for (const std::string& start : cut) named = named || Lower(file).rfind(start, 0) == 0;
    if (!named)
      outcome.problems.push_back("a desktop object names a file that was not installed: " + file);
  }
}

}  // namespace

// Keys are paths below the root and start with '/', so snapshots of different roots can be
// compared. A missing root gives an empty snapshot, and the root's own mode is not recorded.
Snapshot TakeSnapshot(const std::string& root) {
  Snapshot snapshot;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string path = it->path().string();
    struct stat info;
    // lstat describes a link itself instead of its target. An entry that has vanished since the
    // walk saw it is left out.
    if (lstat(path.c_str(), &info) != 0) continue;
    Entry entry;
    entry.mode = info.st_mode & 07777;
    if (S_ISREG(info.st_mode)) {
      entry.type = 'f';
      entry.data = e2e::ReadFile(path);
    } else if (S_ISDIR(info.st_mode)) {
      entry.type = 'd';
    } else if (S_ISLNK(info.st_mode)) {
      entry.type = 'l';
      // A link's own permission bits carry no meaning and may differ between systems, so they are
      // kept out of the comparison.
      entry.mode = 0;
      char target[4096];
      ssize_t n = readlink(path.c_str(), target, sizeof target);
      entry.data = n > 0 ? std::string(target, (size_t)n) : "";
    } else if (S_ISFIFO(info.st_mode)) {
      entry.type = 'p';
    }
    snapshot[path.substr(root.size())] = entry;
  }
  return snapshot;
}

// Changed and removed entries come first in path order, then the added ones. An entry that turned
// from file to link counts as changed, since the type is part of the comparison.
std::vector<std::string> CompareSnapshots(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> out;
  for (const auto& [path, entry] : before) {
    auto found = after.find(path);
    if (found == after.end())
      out.push_back("removed: " + path);
    else if (!(found->second == entry))
      out.push_back("changed: " + path);
  }
  for (const auto& [path, entry] : after)
    if (!before.count(path)) out.push_back("added: " + path);
  return out;
}

std::string OutsideDirectory(const e2e::Sandbox& box) { return box.root / "outside"; }

void CheckRun(const e2e::Sandbox& box, const Rules& rules, Outcome& outcome) {
  const e2e::Run& run = outcome.run;
  // Wait reports a signal as its negative number, and 14 is SIGALRM, which it sends at the
  // deadline. This must be tested before the general signal case.
  if (run.exitCode == -14)
    outcome.problems.push_back("no end within the time limit (hang)");
  else if (run.exitCode < 0)
    outcome.problems.push_back("killed by signal " + std::to_string(-run.exitCode));
  else if (std::find(rules.exitCodes.begin(), rules.exitCodes.end(), run.exitCode) == rules.exitCodes.end())
    outcome.problems.push_back("exit code " + std::to_string(run.exitCode) + " not allowed here");
  if (run.stderrText.find("Sanitizer") != std::string::npos || run.stderrText.find("runtime error") != std::string::npos)
    outcome.problems.push_back("sanitizer report on standard error");
  // Matched by the full text, so other message boxes in the run do not count.
  bool box_shown = false;
  for (const e2e::Event& e : run.Of("msgbox"))
    if (e.fields.size() > 2 && e[2] == kCorruptText) box_shown = true;
  if (!rules.anyBox && box_shown != rules.corruptBox)
    outcome.problems.push_back(box_shown ? "the corrupt-file box was shown" : "the corrupt-file box was not shown");
  // Must run before CheckPlaces, which excuses the host files returned here from the search for
  // temporary names.
  std::vector<std::string> installed = CheckInstalled(box, rules, outcome);
  CheckPlaces(box, installed, outcome);
  // Filled but not used: CheckInstalled has already stored the number of error lines in the
  // outcome.
  int failed = 0;
  CheckObjects(run, ReportedInstalled(run, failed), outcome);
  // The second condition covers a run that created the directory: compared with an empty earlier
  // snapshot, all its entries show as added.
  if (!outcome.outside.empty() || e2e::FileExists(OutsideDirectory(box)))
    for (const std::string& change : CompareSnapshots(outcome.outside, TakeSnapshot(OutsideDirectory(box))))
      outcome.problems.push_back("outside the destination, " + change);
  std::string prompt = run.LastText(100, 104);
  bool withErrors = prompt == "The installation completed with errors.";
  // Exit code 2 needs the errors prompt and exit code 0 forbids it. Other codes are left to
  // rules.exitCodes, and the prompt in turn needs at least one error line.
  if (run.exitCode == 2 && !withErrors) outcome.problems.push_back("exit code 2 without the prompt telling of errors");
  if (run.exitCode == 0 && withErrors) outcome.problems.push_back("exit code 0 after errors were told");
  if (withErrors && outcome.failedFiles == 0) outcome.problems.push_back("errors told without an Error: line");
}

namespace {

// A child that never wrote its trace or output leaves no file; that reads as empty text.
std::string Slurp(const std::string& path) { return e2e::FileExists(path) ? e2e::ReadFile(path) : std::string(); }

}  // namespace

// Does not throw away the reason for a failed start: it returns a Child with pid -1 and startError
// set, which Wait turns into an ordinary result.
Child Start(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
            const std::string& cwd) {
  Child child;
  child.io = std::make_unique<e2e::TempDir>();
  std::string outPath = *child.io / "stdout", errPath = *child.io / "stderr";
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    // The parent's own VORN_ settings are dropped, so the child sees just those passed in `env`.
    if (strncmp(*e, "VORN_", 5) == 0) continue;
    bool overridden = false;
    // The '=' is part of the comparison, so an override of HOME does not remove HOMEDIR.
    for (const auto& kv : env) overridden = overridden || strncmp(*e, (kv.first + "=").c_str(), kv.first.size() + 1) == 0;
    if (!overridden) envStrings.push_back(*e);
  }
  for (const auto& kv : env) envStrings.push_back(kv.first + "=" + kv.second);
  std::vector<char*> envp, args;
  // The pointers lead into the strings, so they are taken after the list is complete: a later
  // push_back could move the strings and leave them dangling.
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawn wants writable char pointers, which the const argv cannot give. The copy must live
  // until the spawn call is over.
  std::vector<std::string> argCopy = argv;
  for (std::string& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Actions run in the order added, so the output files are opened before the directory changes. A
  // relative program path is looked up from `cwd`.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // The child starts with the default handling of every signal and none
  // blocked, whatever this process has set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // The mask and default set above take effect only with these flags.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // ETXTBSY: another thread's child may still hold the program open for writing.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // posix_spawn returns the error number instead of setting errno. A busy program is tried up to
    // 100 times, 10 ms apart, about a second in all; other errors end the loop at once.
    child.startError = posix_spawn(&child.pid, args[0], &actions, &attributes, args.data(), envp.data());
    if (child.startError != ETXTBSY) break;
    usleep(10000);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The pid is unspecified after a failed spawn, and later calls test it for being negative.
  if (child.startError != 0) child.pid = -1;
  (void)argCopy;
  return child;
}

e2e::Run Wait(Child& child, int timeoutSeconds) {
  e2e::Run run;
  if (child.pid < 0) {
    // 127 is the shell's code for a command that could not be run, which keeps a failed start
    // apart from a signal.
    run.exitCode = 127;
    run.stderrText = std::string("cannot start the program: ") + strerror(child.startError);
    return run;
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    // Polled without blocking so that the deadline can be checked. The child is asked first, so
    // one that has ended just in time is not taken for a hang.
    pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) break;
    if (done < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child.pid, SIGALRM);  // reported as a hang, like the harness's alarm
      // Blocks until the killed child is reaped; `status` then carries SIGALRM and the exit code
      // becomes -14.
      waitpid(child.pid, &status, 0);
      break;
    }
    usleep(2000);
  }
  // The child is reaped and its number may be used again, so it is forgotten before anything can
  // signal it.
  child.pid = -1;
  // An exit gives 0 to 255 and a signal its negative number, so a crash by signal 11 becomes -11.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  run.stdoutText = Slurp(*child.io / "stdout");
  run.stderrText = Slurp(*child.io / "stderr");
  return run;
}

bool StopWhen(Child& child, const std::function<bool()>& condition, int timeoutSeconds) {
  // WNOWAIT leaves an ended child to be reaped by Wait. With WNOHANG, si_pid stays 0 while there
  // is nothing to report, hence the zeroed structure. A failing waitid counts as ended.
  auto ended = [&child] {
    siginfo_t info{};
    return waitid(P_PID, (id_t)child.pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // The pid test comes first because kill with -1 would signal every process this user may signal.
  while (child.pid > 0 && std::chrono::steady_clock::now() < deadline && !ended()) {
    if (!condition()) {
      // A short sleep, since the moment to catch may pass within microseconds.
      usleep(50);
      continue;
    }
    kill(child.pid, SIGSTOP);
    siginfo_t info{};
    // kill returns before the stop has taken effect, so this waits for it; asking the condition
    // earlier would race with a child still running.
    waitid(P_PID, (id_t)child.pid, &info, WSTOPPED | WEXITED | WNOWAIT);  // stopped, or ended meanwhile
    if (info.si_code != CLD_STOPPED) return false;
    // The child ran on between the first answer and the stop, so only an answer given while it
    // stands still counts.
    if (condition()) return true;
    kill(child.pid, SIGCONT);
    return false;
  }
  return false;
}

bool WaitStopped(Child& child) {
  siginfo_t info{};
  if (child.pid <= 0 || waitid(P_PID, (id_t)child.pid, &info, WSTOPPED | WEXITED | WNOWAIT) != 0)
    return false;
  if (info.si_code != CLD_STOPPED) return false;
  waitid(P_PID, (id_t)child.pid, &info, WSTOPPED);  // take the stop
  return true;
}

e2e::Run Spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
               const std::string& cwd, int timeoutSeconds) {
  Child child = Start(argv, env, cwd);
  return Wait(child, timeoutSeconds);
}

std::vector<std::pair<std::string, std::string>> SetupEnvironment(
    const e2e::Sandbox& box, const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::pair<std::string, std::string>> all = {
      {"VORN_DISPLAY", "headless"},    {"VORN_SCRIPT", box.ScriptPath()},  {"VORN_TRACE", box.Trace()},
      {"HOME", box.Home()},            {"VORN_DRIVE_C", box.DriveC()},     {"VORN_DESKTOP", box.Desktop()},
      {"VORN_DESKTOP_EXPORT", "0"},    {"XDG_DATA_HOME", box.root / "xdg"}, {"XDG_CONFIG_HOME", box.root / "xdgconfig"},
  };
  // An extra value replaces the default of the same name in place, so no name occurs twice. When
  // `extra` repeats a name the last value wins.
  for (const auto& kv : extra) {
    bool replaced = false;
    for (auto& a : all)
      if (a.first == kv.first) {
        a.second = kv.second;
        replaced = true;
      }
    if (!replaced) all.push_back(kv);
  }
  return all;
}

Child StartInstaller(const e2e::Sandbox& box, const std::string& program, const std::string& script,
                     const std::vector<std::pair<std::string, std::string>>& env) {
  e2e::WriteFile(box.ScriptPath(), script);
  // Removes the trace of an earlier run in the same sandbox, which would otherwise be read as this
  // run's if the program wrote none.
  std::remove(box.Trace().c_str());
  return Start({program}, SetupEnvironment(box, env), box.root.path);
}

e2e::Run WaitInstaller(const e2e::Sandbox& box, Child& child, int timeoutSeconds) {
  e2e::Run run = Wait(child, timeoutSeconds);
  // Read after the child has ended, when the trace can no longer grow.
  run.traceText = Slurp(box.Trace());
  run.events = e2e::ParseTrace(run.traceText);
  return run;
}

e2e::Run RunInstaller(const e2e::Sandbox& box, const std::string& program, const std::string& script,
                      const std::vector<std::pair<std::string, std::string>>& env, int timeoutSeconds,
                      const std::vector<std::string>& wrapper) {
  e2e::WriteFile(box.ScriptPath(), script);
  std::remove(box.Trace().c_str());
  // The wrapper becomes the program that is started and the installer its last argument. Without a
  // wrapper the installer is argv[0] itself.
  std::vector<std::string> argv = wrapper;
  argv.push_back(program);
  e2e::Run run = Spawn(argv, SetupEnvironment(box, env), box.root.path, timeoutSeconds);
  run.traceText = Slurp(box.Trace());
  run.events = e2e::ParseTrace(run.traceText);
  return run;
}

Outcome RunChecked(const std::string& program, const std::string& script, const Rules& rules,
                   const std::vector<std::pair<std::string, std::string>>& env, int timeoutSeconds) {
  e2e::Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/" + kHostDestination);
  Outcome outcome;
  // Planting comes after the destination exists and before the run, and the snapshot comes after
  // the planting, so that planted things are not taken for changes. Without `prepare` the snapshot
  // stays empty.
  if (rules.prepare) {
    rules.prepare(box, outcome.planted);
    outcome.outside = TakeSnapshot(OutsideDirectory(box));
  }
  outcome.run = RunInstaller(box, program, script, env, timeoutSeconds);
  CheckRun(box, rules, outcome);
  // The sandbox is removed on return, so file contents are available afterwards only through the
  // outcome.
  return outcome;
}

// Returns when every call is over. The calls run at the same time in no fixed order, so `body`
// must cope with that, and it must not throw: an exception leaving a thread ends the process.
void ParallelFor(size_t count, const std::function<void(size_t)>& body) {
  // hardware_concurrency may return 0 when the number is unknown, so at least two are used. The
  // next line limits them to the count, and a count of 0 starts no thread.
  size_t workers = std::max(2u, std::thread::hardware_concurrency());
  workers = std::min(workers, count);
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (size_t w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      // fetch_add hands each index to one thread, and a thread takes its next as soon as it is
      // free, so slow items do not hold up the rest.
      for (size_t i; (i = next.fetch_add(1)) < count;) body(i);
    });
  for (std::thread& t : threads) t.join();
}

}  // namespace rel
