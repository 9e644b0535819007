// Damaged packages: every byte of a small package's chain and trailer
// changed, the package cut at and inside every record, bytes appended, two
// packages back to back. The check must see each damage (the corrupt-file
// box; OK stops with 1), and a user who goes on with Cancel must get a safe
// run: no crash or hang, nothing written outside the destination, no
// temporary file left, and no file presented as installed whose content is
// not the packed one, except where the change hit that file's own
// compressed data, which the format guards with nothing but the whole-file
// CRC the user chose to ignore. vorn-pack's list, verify and extract must
// survive every mutant too.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/records.h"
#include "startup/verify.h"
#include "tests/reliability/support.h"

namespace {

using rel::Outcome;
using rel::Package;
using rel::PackedFile;
using rel::Rules;

#if defined(__SANITIZE_ADDRESS__)
// The sanitized installer is slower: every third byte, every eleventh value.
// vorn-pack looks at every third mutant.
constexpr size_t kStride = 3;
constexpr int kValueStep = 11;
constexpr size_t kPackToolEvery = 3;
#else
constexpr size_t kStride = 1;
constexpr int kValueStep = 1;
constexpr size_t kPackToolEvery = 1;
#endif

constexpr size_t kNone = (size_t)-1;

std::string Lower(std::string s) {
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

// How the runs ended, summed over a whole test and printed with it.
struct Tally {
  std::atomic<int> mutants{0}, detected{0}, exact{0}, withErrors{0}, fewerFiles{0}, altered{0}, stopped{0};
  void Print(const char* what) const {
    printf("%s: %d mutants, %d detected by the check, %d stopped with OK; after Cancel: %d installed exactly, "
           "%d with files refused, %d with files left out, %d with a file's data altered inside its own stream\n",
           what, mutants.load(), detected.load(), stopped.load(), exact.load(), withErrors.load(),
           fewerFiles.load(), altered.load());
  }
};

// A file reported installed is right when its content is that of the packed
// file of its name. A change inside a file's description may rename it; a
// change inside its compressed data may alter it undetectably.
std::function<bool(const std::string&, const std::string&)> ContentRule(const std::vector<PackedFile>& files,
                                                                       size_t position, std::atomic<int>* altered) {
  return [files, position, altered](const std::string& name, const std::string& content) {
    for (const PackedFile& f : files) {
      bool sameName = Lower(name) == Lower(f.name);
      if (sameName && content == f.content) return true;
      bool inInfo = position >= f.info.start && position < f.info.end;
      if (inInfo && content == f.content) return true;
      bool inData = position >= f.data.payloadOffset() && position + 4 < f.data.end;
      if (sameName && inData) {
        if (altered) ++*altered;
        return true;
      }
    }
    return false;
  };
}

// A mutant is made only when it is run: a test process holding hundreds of
// them would make every fork slow.
struct Mutant {
  std::string label;
  std::function<std::string()> bytes;
  size_t position = kNone;  // the changed byte, if one was
  bool valid = false;       // the check should pass it
  bool stopRun = false;     // also run the box answered with OK
};

// vorn-pack's inspections of a mutant: any of its documented exit codes, no
// signal, and extract writes only into its directory, leaving no temporary.
void CheckPackTool(const std::string& file, const std::string& label, std::vector<std::string>& problems) {
  e2e::TempDir work;
  std::string copy = work / "mutant";
  e2e::WriteFile(copy, e2e::ReadFile(file));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"list", copy}, {"verify", copy}, {"extract", copy, work / "out"}}) {
    std::vector<std::string> argv = {e2e::PackProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    e2e::Run r = rel::Spawn(argv, {}, work.path, 60);
    if (r.exitCode < 0 || r.exitCode > 2)
      problems.push_back(label + ": vorn-pack " + args[0] + " ended with " + std::to_string(r.exitCode) + " " +
                         r.stderrText.substr(0, 300));
  }
  for (const auto& entry : std::filesystem::directory_iterator(work.path)) {
    std::string name = entry.path().filename();
    if (name != "mutant" && name != "out") problems.push_back(label + ": vorn-pack extract wrote " + name);
  }
  for (const std::string& temp : rel::TemporaryFiles(work.path))
    problems.push_back(label + ": vorn-pack left " + temp);
}

// Writes each mutant, predicts the check in this process, runs the installer
// (and vorn-pack) on it in parallel, and fails with every broken rule.
void RunMutants(const std::vector<Mutant>& mutants, const std::vector<PackedFile>& files, Tally& tally,
                bool packTool) {
  rel::VerifyBytes(mutants.front().bytes());  // the path layer is set up before the threads start
  std::mutex lock;
  std::vector<std::string> problems;
  rel::ParallelFor(mutants.size(), [&](size_t i) {
    const Mutant& m = mutants[i];
    std::vector<std::string> found;
    e2e::TempDir dir;
    std::string program = dir / "setup";
    if (!rel::WriteProgram(program, m.bytes())) found.push_back(m.label + ": cannot be written");
    int32_t verdict = rel::VerifyFile(program);
    int32_t expected = m.valid ? VERIFY_VALID : VERIFY_CORRUPT;
    if (verdict != expected)
      found.push_back(m.label + ": the check gave " + std::to_string(verdict) + ", not " + std::to_string(expected));
    if (!m.valid) ++tally.detected;
    ++tally.mutants;

    Rules rules;
    rules.exitCodes = {0, 2};
    rules.corruptBox = !m.valid;
    std::atomic<int> altered{0};
    rules.contentOk = ContentRule(files, m.position, &altered);
    Outcome o = rel::RunChecked(program, rel::InstallScript(!m.valid), rules);
    if (!o.problems.empty()) found.push_back(m.label + " (installing):\n" + o.Describe());
    if (altered > 0)
      ++tally.altered;
    else if (o.failedFiles > 0)
      ++tally.withErrors;
    else if (o.installed.size() < files.size())
      ++tally.fewerFiles;
    else
      ++tally.exact;

    if (m.stopRun && !m.valid) {
      Rules stop;
      stop.exitCodes = {1};
      stop.corruptBox = true;
      Outcome s = rel::RunChecked(program, rel::StopAtBoxScript(), stop);
      if (!s.problems.empty()) found.push_back(m.label + " (OK at the box):\n" + s.Describe());
      if (!s.run.ListItems().empty()) found.push_back(m.label + ": the wizard ran after OK at the box");
      ++tally.stopped;
    }
    if (packTool && i % kPackToolEvery == 0) CheckPackTool(program, m.label, found);
    std::lock_guard<std::mutex> guard(lock);
    problems.insert(problems.end(), found.begin(), found.end());
  });
  for (const std::string& p : problems) ADD_FAILURE() << p;
}

// The trailer bytes the check never compares: the blank ending the signature
// and the 19 bytes of free text.
bool UncheckedTrailerByte(size_t offset) { return offset == 24 || offset >= 31; }

TEST(PackageMutations, EverySingleByteOfChainAndTrailer) {
  const Package& p = rel::SmallPackage();
  ASSERT_FALSE(p.bytes.empty());
  static const uint8_t kMasks[] = {0xFF, 0x01, 0x80, 0x10, 0x04, 0x40, 0x02, 0x20};
  std::vector<Mutant> mutants;
  for (size_t at = p.chainStart(); at < p.bytes.size(); ++at) {
    bool trailer = at >= p.trailerStart();
    if (!trailer && (at - p.chainStart()) % kStride != 0) continue;
    Mutant m;
    m.position = at;
    uint8_t mask = kMasks[at % 8];
    m.bytes = [&p, at, mask] {
      std::string bytes = p.bytes;
      bytes[at] = (char)(bytes[at] ^ mask);
      return bytes;
    };
    m.valid = trailer && UncheckedTrailerByte(at - p.trailerStart());
    m.stopRun = at % 16 == 0;
    m.label = "byte " + std::to_string(at - p.chainStart()) + " of " +
              std::to_string(p.bytes.size() - p.chainStart()) + " behind the image xor " + std::to_string(mask);
    mutants.push_back(std::move(m));
  }
  Tally tally;
  RunMutants(mutants, p.files, tally, true);
  tally.Print("single-byte changes");

  // Every other value at a few positions of each kind: the check alone.
  std::vector<std::pair<size_t, int>> changes;
  for (size_t at : {p.chainStart(), p.files[0].data.payloadOffset(), p.trailerStart(), p.trailerStart() + 25,
                    p.trailerStart() + 30})
    for (int value = 0; value < 256; value += kValueStep)
      if ((uint8_t)p.bytes[at] != value) changes.emplace_back(at, value);
  std::vector<int32_t> verdicts(changes.size());
  rel::ParallelFor(changes.size(), [&](size_t i) {
    std::string bytes = p.bytes;
    bytes[changes[i].first] = (char)changes[i].second;
    verdicts[i] = rel::VerifyBytes(bytes);
  });
  for (size_t i = 0; i < changes.size(); ++i)
    EXPECT_EQ(verdicts[i], VERIFY_CORRUPT) << "offset " << changes[i].first << " value " << changes[i].second;
}

TEST(PackageMutations, TruncatedAppendedConcatenated) {
  const Package& p = rel::SmallPackage();
  ASSERT_FALSE(p.bytes.empty());
  std::vector<Mutant> mutants;
  auto add = [&](const std::string& label, std::function<std::string()> bytes) {
    Mutant m;
    m.label = label;
    m.bytes = std::move(bytes);
    m.stopRun = true;
    mutants.push_back(std::move(m));
  };
  // Cut at every record boundary and inside every record, and inside the trailer.
  std::vector<size_t> cuts = {p.chainStart() + 1, p.chainStart() + 4};
  for (const rel::Record& r : p.records)
    for (size_t at : {r.start, r.start + 1, r.start + 4, (r.start + r.end) / 2, r.end - 4, r.end - 1}) cuts.push_back(at);
  for (size_t offset : {0, 1, 24, 25, 27, 31, 49}) cuts.push_back(p.trailerStart() + offset);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (size_t at : cuts)
    add("cut to " + std::to_string(at - p.chainStart()) + " bytes behind the image", [&p, at] { return p.bytes.substr(0, at); });

  for (size_t n : {1, 4, 49, 50, 54, 4096})
    add("noise of " + std::to_string(n) + " appended", [&p, n] { return p.bytes + rel::Noise(n, (uint32_t)n); });
  add("zeros appended", [&p] { return p.bytes + std::string(100, '\0'); });
  add("the trailer again", [&p] { return p.bytes + p.bytes.substr(p.trailerStart()); });
  add("chain and trailer again", [&p] { return p.bytes + p.bytes.substr(p.chainStart()); });
  add("the package twice", [&p] { return p.bytes + p.bytes; });

  Tally tally;
  RunMutants(mutants, p.files, tally, true);
  tally.Print("cut, extended and doubled packages");
}

// Two different packages back to back: the check fails on the covered
// length, and Cancel installs the second one's files intact.
TEST(PackageMutations, TwoDifferentPackagesConcatenated) {
  const Package& first = rel::SmallPackage();
  ASSERT_FALSE(first.bytes.empty());
  e2e::TempDir dir;
  e2e::Manifest m;
  m.files = {{"OTHER.TXT", "another product\n", "T", "Other"}, {"MORE.BIN", rel::Noise(3000, 11), "U", ""}};
  Package second;
  std::string error;
  ASSERT_TRUE(rel::PackPackage(dir, m, second, error)) << error;
  Mutant mutant;
  mutant.label = "two packages";
  std::string both = first.bytes + second.bytes;
  mutant.bytes = [&both] { return both; };
  mutant.stopRun = true;
  std::vector<PackedFile> files = second.files;
  Tally tally;
  RunMutants({mutant}, files, tally, true);
  EXPECT_EQ(tally.exact.load(), 1) << "the second package's files, all of them, intact";
}

}  // namespace
