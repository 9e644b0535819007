// Resource bounds: the installer's peak memory does not grow with the size of
// what it installs, whether the payload is a long run of zeros (a tiny
// package that decodes to a large file) or noise (a package as large as its
// file), and no run leaves a temporary file behind. The 1 GiB payload is
// measured by bench/memory_bench.sh.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/reliability/support.h"

namespace {

// A package of one file of `size` bytes: zeros from a sparse file, or noise.
std::string PackPayload(const e2e::TempDir& dir, const std::string& name, long long size, bool noise) {
  std::string src = dir / (name + "-src");
  e2e::MakeDirs(src);
  e2e::WriteFile(src + "/LICENCE.TXT", "Licence\n");
  std::string payload = src + "/PAYLOAD.BIN";
  if (noise) {
    e2e::WriteFile(payload, rel::Noise((size_t)size, 9));
  } else {
    e2e::Run t = e2e::RunProgram({"/usr/bin/truncate", "-s", std::to_string(size), payload});
    if (t.exitCode != 0) return "";
  }
  e2e::WriteFile(src + "/manifest.toml",
                 "title = \"Payload\"\nintro = \"Payload\"\nlicence = \"LICENCE.TXT\"\ndefault_dir = '\\APPS\\TEST'\n"
                 "[[file]]\nsource = \"PAYLOAD.BIN\"\nkind = \"U\"\n");
  std::string out = dir / name;
  e2e::Run r = e2e::RunProgram(
      {e2e::PackProgram(), "build", src + "/manifest.toml", "-o", out, "--stub", rel::CompactStub(), "--level", "1"});
  e2e::RunProgram({"/bin/rm", "-rf", src});
  return r.exitCode == 0 ? out : "";
}

// The peak resident set of one whole installation, in KiB, or -1.
long long PeakMemory(const std::string& program, long long expectedSize, std::vector<std::string>& problems) {
  e2e::Sandbox box;
  std::string destination = box.DriveC() + "/" + rel::kHostDestination;
  e2e::MakeDirs(destination);
  e2e::Run run = rel::RunInstaller(box, program, rel::InstallScript(false), {}, 300, {"/usr/bin/time", "-f", "peak-kib %M"});
  if (run.exitCode != 0) problems.push_back(program + ": exit " + std::to_string(run.exitCode) + " " + run.stderrText);
  struct stat info;
  std::string installed = destination + "/PAYLOAD.BIN";
  if (stat(installed.c_str(), &info) != 0 || info.st_size != expectedSize)
    problems.push_back(program + ": the payload was not installed whole");
  for (const std::string& temp : rel::TemporaryFiles(box.root.path)) problems.push_back("left behind: " + temp);
  size_t at = run.stderrText.rfind("peak-kib ");
  return at == std::string::npos ? -1 : atoll(run.stderrText.c_str() + at + 9);
}

TEST(ResourceBounds, PeakMemoryFlatAsThePayloadGrows) {
  if (!e2e::FileExists("/usr/bin/time") || !e2e::FileExists("/usr/bin/truncate"))
    GTEST_SKIP() << "needs /usr/bin/time and truncate";
  e2e::TempDir dir;
  struct Payload {
    const char* name;
    long long size;
    bool noise;
  } payloads[] = {{"zeros-1m", 1 << 20, false}, {"zeros-100m", 100 << 20, false}, {"noise-1m", 1 << 20, true},
                  {"noise-32m", 32 << 20, true}};
  std::vector<long long> peaks;
  std::vector<std::string> problems;
  for (const Payload& p : payloads) {
    std::string program = PackPayload(dir, p.name, p.size, p.noise);
    ASSERT_FALSE(program.empty()) << p.name;
    long long peak = PeakMemory(program, p.size, problems);
    ASSERT_GT(peak, 0) << p.name;
    peaks.push_back(peak);
    printf("peak memory with %s: %lld KiB\n", p.name, peak);
    e2e::RunProgram({"/bin/rm", "-f", program});
  }
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  // A hundredfold payload may cost at most 2 MiB more: page-cache and
  // allocator noise, never the payload.
  EXPECT_LE(peaks[1], peaks[0] + 2048) << "zeros: 1 MiB " << peaks[0] << " KiB, 100 MiB " << peaks[1] << " KiB";
  EXPECT_LE(peaks[3], peaks[2] + 2048) << "noise: 1 MiB " << peaks[2] << " KiB, 32 MiB " << peaks[3] << " KiB";
}

}  // namespace
