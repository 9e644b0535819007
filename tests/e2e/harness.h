// End-to-end harness: temporary sandboxes, packages built with vorn-pack or
// crafted record by record, runs of vorn-setup on the headless front end, and
// the trace read back as events.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/tempdir.h"

namespace e2e {

// Paths of the programs under test (from the build). The installer program
// is the shipped one; HookedSetupProgram is its test variant, the only one
// that reads VORN_FAULTS.
const char* SetupProgram();
const char* HookedSetupProgram();
const char* PackProgram();

// A directory made with mkdtemp under /tmp, removed with its contents.
struct TempDir {
  vorntest::TempDir dir{"e2e"};
  std::string path = dir.path();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// File helpers (host paths). WriteFile creates missing parent directories.
void WriteFile(const std::string& path, const std::string& content, bool executable = false);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void MakeDirs(const std::string& path);

// ---------------------------------------------------------------- packages
struct PackFile {
  std::string name;     // the name in the package
  std::string content;  // written to a source file beside the manifest
  std::string kind = "P";
  std::string title;  // object title; empty leaves it out of the manifest
  long long mtime = 1000000000;
};

struct Manifest {
  std::string title = "Test Product 1.0";
  std::string intro = "This installs the test product";
  std::string licence = "Line one of the licence\nLine two of the licence\n";
  std::string defaultDir = "\\APPS\\TEST";
  std::vector<PackFile> files;
};

// Writes the manifest and its sources under dir/src and runs
// `vorn-pack build` into dir/name, behind `stub` (default: SetupProgram()).
// Returns the installer's path, or "" with vorn-pack's output in *error.
std::string BuildPackage(const TempDir& dir, const Manifest& manifest, const std::string& name = "setup",
                         std::string* error = nullptr, const char* stub = nullptr);
// The same for the default manifest with one file, A.TXT holding "alpha" with
// kind U, the least a wizard run needs.
std::string BuildOneFilePackage(const TempDir& dir);

// A record chain written by hand, for packages vorn-pack refuses to make.
struct ChainBuilder {
  std::vector<uint8_t> chain;  // starts with the chain start word
  ChainBuilder();
  // Appends tag, payload and a link of payload + 8 (or `link` when given).
  ChainBuilder& Record(uint32_t tag, const std::string& payload, int64_t link = -1);
  ChainBuilder& Text(uint32_t tag, const std::string& text);  // text + zero byte
  // A TAG_FILE_INFO payload: u32 time stamp, description, zero byte.
  ChainBuilder& FileInfo(uint32_t stamp, const std::string& description);
  // A TAG_FILE_DATA record holding `content` as one stored DEFLATE block.
  ChainBuilder& StoredData(const std::string& content);
  ChainBuilder& Raw(const std::string& bytes);
};

// The program image of vorn-setup followed by `chain` and a trailer whose CRC
// and covered length match; written executable to path.
void WritePackage(const std::string& path, const std::vector<uint8_t>& chain);
// The same with any bytes standing in for the program image.
void WritePackageWithImage(const std::string& path, const std::string& image,
                           const std::vector<uint8_t>& chain);
// The trailer for everything in front of it.
std::string Trailer(const std::string& covered);
uint16_t PackageCrc(const std::string& bytes);
void PutU32(std::string& s, uint32_t v);
// Re-stamps an existing package's trailer after its bytes were patched.
void Reseal(const std::string& path);

// ---------------------------------------------------------------- runs
struct Event {
  std::string name;
  std::vector<std::string> fields;  // unescaped UTF-8
  const std::string& operator[](size_t i) const;
};

struct Run {
  int exitCode = -1;  // -signal when the process was killed
  std::string stdoutText, stderrText, traceText;
  std::vector<Event> events;
  // Events of one kind; with template/control given, only those naming them.
  std::vector<Event> Of(const std::string& name) const;
  // Items inserted into list box (tpl, ctl), in order.
  std::vector<std::string> ListItems(int tpl = 100, int ctl = 101) const;
  // Every text set on (tpl, ctl), in order; LastText is the last ("" if none).
  std::vector<std::string> Texts(int tpl, int ctl) const;
  std::string LastText(int tpl, int ctl) const;
  bool Has(const std::string& name, const std::vector<std::string>& fields) const;
  // Position of the first event matching, or -1.
  int IndexOf(const std::string& name, const std::vector<std::string>& prefix, int from = 0) const;
};

// A sandbox for one run: HOME, drive C, the desktop store and the working
// directory all under one temporary directory.
struct Sandbox {
  TempDir root;
  std::string Home() const { return root / "home"; }
  std::string DriveC() const { return root / "c"; }
  std::string Desktop() const { return root / "desktop"; }
  std::string Trace() const { return root / "trace.txt"; }
  std::string ScriptPath() const { return root / "script.txt"; }
  Sandbox();
};

// Runs `program` with the script (one action a line) on the headless front
// end in the sandbox, with extra NAME=VALUE pairs added to the environment.
// Killed after timeoutSeconds.
Run RunSetup(const Sandbox& box, const std::string& program, const std::string& script,
             const std::vector<std::pair<std::string, std::string>>& env = {}, int timeoutSeconds = 60);

// Runs any program with arguments; returns exit code and output.
Run RunProgram(const std::vector<std::string>& argv,
               const std::vector<std::pair<std::string, std::string>>& env = {}, const std::string& cwd = "",
               int timeoutSeconds = 60);

std::vector<Event> ParseTrace(const std::string& text);
std::string Unescape(const std::string& field);

// Reads a PNG written by `shot` as 0xRRGGBB pixels, row 0 at the TOP.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
  uint32_t At(int x, int yFromTop) const { return px[(size_t)yFromTop * width + x]; }
  // Pixel in screen coordinates with the origin at the lower left.
  uint32_t AtScreen(int x, int y) const { return At(x, height - 1 - y); }
};
bool ReadPng(const std::string& path, Picture& picture);

}  // namespace e2e
