// Packing on several threads: the package is the one-thread build's byte for
// byte, whatever the number of jobs, the level or the mix of file sizes; a
// failing source is reported as the one-thread build reports it. A file
// larger than the 16 MiB piece size is compressed in pieces joined into one
// stream; one no larger is one stream over the whole file, as before.
#include <libdeflate.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <thread>

#include "support.h"

namespace {

class PackParallel : public packtest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Write("stub", "#!/bin/sh\necho stub program image\n");
    Write("LIC.TXT", "Licence\n");
  }
  // Writes a manifest naming `sources` in order.
  void Manifest(const std::string& name, const std::vector<std::string>& sources) {
    std::string text = "title = \"T\"\nintro = \"I\"\nlicence = \"LIC.TXT\"\ndefault_dir = '\\A'\n";
    for (size_t i = 0; i < sources.size(); i++)
      text += "[[file]]\nsource = \"" + sources[i] + "\"\nname = \"F" + std::to_string(i) + ".BIN\"\nmtime = " +
              std::to_string(1000000000 + i) + "\n";
    Write(name, text);
  }
  // Text-like bytes (words from a small vocabulary), random bytes, or runs.
  std::string Content(char kind, size_t size, unsigned variant) {
    std::mt19937 random(variant);
    std::string out;
    out.reserve(size);
    static const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "install ", "wizard ", "file\n"};
    while (out.size() < size) {
      if (kind == 't') out += words[random() % 7];
      if (kind == 'r') out += char(random());
      if (kind == 'z') out += std::string(1 + random() % 5000, char('a' + random() % 3));
    }
    out.resize(size);
    return out;
  }
};

// Each manifest is built with one job and with several (as an option and
// through VORN_JOBS, more jobs than files too); every package must be the
// one-job package.
TEST_F(PackParallel, SamePackageForAnyNumberOfJobs) {
  std::vector<std::string> many;
  for (int i = 0; i < 40; i++) {
    std::string name = "m" + std::to_string(i);
    Write(name, Content("trz"[i % 3], size_t(i * 997 % 70000), unsigned(i)));
    many.push_back(name);
  }
  Write("empty", "");
  Write("one", "x");
  Write("large.t", Content('t', 3 << 19, 7));
  Write("large.r", Content('r', 1 << 20, 8));
  Manifest("many.toml", many);
  Manifest("mixed.toml", {"one", "large.t", "empty", "m3", "large.r", "m4", "empty"});
  Manifest("single.toml", {"large.t"});
  // Sources of two and three 16 MiB pieces among small files: the pieces of
  // one file on several jobs, pieces of two files in flight at once.
  for (int i = 0; i < 3; i++) Write("huge" + std::to_string(i), Content('z', size_t(40 + i) << 20, unsigned(50 + i)));
  Manifest("huge.toml", {"huge0", "m1", "huge1", "huge2", "m2"});
  struct Case {
    const char* manifest;
    const char* options;  // besides the job count
  } cases[] = {
      {"many.toml", ""},           {"many.toml", "--level 12"}, {"many.toml", "--level 0"},
      {"mixed.toml", "--level 12"}, {"mixed.toml", "--level 1"}, {"single.toml", ""},
      {"huge.toml", "--level 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.manifest) + " " + c.options);
    int code = 0;
    std::string base = std::string("build ") + c.manifest + " --stub stub " + c.options;
    std::string out = Pack(base + " -o pkg1 --jobs 1", &code);
    ASSERT_EQ(code, 0) << out;
    std::string single = Read(Path("pkg1"));
    ASSERT_GT(single.size(), 100u);
    for (const auto& [jobs, env] : std::vector<std::pair<std::string, std::string>>{
             {" --jobs 2", ""}, {" --jobs 7", ""}, {" -j 64", ""}, {"", "VORN_JOBS=3"}, {"", ""}}) {
      SCOPED_TRACE(jobs + env);
      out = Pack(base + " -o pkgN" + jobs, &code, env);
      ASSERT_EQ(code, 0) << out;
      EXPECT_TRUE(Read(Path("pkgN")) == single) << "the package differs from the one-job build";
    }
  }
}

// The piece size of vorn-pack build.
const size_t kPiece = 16u << 20;

// libdeflate's stream over the whole of `data`, as the build makes it for a
// file no larger than a piece.
std::string WholeStream(const std::string& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// Files just below, at and above the piece size, over several pieces, and
// random data (stored blocks) over several pieces, among small ones: with
// one job and with seven the package is the same; every file's stream is
// one raw DEFLATE stream that zlib and the installer's decoder (vorn-pack
// extract) decode to the source; a file up to the piece size is
// libdeflate's stream over the whole file, byte for byte, and a larger one
// costs next to nothing against it.
TEST_F(PackParallel, LargeFilesInPiecesDecodeAsOneStream) {
  struct Source {
    std::string name, content;
  };
  std::vector<Source> all = {
      {"below", Content('t', kPiece - 1, 60)},
      {"one", "x"},
      {"at", Content('t', kPiece, 61)},
      {"above", Content('t', kPiece + 1, 62)},
      {"empty", ""},
      {"several", Content('z', 3 * kPiece + 12345, 63)},
      {"noise", Content('r', 2 * kPiece + 7, 64)},
      {"runs", Content('z', kPiece + 1, 65)},
  };
  for (const Source& s : all) Write(s.name, s.content);
  struct Case {
    std::vector<std::string> names;
    int level;
  } cases[] = {
      {{"below", "one", "at", "above", "empty", "several", "noise"}, 1},
      {{"below", "one", "at", "above", "empty", "several", "noise"}, 0},
      // The hardest level is slow on the word-like text: runs stand in.
      {{"runs", "noise"}, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    Manifest("m.toml", c.names);
    std::vector<const Source*> packed;
    for (const std::string& name : c.names)
      for (const Source& s : all)
        if (s.name == name) packed.push_back(&s);
    std::string base = "build m.toml --stub stub --level " + std::to_string(c.level);
    int code = 0;
    std::string out = Pack(base + " -o pkg1 --jobs 1", &code);
    ASSERT_EQ(code, 0) << out;
    out = Pack(base + " -o pkg7 --jobs 7", &code);
    ASSERT_EQ(code, 0) << out;
    std::string package = Read(Path("pkg1"));
    EXPECT_TRUE(Read(Path("pkg7")) == package) << "the package differs with 7 jobs";
    std::vector<std::string> streams = packtest::FileStreams(package);
    ASSERT_EQ(streams.size(), packed.size());
    for (size_t i = 0; i < packed.size(); i++) {
      const Source& s = *packed[i];
      SCOPED_TRACE(s.name);
      std::string decoded;
      EXPECT_TRUE(packtest::ZlibInflateAll(streams[i], decoded));
      EXPECT_TRUE(decoded == s.content) << "zlib decodes " << decoded.size() << " bytes of " << s.content.size();
      std::string whole = WholeStream(s.content, c.level);
      if (s.content.size() <= kPiece) {
        EXPECT_TRUE(streams[i] == whole) << "not the one stream over the whole file";
      } else {
        EXPECT_LE(streams[i].size(), whole.size() + whole.size() / 500 + 64);
      }
    }
    std::string dir = "x" + std::to_string(c.level);
    out = Pack("extract pkg1 " + dir, &code);
    EXPECT_EQ(code, 0) << out;
    for (size_t i = 0; i < packed.size(); i++)
      EXPECT_TRUE(Read(Path(dir + "/F" + std::to_string(i) + ".BIN")) == packed[i]->content) << packed[i]->name;
  }
}

// A source read in pieces that grows or shrinks while the build runs: the
// build fails naming it, exits with the manifest's code and leaves the old
// output and no temporary. Changed once its size is in the sizes record
// (written right behind the stub), it is refused when it is opened, or, if
// a job opened it first, when a piece comes up short or when its end is
// checked; changed once its first piece is written (one job, the next
// piece still being compressed), a piece comes up short or the end check
// finds more.
TEST_F(PackParallel, PiecedSourceThatChangesStopsTheBuild) {
  const std::string sizeChanged = "'big' changed its size while the package was built",
                    longer = "cannot read 'big': it became longer while it was read",
                    shorter = "cannot read 'big': it became shorter while it was read";
  struct Case {
    const char* what;
    bool grow, afterFirstPiece;
    const char* jobs;
    std::vector<std::string> messages;  // one of them
  } cases[] = {
      {"grows after the sizes", true, false, "--jobs 3", {sizeChanged, longer}},
      {"shrinks after the sizes", false, false, "--jobs 3", {sizeChanged, shorter}},
      {"grows after the first piece", true, true, "--jobs 1", {longer}},
      {"shrinks after the first piece", false, true, "--jobs 1", {shorter}},
  };
  uintmax_t stub = std::filesystem::file_size(Path("stub")) + 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Random data at level 12: each piece takes long enough to change the
    // file behind it.
    Write("big", Content('r', 3 * kPiece + 5, 70));
    Manifest("big.toml", {"big"});
    Write("out", "old package");
    int code = 0;
    std::string out;
    std::thread build([&] { out = Pack(std::string("build big.toml -o out --stub stub --level 12 ") + c.jobs, &code); });
    // The temporary holds more than the stub and the chain start word once
    // the sizes record is being written, and a piece's worth once the first
    // piece is.
    uintmax_t mark = c.afterFirstPiece ? kPiece : stub;
    bool reached = false;
    for (int i = 0; i < 40000 && !reached; i++) {
      std::error_code ignored;
      for (const auto& e : std::filesystem::directory_iterator(dir_))
        if (e.path().filename().string().rfind(".out.", 0) == 0 && e.file_size(ignored) > mark) reached = true;
      if (!reached) usleep(250);
    }
    if (c.grow) {
      std::ofstream(Path("big"), std::ios::binary | std::ios::app) << "more";
    } else {
      EXPECT_EQ(truncate(Path("big").c_str(), off_t(kPiece)), 0);
    }
    build.join();
    ASSERT_TRUE(reached) << "the build's temporary never got that far";
    EXPECT_EQ(code, 1) << out;
    bool named = false;
    for (const std::string& m : c.messages) named |= out == "vorn-pack: out: " + m + "\n";
    EXPECT_TRUE(named) << out;
    EXPECT_EQ(Read(Path("out")), "old package");
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      EXPECT_NE(e.path().filename().string().rfind(".out.", 0), 0u) << e.path();
  }
}

// A manifest with failing sources among good ones: with any number of jobs
// the build names the first failing source in the manifest's order, exits
// with the manifest's code and leaves the old output and no temporary. A
// bad job count is refused before anything is read.
TEST_F(PackParallel, FirstFailureInOrderForAnyNumberOfJobs) {
  std::vector<std::string> sources;
  for (int i = 0; i < 12; i++) sources.push_back(Write("s" + std::to_string(i), Content('t', 50000, unsigned(i))));
  sources = {"s0", "s1", "s2", "missing1", "s3", "/proc/self/mem", "s4", "missing2", "s5", "s6"};
  Manifest("failing.toml", sources);
  Write("out", "old package");
  // The missing sources are refused by the manifest's check; the unreadable one
  // only when it is read.
  Manifest("unreadable.toml", {"s0", "s1", "s2", "s3", "/proc/self/mem", "s4", "s5", "/proc/self/status", "s6"});
  for (const char* jobs : {"--jobs 1", "--jobs 4", "--jobs 16"}) {
    SCOPED_TRACE(jobs);
    int code = 0;
    std::string out = Pack(std::string("build unreadable.toml -o out --stub stub ") + jobs, &code);
    EXPECT_EQ(code, 1) << out;
    EXPECT_EQ(out, "vorn-pack: out: cannot read '/proc/self/mem': Input/output error\n");
    EXPECT_EQ(Read(Path("out")), "old package");
    out = Pack(std::string("build failing.toml -o out --stub stub ") + jobs, &code);
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("missing1"), std::string::npos) << out;
    EXPECT_EQ(Read(Path("out")), "old package");
  }
  struct Bad {
    std::string args, env, message;
  } bad[] = {
      {"--jobs 0", "", "--jobs: Value 0 not in range"},
      {"--jobs 1025", "", "--jobs: Value 1025 not in range"},
      {"", "VORN_JOBS=0", "vorn-pack: VORN_JOBS: '0' is not a number of jobs from 1 to 1024"},
      {"", "VORN_JOBS=four", "vorn-pack: VORN_JOBS: 'four' is not a number of jobs from 1 to 1024"},
      {"", "VORN_JOBS=-2", "vorn-pack: VORN_JOBS: '-2' is not a number of jobs from 1 to 1024"},
      {"", "VORN_JOBS=4x", "vorn-pack: VORN_JOBS: '4x' is not a number of jobs from 1 to 1024"},
  };
  Manifest("good.toml", {"s0", "s1"});
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.args + b.env);
    int code = 0;
    std::string out = Pack("build good.toml -o out --stub stub " + b.args, &code, b.env);
    EXPECT_EQ(code, 2) << out;
    EXPECT_NE(out.find(b.message), std::string::npos) << out;
    EXPECT_EQ(Read(Path("out")), "old package");
  }
  std::string listing;
  FILE* p = popen(("ls -A " + packtest::Quote(dir_)).c_str(), "r");
  char line[512];
  while (fgets(line, sizeof line, p)) listing += line;
  pclose(p);
  EXPECT_EQ(listing.find(".out."), std::string::npos) << listing;
}

}  // namespace
