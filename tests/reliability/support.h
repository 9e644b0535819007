// Shared by the reliability tests and the install fuzz driver: a small packed
// package with its record layout, runs of the installer in a sandbox with the
// destination C:\APPS\TEST, and the safety rules every run must keep however
// damaged its package is.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/noise.h"

namespace rel {

// The destination every checked run installs into, and its host form below
// the sandbox's drive C.
inline constexpr const char* kDestination = "C:\\APPS\\TEST";
inline constexpr const char* kHostDestination = "APPS/TEST";

inline constexpr const char* kCorruptText =
    "This program file is corrupt, this may be caused by a virus or a download error, Press OK to stop "
    "operations";

// The installer without its debug information (a program image a tenth of
// the size, so that mutants are quick to write and to check), or the
// installer itself when it cannot be stripped. Made once per process.
const std::string& CompactStub();

// One record of a package, as found by walking its chain.
struct Record {
  uint32_t tag = 0;
  size_t start = 0;  // file offset of the tag
  size_t end = 0;    // one past the record's link word
  size_t payloadOffset() const { return start + 4; }
};

// A file of a package and where its two records lie.
struct PackedFile {
  std::string name;
  std::string content;
  Record info, data;
};

// A package read back: its bytes, the size of the program image in front of
// the chain start word, its records in package order and its files.
struct Package {
  std::string path;
  std::string bytes;
  size_t imageSize = 0;
  std::vector<Record> records;
  std::vector<PackedFile> files;
  size_t chainStart() const { return imageSize; }
  size_t trailerStart() const { return bytes.size() - 50; }
};

// Packs `manifest` behind the compact stub into dir and reads its layout
// back; false with `error` set when that cannot be done.
bool PackPackage(const e2e::TempDir& dir, const e2e::Manifest& manifest, Package& package, std::string& error);

// The small package of the mutation checks: a text file, a stored-block file
// and a Huffman-coded one, under the usual texts. Built once per process.
const Package& SmallPackage();

// The outcome of the installer's own check, run in this process.
int32_t VerifyBytes(const std::string& bytes);
int32_t VerifyFile(const std::string& path);

// Writes an executable file; false when that fails.
bool WriteProgram(const std::string& path, const std::string& bytes);

// Scripts: the corrupt-file box answered with OK, or with Cancel followed by
// the whole wizard into the destination; the wizard alone for a file the
// check passes.
std::string StopAtBoxScript();
std::string InstallScript(bool answerCorruptBox);

// Runs a program like e2e::RunProgram, but started with posix_spawn: a
// fork of a large multi-threaded test process (a sanitized one above all)
// costs more than the run. Killed with SIGALRM after timeoutSeconds.
e2e::Run Spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env = {},
               const std::string& cwd = "", int timeoutSeconds = 60);

// A program started by Start and not yet waited for; its output goes to
// files in `io`.
struct Child {
  pid_t pid = -1;
  int startError = 0;
  std::unique_ptr<e2e::TempDir> io;
};
Child Start(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env = {},
            const std::string& cwd = "");
// Waits for the child's end (killed with SIGALRM after timeoutSeconds).
e2e::Run Wait(Child& child, int timeoutSeconds = 60);
// Polls `condition` and stops the child with SIGSTOP the moment it holds,
// then asks again: true when it still holds with the child stopped (go on
// with SIGCONT). False when the child ended or timeoutSeconds passed first,
// or the condition no longer held once the child had stopped (it was let go
// on).
bool StopWhen(Child& child, const std::function<bool()>& condition, int timeoutSeconds = 30);

// Waits until the child stops itself (a pause point of the test variant) and
// takes the stop: true when it stopped, false when it ended first.
bool WaitStopped(Child& child);

// The environment of e2e::RunSetup for the sandbox, with `extra` added.
std::vector<std::pair<std::string, std::string>> SetupEnvironment(
    const e2e::Sandbox& box, const std::vector<std::pair<std::string, std::string>>& extra = {});

// e2e::RunSetup through Spawn; `wrapper` goes in front of the program (a
// measuring tool, say).
e2e::Run RunInstaller(const e2e::Sandbox& box, const std::string& program, const std::string& script,
                      const std::vector<std::pair<std::string, std::string>>& env = {}, int timeoutSeconds = 60,
                      const std::vector<std::string>& wrapper = {});

// What a run may do. `contentOk` judges the bytes of a file that the run
// reported as installed ("Copy of N bytes for ... done."); empty accepts any.
// `prepare` plants things in the sandbox before the run (RunChecked only):
// in the destination, whose entries it lists in `planted` (paths relative
// to the destination, '/' between parts) so that they may stay without
// being reported installed, and in the sandbox's directory "outside", which
// must come out of the run exactly as it went in.
struct Rules {
  std::vector<int> exitCodes;
  bool corruptBox = false;  // the corrupt-file box must (true) or must not be shown
  bool anyBox = false;      // or either, when the check itself may be disturbed
  std::function<bool(const std::string& name, const std::string& content)> contentOk;
  std::function<void(const e2e::Sandbox& box, std::vector<std::string>& planted)> prepare;
};

// Every entry below a directory, links not followed: its type, mode bits,
// and its bytes or link target.
struct Entry {
  char type = '?';  // 'f' file, 'd' directory, 'l' link, 'p' FIFO, '?' other
  unsigned mode = 0;
  std::string data;
  bool operator==(const Entry& other) const = default;
};
using Snapshot = std::map<std::string, Entry>;
Snapshot TakeSnapshot(const std::string& root);
// The differences, one line each ("changed: PATH", "added: ...", "removed: ...").
std::vector<std::string> CompareSnapshots(const Snapshot& before, const Snapshot& after);

// The directory of a sandbox that a run must leave exactly as it was.
std::string OutsideDirectory(const e2e::Sandbox& box);

// What a checked run did, and every rule it broke.
struct Outcome {
  e2e::Run run;
  std::vector<std::string> planted;  // as Rules::prepare listed them
  Snapshot outside;                  // the outside directory before the run
  std::vector<std::string> problems;
  std::vector<std::pair<std::string, std::string>> installed;  // name, content
  int failedFiles = 0;                                         // lines telling of an error ("Error...")
  std::string Describe() const;                                // problems, exit, stderr
};

// Runs `program` (a packed installer) in a fresh sandbox whose destination
// exists beforehand, with the script and extra environment, and checks:
// no signal or timeout, an allowed exit code, the corrupt-file box as
// expected, nothing written outside the destination and the desktop store,
// no temporary file left anywhere, every file in the destination reported as
// installed with the byte count it has, every file reported installed
// judged by contentOk, no desktop object naming a file that was not
// reported installed, the outside directory unchanged, and exit code 2
// exactly when the prompt says "completed with errors".
Outcome RunChecked(const std::string& program, const std::string& script, const Rules& rules,
                   const std::vector<std::pair<std::string, std::string>>& env = {}, int timeoutSeconds = 60);

// The installer started in the sandbox as RunInstaller starts it, and its
// end with the trace read back.
Child StartInstaller(const e2e::Sandbox& box, const std::string& program, const std::string& script,
                     const std::vector<std::pair<std::string, std::string>>& env = {});
e2e::Run WaitInstaller(const e2e::Sandbox& box, Child& child, int timeoutSeconds = 60);

// The same checks over a run that has already happened in `box`.
void CheckRun(const e2e::Sandbox& box, const Rules& rules, Outcome& outcome);

// Paths of temporary files (an extraction's "NAME.~vNN", the desktop
// store's "NAME.tmp-PID") anywhere below `root`, but for the `installed`
// ones, which a package may name so.
std::vector<std::string> TemporaryFiles(const std::string& root, const std::vector<std::string>& installed = {});

// Runs body(0) ... body(count - 1) on all cores.
void ParallelFor(size_t count, const std::function<void(size_t)>& body);

// Bytes that DEFLATE cannot shrink (tests/support/noise.h).
using vorntest::Noise;

}  // namespace rel
