// Helpers of the packing tool's tests: a temporary directory, files, running
// vorn-pack as a subprocess.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "package/records.h"
#include "tests/support/tempdir.h"

namespace packtest {

using Bytes = std::vector<uint8_t>;

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The payloads of a package's file data records in package order, found by
// walking the links from the trailer back to the chain start word.
inline std::vector<std::string> FileStreams(const std::string& package) {
  auto le32 = [&](size_t at) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(package.data()) + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  std::vector<std::string> streams;
  for (size_t link = package.size() - TRAILER_SIZE - 4; le32(link) != TAG_CHAIN_END;) {
    size_t start = link + 4 - le32(link);
    if (le32(start) == TAG_FILE_DATA)
      streams.insert(streams.begin(), package.substr(start + 4, le32(link) - RECORD_OVERHEAD));
    link = start - 4;
  }
  return streams;
}

// zlib's reading of a raw DEFLATE stream: true when it ends exactly at the
// end of `stream`, with `out` its decoded bytes.
inline bool ZlibInflateAll(const std::string& stream, std::string& out) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = uInt(stream.size());
  out.clear();
  int rc = Z_OK;
  std::vector<char> buffer(1 << 16);
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = uInt(buffer.size());
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer.data(), buffer.size() - z.avail_out);
  }
  bool ok = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return ok;
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
  }
  void TearDown() override {}

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& content) {
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  }
  std::string Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs vorn-pack with `args` (already quoted) and the environment prefix
  // `env`; returns its standard output and error together.
  std::string Pack(const std::string& args, int* exitCode, const std::string& env = "") {
    std::string command = "cd " + Quote(dir_) + " && HOME=" + Quote(dir_) + " VORN_DRIVE_C=" + Quote(dir_) +
                          " " + env + " " + Quote(VORN_PACK_EXE) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int status = pclose(pipe);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
  }
  vorntest::TempDir temp_{"pack-test"};
  std::string dir_;
};

}  // namespace packtest
