#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// POSIX leaves this declaration to the program; RunProgram copies the parent's environment from
// it.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

const char* SetupProgram() { return VORN_SETUP_PATH; }
// Only the executables whose tests inject faults name the test variant.
#ifndef VORN_SETUP_TEST_PATH
#define VORN_SETUP_TEST_PATH ""
#endif
const char* HookedSetupProgram() { return VORN_SETUP_TEST_PATH; }
const char* PackProgram() { return VORN_PACK_PATH; }

void MakeDirs(const std::string& path) { fs::create_directories(path); }

void WriteFile(const std::string& path, const std::string& content, bool executable) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), (std::streamsize)content.size());
  out.close();
  // Without the flag the file keeps the default mode, or the mode it already had when an existing
  // file is overwritten.
  if (executable) chmod(path.c_str(), 0755);
}

// A file that cannot be opened reads as an empty string, the same as an empty file; RunSetup
// relies on this when a run leaves no trace.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// ---------------------------------------------------------------- packages

// A TOML basic string.
static std::string Quote(const std::string& s) {
  std::string out = "\"";
  // The unsigned type matters: UTF-8 bytes from 0x80 up would be negative in a signed char and
  // fall into the control character branch. Here they pass through unchanged.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

// Lays out the licence, the sources and the manifest under src, then lets the pack program do the
// work. On failure the result is empty, and error, if given, receives both output streams; on
// success error is left untouched.
std::string BuildPackage(const TempDir& dir, const Manifest& m, const std::string& name, std::string* error,
                         const char* stub) {
  std::string src = dir / "src";
  MakeDirs(src);
  std::string toml;
  toml += "title = " + Quote(m.title) + "\n";
  toml += "intro = " + Quote(m.intro) + "\n";
  WriteFile(src + "/LICENCE.TXT", m.licence);
  toml += "licence = \"LICENCE.TXT\"\n";
  toml += "default_dir = " + Quote(m.defaultDir) + "\n";
  int n = 0;
  for (const PackFile& f : m.files) {
    // Sources are numbered f0.bin, f1.bin and so on, so a package name that is odd or repeated
    // never has to serve as a host file name.
    std::string source = "f" + std::to_string(n++) + ".bin";
    WriteFile(src + "/" + source, f.content);
    // In TOML, keys after a table header belong to that table, so the top-level keys must all be
    // written before the first file entry.
    toml += "\n[[file]]\nsource = " + Quote(source) + "\nname = " + Quote(f.name) +
            "\nkind = " + Quote(f.kind) + "\n";
    if (!f.title.empty()) toml += "title = " + Quote(f.title) + "\n";
    toml += "mtime = " + std::to_string(f.mtime) + "\n";
  }
  WriteFile(src + "/manifest.toml", toml);
  std::string out = dir / name;
  Run r = RunProgram({PackProgram(), "build", src + "/manifest.toml", "-o", out, "--stub", stub ? stub : SetupProgram()});
  if (r.exitCode != 0) {
    if (error) *error = r.stdoutText + r.stderrText;
    return "";
  }
  return out;
}

std::string BuildOneFilePackage(const TempDir& dir) {
  Manifest m;
  m.files = {{"A.TXT", "alpha", "U", ""}};
  return BuildPackage(dir, m);
}

void PutU32(std::string& s, uint32_t v) {
  // Lowest byte first: 0x98765432 is appended as 32 54 76 98.
  for (int i = 0; i < 4; ++i) s += (char)((v >> (8 * i)) & 0xFF);
}

static void PutU32(std::vector<uint8_t>& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back((uint8_t)((v >> (8 * i)) & 0xFF));
}

ChainBuilder::ChainBuilder() { PutU32(chain, 0x98765432u); }

ChainBuilder& ChainBuilder::Record(uint32_t tag, const std::string& payload, int64_t link) {
  PutU32(chain, tag);
  chain.insert(chain.end(), payload.begin(), payload.end());
  // The default link is the size of the whole record: four bytes of tag, the payload and four
  // bytes of link. Text "AB" has a payload of three bytes with its zero, so its link is 11. Any
  // link from 0 up replaces this, which allows chains with deliberately wrong links.
  PutU32(chain, link >= 0 ? (uint32_t)link : (uint32_t)(payload.size() + 8));
  return *this;
}

ChainBuilder& ChainBuilder::Text(uint32_t tag, const std::string& text) {
  return Record(tag, text + std::string(1, '\0'));
}

ChainBuilder& ChainBuilder::FileInfo(uint32_t stamp, const std::string& description) {
  std::string payload;
  PutU32(payload, stamp);
  payload += description;
  payload += '\0';
  return Record(0x12345677u, payload);
}

ChainBuilder& ChainBuilder::StoredData(const std::string& content) {
  // One final stored block: BFINAL 1, BTYPE 00, then LEN and NLEN.
  std::string payload;
  payload += (char)0x01;
  // LEN is a 16-bit field, so content must not exceed 65535 bytes. For "alpha" the header is 01 05
  // 00 FA FF, NLEN being the complement of LEN, and the payload comes to 10 bytes.
  uint16_t len = (uint16_t)content.size();
  payload += (char)(len & 0xFF);
  payload += (char)(len >> 8);
  payload += (char)(~len & 0xFF);
  payload += (char)((uint16_t)~len >> 8);
  payload += content;
  return Record(0x12345678u, payload);
}

ChainBuilder& ChainBuilder::Raw(const std::string& bytes) {
  // Adds no tag and no link, so bytes that form no proper record can be placed anywhere in the
  // chain.
  chain.insert(chain.end(), bytes.begin(), bytes.end());
  return *this;
}

// A bitwise CRC-16, highest bit first, with polynomial 0xA097, start value 0 and no final
// inversion. The single byte 0x01 is moved up to 0x0100, reaches 0x8000 after seven shifts, and
// the eighth shifts it out and leaves 0xA097. Empty input gives 0.
uint16_t PackageCrc(const std::string& bytes) {
  uint16_t crc = 0;
  for (unsigned char b : bytes) {
    crc ^= (uint16_t)(b << 8);
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0xA097) : (uint16_t)(crc << 1);
  }
  return crc;
}

std::string Trailer(const std::string& covered) {
  // The trailer is always 50 bytes: 25 of signature text, 2 of CRC, 4 of covered length and 19 of
  // padded label. Reseal cuts off exactly that many, so a change of any part must be matched
  // there.
  std::string t = "Zantic archive signature ";
  uint16_t crc = PackageCrc(covered);
  t += (char)(crc & 0xFF);
  t += (char)(crc >> 8);
  PutU32(t, (uint32_t)covered.size());
  t += std::string("test harness       ").substr(0, 19);
  return t;
}

void WritePackageWithImage(const std::string& path, const std::string& image,
                           const std::vector<uint8_t>& chain) {
  std::string bytes = image;
  bytes.append(chain.begin(), chain.end());
  // The trailer is computed before it is appended, so its CRC and length cover the image and the
  // chain but not the trailer itself.
  bytes += Trailer(bytes);
  WriteFile(path, bytes, true);
}

void WritePackage(const std::string& path, const std::vector<uint8_t>& chain) {
  WritePackageWithImage(path, ReadFile(SetupProgram()), chain);
}

void Reseal(const std::string& path) {
  std::string bytes = ReadFile(path);
  // A file shorter than one trailer is left as it is. Otherwise the last 50 bytes are dropped
  // without a look at their content, so the file must already end in a trailer.
  if (bytes.size() < 50) return;
  bytes.resize(bytes.size() - 50);
  bytes += Trailer(bytes);
  WriteFile(path, bytes, true);
}

// ---------------------------------------------------------------- trace

std::string Unescape(const std::string& f) {
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it stands.
    if (f[i] != '\\' || i + 1 >= f.size()) {
      out += f[i];
      continue;
    }
    char c = f[++i];
    if (c == 't')
      out += '\t';
    else if (c == 'n')
      out += '\n';
    else if (c == 'r')
      out += '\r';
    else if (c == '\\')
      out += '\\';
    else if (c == 'x' && i + 2 < f.size()) {
      // Takes exactly two hex digits, so \x41 becomes the letter A. With fewer than two characters
      // left, the sequence falls to the last branch and is kept literally.
      out += (char)std::stoi(f.substr(i + 1, 2), nullptr, 16);
      i += 2;
    } else {
      out += '\\';
      out += c;
    }
  }
  return out;
}

// Each non-empty line is one event, its parts separated by tabs: the first is the name, the rest
// are fields. A line of dump, 100 and 2 gives the name "dump" with fields "100" and "2". A tab at
// the end of a line yields an empty last field.
std::vector<Event> ParseTrace(const std::string& text) {
  std::vector<Event> events;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Event e;
    size_t start = 0;
    bool first = true;
    while (true) {
      size_t tab = line.find('\t', start);
      // Splitting comes before unescaping, so a tab written as an escape inside a field does not
      // break that field in two.
      std::string part = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
      if (first)
        e.name = part;
      else
        e.fields.push_back(Unescape(part));
      first = false;
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    events.push_back(std::move(e));
  }
  return events;
}

const std::string& Event::operator[](size_t i) const {
  // The result is a reference, so the fallback must outlive the call. Callers can thus compare a
  // field that an event lacks without checking the count first.
  static const std::string empty;
  return i < fields.size() ? fields[i] : empty;
}

std::vector<Event> Run::Of(const std::string& name) const {
  std::vector<Event> out;
  for (const Event& e : events)
    if (e.name == name) out.push_back(e);
  return out;
}

// The third field of every `name` event naming control (tpl, ctl), in order.
static std::vector<std::string> ControlTexts(const std::vector<Event>& events, const char* name, int tpl, int ctl) {
  std::vector<std::string> out;
  for (const Event& e : events)
    if (e.name == name && e[0] == std::to_string(tpl) && e[1] == std::to_string(ctl)) out.push_back(e[2]);
  return out;
}

std::vector<std::string> Run::ListItems(int tpl, int ctl) const { return ControlTexts(events, "list", tpl, ctl); }

std::vector<std::string> Run::Texts(int tpl, int ctl) const { return ControlTexts(events, "text", tpl, ctl); }

std::string Run::LastText(int tpl, int ctl) const {
  auto t = Texts(tpl, ctl);
  return t.empty() ? "" : t.back();
}

int Run::IndexOf(const std::string& name, const std::vector<std::string>& prefix, int from) const {
  // A negative start counts as 0. To walk through repeated matches, pass the previous result plus
  // one.
  for (size_t i = (size_t)std::max(from, 0); i < events.size(); ++i) {
    const Event& e = events[i];
    // The wanted fields are only a prefix: an event with more fields still matches, and one with
    // fewer never does. Has inherits this rule.
    if (e.name != name || e.fields.size() < prefix.size()) continue;
    bool match = true;
    for (size_t k = 0; k < prefix.size() && match; ++k) match = e.fields[k] == prefix[k];
    if (match) return (int)i;
  }
  return -1;
}

bool Run::Has(const std::string& name, const std::vector<std::string>& fields) const {
  return IndexOf(name, fields) >= 0;
}

// ---------------------------------------------------------------- processes

Sandbox::Sandbox() {
  // The root directory is a member and so exists before this body runs. The script and trace files
  // are not created here.
  MakeDirs(Home());
  MakeDirs(DriveC());
  MakeDirs(Desktop());
}

static std::string Slurp(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
  return out;
}

Run RunProgram(const std::vector<std::string>& argv,
               const std::vector<std::pair<std::string, std::string>>& env, const std::string& cwd,
               int timeoutSeconds) {
  Run r;
  TempDir io;
  std::string outPath = io / "stdout", errPath = io / "stderr";
  // The environment: ours without the platform's own settings (but for
  // VORN_JOBS, so that a whole suite can run with a number of decoding
  // jobs), then `env`.
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    if (strncmp(*e, "VORN_", 5) == 0 && strncmp(*e, "VORN_JOBS=", 10) != 0) continue;
    bool overridden = false;
    for (const auto& kv : env)
      if (strncmp(*e, (kv.first + "=").c_str(), kv.first.size() + 1) == 0) overridden = true;
    if (!overridden) envStrings.push_back(*e);
  }
  for (const auto& kv : env) envStrings.push_back(kv.first + "=" + kv.second);
  std::vector<char*> envp, args;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& s : argCopy) args.push_back(s.data());
  args.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    alarm((unsigned)timeoutSeconds);  // survives exec: a hung run is killed
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  int fd = open(outPath.c_str(), O_RDONLY);
  if (fd >= 0) {
    r.stdoutText = Slurp(fd);
    close(fd);
  }
  fd = open(errPath.c_str(), O_RDONLY);
  if (fd >= 0) {
    r.stderrText = Slurp(fd);
    close(fd);
  }
  return r;
}

Run RunSetup(const Sandbox& box, const std::string& program, const std::string& script,
             const std::vector<std::pair<std::string, std::string>>& env, int timeoutSeconds) {
  WriteFile(box.ScriptPath(), script);
  // A sandbox can be used for several runs; without this, a run that writes no trace would be
  // credited with the events of the one before.
  std::remove(box.Trace().c_str());
  std::vector<std::pair<std::string, std::string>> all = {
      {"VORN_DISPLAY", "headless"},
      {"VORN_SCRIPT", box.ScriptPath()},
      {"VORN_TRACE", box.Trace()},
      {"HOME", box.Home()},
      {"VORN_DRIVE_C", box.DriveC()},
      {"VORN_DESKTOP", box.Desktop()},
      {"VORN_DESKTOP_EXPORT", "0"},
      {"XDG_DATA_HOME", box.root / "xdg"},
      {"XDG_CONFIG_HOME", box.root / "xdgconfig"},
  };
  // The caller's pairs win over the defaults above: a known name has its value replaced in place,
  // a new one is appended, and each name ends up in the list once.
  for (const auto& kv : env) {
    bool replaced = false;
    for (auto& a : all)
      if (a.first == kv.first) {
        a.second = kv.second;
        replaced = true;
      }
    if (!replaced) all.push_back(kv);
  }
  Run r = RunProgram({program}, all, box.root.path, timeoutSeconds);
  r.traceText = ReadFile(box.Trace());
  r.events = ParseTrace(r.traceText);
  return r;
}

// ---------------------------------------------------------------- pictures

bool ReadPng(const std::string& path, Picture& pic) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point, so a failure in any later call cleans up
  // here and returns false. The picture may by then be partly filled in.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  // These four conversions bring palette, grey, 16-bit and transparent images to plain 8-bit RGB.
  // They must be set before png_read_update_info, which makes the row size reported below match
  // the converted format.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  pic.width = (int)png_get_image_width(png, info);
  pic.height = (int)png_get_image_height(png, info);
  std::vector<uint8_t> row(png_get_rowbytes(png, info));
  pic.px.assign((size_t)pic.width * pic.height, 0);
  for (int y = 0; y < pic.height; ++y) {
    // Rows arrive from the top down. Three bytes 12 34 56 in hex become the pixel 0x123456.
    png_read_row(png, row.data(), nullptr);
    for (int x = 0; x < pic.width; ++x)
      pic.px[(size_t)y * pic.width + x] =
          ((uint32_t)row[3 * x] << 16) | ((uint32_t)row[3 * x + 1] << 8) | row[3 * x + 2];
  }
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(f);
  return true;
}

}  // namespace e2e
