/*
 * Writes a package front to back into a temporary file: the stub image, the chain-end tag, the
 * title, intro, licence and default directory records, two records for each manifest file, then
 * the trailer. All output goes through Writer, which feeds the same bytes to the CRC and counts
 * them, so the trailer can be made from its state once the rest is out. The first error text stays
 * in the Writer and makes later writes fail. BuildPackage owns the temporary file and the CRC
 * checker, and renames the file into place only when everything before has succeeded.
 */
#include "pack/build.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "package/records.h"
#include "startup/verify.h"

namespace vornpack {
namespace {

const uint64_t kMaxPackage = 0xFFFFFFFFull;

// The output being written: a temporary file, the CRC over what went in, the
// count of bytes so far. Any failure is kept in `error` and stops later writes.
struct Writer {
  int fd = -1;
  std::string tempPath;
  PackageChecker* checker = nullptr;
  uint64_t written = 0;
  std::string error;

  // Every write but the trailer's keeps room for the trailer behind it.
  bool Put(const void* bytes, size_t count, bool isTrailer = false) {
    if (!error.empty()) return false;
    // With the 50-byte trailer and 4294967200 bytes written, 45 more bytes just fit (4294967295 in
    // all) and 46 are refused.
    if (written + count + (isTrailer ? 0 : TRAILER_SIZE) > kMaxPackage) {
      error = "the package does not fit 32-bit offsets (more than 4 GiB)";
      return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // The CRC takes the bytes before they reach the file, so a failed write leaves it ahead; the
    // error set then ends the build. The limit above keeps the cast of count lossless.
    UpdateCrc(checker, p, uint32_t(count));
    for (size_t done = 0; done < count;) {
      ssize_t n = write(fd, p + done, count - done);
      // A signal or a short write is no error: the loop resumes behind the bytes already taken.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = std::string("cannot write '") + tempPath + "': " + strerror(errno);
        return false;
      }
      done += size_t(n);
    }
    written += count;
    return true;
  }
  bool Put32(uint32_t value) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return Put(b, 4);
  }
  bool PutRecord(uint32_t tag, const void* payload, size_t length) {
    // Tested before the addition, so that the 32-bit link cannot wrap.
    if (length > kMaxPackage - RECORD_OVERHEAD) {
      error = "the package does not fit 32-bit offsets (a record over 4 GiB)";
      return false;
    }
    // The link goes behind the payload, which lets a reader start at the end of the package and
    // step back from record to record.
    uint32_t link = uint32_t(length + RECORD_OVERHEAD);
    return Put32(tag) && Put(payload, length) && Put32(link);
  }
};

bool ReadFile(const std::string& path, std::string& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  // For an empty file this sets the fail bit of `buffer`, not of `in`, so an empty source counts
  // as read and yields an empty string.
  if (in) buffer << in.rdbuf();
  if (!in || in.bad()) {
    error = "cannot read '" + path + "'";
    return false;
  }
  out = buffer.str();
  return true;
}

bool CopyStub(Writer& w, const std::string& stubPath) {
  std::ifstream in(stubPath, std::ios::binary);
  if (!in) {
    w.error = "cannot read the stub '" + stubPath + "'";
    return false;
  }
  std::vector<char> chunk(1 << 16);
  while (in) {
    in.read(chunk.data(), std::streamsize(chunk.size()));
    // The last read usually comes up short and sets the fail bit, yet gcount still holds its
    // bytes: a stub of 70000 bytes arrives as 65536 and then 4464.
    if (in.gcount() > 0 && !w.Put(chunk.data(), size_t(in.gcount()))) return false;
  }
  if (in.bad()) w.error = "cannot read the stub '" + stubPath + "'";
  return w.error.empty();
}

// Compresses one file's contents into a raw DEFLATE stream whose final block
// ends in its last byte.
bool Compress(libdeflate_compressor* compressor, const std::string& data, std::vector<uint8_t>& out) {
  // The bound is the worst case for this size, so the compressor has room enough; the second
  // resize cuts the buffer to the stream itself.
  out.resize(libdeflate_deflate_compress_bound(compressor, data.size()));
  size_t n = libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size());
  out.resize(n);
  return n > 0;
}

bool WriteFiles(Writer& w, const Manifest& manifest, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  if (compressor == nullptr) {
    w.error = "no compressor for level " + std::to_string(level);
    return false;
  }
  std::string data;
  std::vector<uint8_t> stream;
  for (const ManifestFile& file : manifest.files) {
    if (!ReadFile(file.source, data, w.error)) break;
    if (!Compress(compressor, data, stream)) {
      w.error = "cannot compress '" + file.source + "'";
      break;
    }
    std::string info(4, '\0');
    // The time stamp goes lowest byte first: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; i++) info[i] = char(file.timeStamp >> (8 * i));
    info += file.description;
    info += '\0';
    // The description must come directly before its data, because a reader pairs a data record
    // with the description still waiting for one.
    if (!w.PutRecord(TAG_FILE_INFO, info.data(), info.size())) break;
    if (!w.PutRecord(TAG_FILE_DATA, stream.data(), stream.size())) break;
  }
  // Errors leave the loop by break rather than return, so the compressor is freed on those paths
  // too.
  libdeflate_free_compressor(compressor);
  return w.error.empty();
}

bool WritePackage(Writer& w, const Manifest& manifest, const std::string& stubPath, int level) {
  if (!CopyStub(w, stubPath) || !w.Put32(TAG_CHAIN_END)) return false;
  if (!w.PutRecord(TAG_TITLE, manifest.titlePayload.data(), manifest.titlePayload.size()) ||
      !w.PutRecord(TAG_INTRO, manifest.introPayload.data(), manifest.introPayload.size()) ||
      !w.PutRecord(TAG_LICENCE, manifest.licencePayload.data(), manifest.licencePayload.size()) ||
      !w.PutRecord(TAG_DEFAULT_DIR, manifest.defaultDirPayload.data(), manifest.defaultDirPayload.size()))
    return false;
  if (!WriteFiles(w, manifest, level)) return false;
  // The trailer, the CRC taken over everything in front of it.
  uint8_t trailer[TRAILER_SIZE];
  // Put has kept the total within 32 bits, so the cast loses nothing.
  uint32_t covered = uint32_t(w.written);
  memcpy(trailer, TRAILER_SIGNATURE, TRAILER_SIGNATURE_SIZE);
  // The CRC is copied out before the trailer is written, since that last Put runs the trailer's
  // own bytes through the checker as well.
  trailer[TRAILER_CRC_OFFSET] = uint8_t(w.checker->crc);
  trailer[TRAILER_CRC_OFFSET + 1] = uint8_t(w.checker->crc >> 8);
  for (int i = 0; i < 4; i++) trailer[TRAILER_LENGTH_OFFSET + i] = uint8_t(covered >> (8 * i));
  memcpy(trailer + TRAILER_FREE_OFFSET, PACK_FREE_TEXT, TRAILER_FREE_SIZE);
  return w.Put(trailer, sizeof trailer, true);
}

}  // namespace

bool BuildPackage(const Manifest& manifest, const std::string& stubPath, const std::string& outputPath,
                  int level, std::string& error) {
  struct stat info {};
  if (stat(stubPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "the stub '" + stubPath + "' does not exist or is not a file (give one with --stub)";
    return false;
  }
  // Refuses a hopeless stub before a temporary file exists; the 4 is the chain-end tag.
  if (uint64_t(info.st_size) + 4 + TRAILER_SIZE > kMaxPackage) {
    error = "the package does not fit 32-bit offsets: the stub '" + stubPath + "' alone is too large";
    return false;
  }
  std::filesystem::path out(outputPath);
  std::filesystem::path dir = out.parent_path().empty() ? "." : out.parent_path();
  // For "out/setup.exe" the pattern is "out/.setup.exe.XXXXXX". Staying in the output's directory
  // keeps both names on one file system, which rename needs.
  std::string pattern = (dir / ("." + out.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  Writer w;
  w.fd = mkstemp(name.data());
  if (w.fd < 0) {
    error = "cannot create a file in '" + dir.string() + "': " + strerror(errno);
    return false;
  }
  w.tempPath = name.data();
  w.checker = CreatePackageChecker();
  if (w.checker == nullptr)
    w.error = "out of memory";
  else
    BuildCrcTable(w.checker);
  bool ok = w.error.empty() && WritePackage(w, manifest, stubPath, level);
  // mkstemp creates the file readable and writable by its owner only, so the execute and read
  // permissions have to be added.
  if (ok && fchmod(w.fd, 0755) != 0) ok = false, w.error = std::string("chmod: ") + strerror(errno);
  // close comes first in the condition so that it runs after a failure too; its error is reported
  // only when nothing failed earlier.
  if (close(w.fd) != 0 && ok) ok = false, w.error = std::string("close: ") + strerror(errno);
  if (ok && rename(w.tempPath.c_str(), outputPath.c_str()) != 0)
    ok = false, w.error = "cannot rename into '" + outputPath + "': " + strerror(errno);
  ReleasePackageChecker(w.checker);
  if (!ok) {
    unlink(w.tempPath.c_str());
    error = w.error;
  }
  return ok;
}

}  // namespace vornpack
