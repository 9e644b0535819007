// Screenshots: surfaces to PNG files, 8-bit RGB without interlacing, with a
// chunk writer of our own over libdeflate (linked statically) for the zlib
// stream and the CRCs. A surface's row 0 is its bottom and a PNG's first row
// is its top, so rows are flipped. Each row gets the filter whose output
// bytes, taken as signed, add up to the least (the usual heuristic). Reading
// PNG files (pngread.cpp) is apart, so that the installer program, which
// only writes them, links no PNG reader.
//
// The file is written under a temporary name (NAME.tmp-PID, created anew,
// never through a symbolic link) and renamed over NAME when complete.
#include <fcntl.h>
#include <unistd.h>

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gpi/gfx.h"

namespace vorn::gfx {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back((uint8_t)(v >> 24));
  out.push_back((uint8_t)(v >> 16));
  out.push_back((uint8_t)(v >> 8));
  out.push_back((uint8_t)v);
}

// Appends a chunk: length, type, data, CRC-32 over type and data.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t length) {
  Put32(out, (uint32_t)length);
  size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + length);
  Put32(out, (uint32_t)libdeflate_crc32(0, out.data() + typeAt, length + 4));
}

int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Filters one row of `n` bytes (`prior` is the row above, zeros for the
// first) into out[0] (the filter type) and out[1..n].
void FilterRow(const uint8_t* row, const uint8_t* prior, size_t n, uint8_t* out) {
  const size_t bpp = 3;
  static thread_local std::vector<uint8_t> trial;
  trial.resize(n);
  unsigned long best = ~0UL;
  for (int type = 0; type <= 4; type++) {
    unsigned long sum = 0;
    for (size_t i = 0; i < n; i++) {
      int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
      int predicted = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : Paeth(a, b, c);
      uint8_t v = (uint8_t)(row[i] - predicted);
      trial[i] = v;
      sum += v < 128 ? v : 256 - v;
    }
    if (sum < best) {
      best = sum;
      out[0] = (uint8_t)type;
      std::copy(trial.begin(), trial.end(), out + 1);
    }
  }
}

// The whole file in memory; false when the image is too large to compress.
bool EncodePng(const Surface& s, std::vector<uint8_t>& file) {
  size_t rowBytes = (size_t)s.cx * 3;
  std::vector<uint8_t> raw((rowBytes + 1) * s.cy), row(rowBytes), prior(rowBytes, 0);
  for (int line = 0; line < s.cy; line++) {
    const uint32_t* src = s.Row(s.cy - 1 - line);
    for (int x = 0; x < s.cx; x++) {
      row[(size_t)x * 3] = (uint8_t)(src[x] >> 16);
      row[(size_t)x * 3 + 1] = (uint8_t)(src[x] >> 8);
      row[(size_t)x * 3 + 2] = (uint8_t)src[x];
    }
    FilterRow(row.data(), prior.data(), rowBytes, raw.data() + (size_t)line * (rowBytes + 1));
    row.swap(prior);
  }
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  if (!compressor) return false;
  std::vector<uint8_t> z(libdeflate_zlib_compress_bound(compressor, raw.size()));
  size_t zLength = libdeflate_zlib_compress(compressor, raw.data(), raw.size(), z.data(), z.size());
  libdeflate_free_compressor(compressor);
  if (zLength == 0) return false;
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  file.assign(kSignature, kSignature + 8);
  std::vector<uint8_t> header;
  Put32(header, (uint32_t)s.cx);
  Put32(header, (uint32_t)s.cy);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
  PutChunk(file, "IHDR", header.data(), header.size());
  PutChunk(file, "IDAT", z.data(), zLength);
  PutChunk(file, "IEND", nullptr, 0);
  return true;
}

}  // namespace

bool WritePng(const Surface& s, const std::string& hostPath) {
  if (s.cx <= 0 || s.cy <= 0 || s.cx > 65535 || s.cy > 65535 || s.px.size() < (size_t)s.cx * s.cy) return false;
  std::vector<uint8_t> file;
  if (!EncodePng(s, file)) return false;
  std::string temporary = hostPath + ".tmp-" + std::to_string((long)getpid());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < file.size()) {
    ssize_t n = write(fd, file.data() + done, file.size() - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  bool ok = done == file.size();
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), hostPath.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

}  // namespace vorn::gfx
