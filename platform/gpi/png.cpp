// Screenshots: surfaces to PNG files, 8-bit RGB without interlacing (and
// icon images to PNG bytes, 8-bit RGBA, for the desktop export), with a
// chunk writer of our own over libdeflate (linked statically) for the zlib
// stream and the CRCs. A surface's row 0 is its bottom and a PNG's first row
// is its top, so rows are flipped. Each row gets the filter whose output
// bytes, taken as signed, add up to the least (the usual heuristic). Reading
// PNG files (pngread.cpp) is apart, so that the installer program, which
// only writes them, links no PNG reader.
//
// The file is written under a temporary name (NAME.tmp-PID, created anew,
// never through a symbolic link) and renamed over NAME when complete; it
// replaces only a regular file that is none of the program's own inputs (a
// device, FIFO, directory or link at NAME is refused, before the write and
// again before the rename).
#include <fcntl.h>
#include <unistd.h>

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/hostfile.h"
#include "platform/gpi/gfx.h"

namespace vorn::gpi {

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

// Filters one row of `n` bytes of pixels of `bpp` bytes (`prior` is the row
// above, zeros for the first) into out[0] (the filter type) and out[1..n];
// `trial` is the caller's scratch row of n bytes.
void FilterRow(const uint8_t* row, const uint8_t* prior, size_t n, size_t bpp, std::vector<uint8_t>& trial,
               uint8_t* out) {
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

// The whole file in memory for `cy` rows of `cx` pixels of `bpp` bytes (3:
// RGB, 4: RGBA), each row filled by `rowAt(line, bytes)`, top row first;
// false when the image is too large to compress.
bool EncodeRows(int cx, int cy, size_t bpp, const std::function<void(int, uint8_t*)>& rowAt,
                std::vector<uint8_t>& file) {
  size_t rowBytes = (size_t)cx * bpp;
  std::vector<uint8_t> raw((rowBytes + 1) * cy), row(rowBytes), prior(rowBytes, 0),
      trial(rowBytes);
  for (int line = 0; line < cy; line++) {
    rowAt(line, row.data());
    FilterRow(row.data(), prior.data(), rowBytes, bpp, trial, raw.data() + (size_t)line * (rowBytes + 1));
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
  Put32(header, (uint32_t)cx);
  Put32(header, (uint32_t)cy);
  // 8 bits, RGB or RGBA, deflate, adaptive filters, no interlace
  header.insert(header.end(), {8, (uint8_t)(bpp == 4 ? 6 : 2), 0, 0, 0});
  PutChunk(file, "IHDR", header.data(), header.size());
  PutChunk(file, "IDAT", z.data(), zLength);
  PutChunk(file, "IEND", nullptr, 0);
  return true;
}

bool EncodePng(const Surface& s, std::vector<uint8_t>& file) {
  return EncodeRows(s.cx, s.cy, 3, [&](int line, uint8_t* row) {
    const uint32_t* src = s.Row(s.cy - 1 - line);
    for (int x = 0; x < s.cx; x++) {
      row[(size_t)x * 3] = (uint8_t)(src[x] >> 16);
      row[(size_t)x * 3 + 1] = (uint8_t)(src[x] >> 8);
      row[(size_t)x * 3 + 2] = (uint8_t)src[x];
    }
  }, file);
}

// WritePng's work; false with `why` set.
bool WritePngFile(const Surface& s, const std::string& hostPath, std::string& why) {
  if (s.cx <= 0 || s.cy <= 0 || s.cx > 65535 || s.cy > 65535 || s.px.size() < (size_t)s.cx * s.cy)
    return why = "the screen has no size a PNG can hold", false;
  // Only a regular file or nothing may be at the name, now and at the rename.
  if (!(why = host::CheckReplaceable(hostPath)).empty()) return false;
  std::vector<uint8_t> file;
  if (!EncodePng(s, file)) return why = "the image cannot be compressed", false;
  std::string temporary = hostPath + ".tmp-" + std::to_string((long)getpid());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return why = std::strerror(errno), false;
  size_t done = 0;
  int error = 0;
  while (done < file.size()) {
    ssize_t n = write(fd, file.data() + done, file.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += (size_t)n;
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && !(why = host::CheckReplaceable(hostPath)).empty()) error = -1;
  if (error == 0 && rename(temporary.c_str(), hostPath.c_str()) != 0) error = errno;
  if (error == 0) return true;
  if (error > 0) why = std::strerror(error);
  unlink(temporary.c_str());
  return false;
}

}  // namespace

bool WritePng(const Surface& s, const std::string& hostPath, std::string* why) {
  std::string reason;
  bool ok = WritePngFile(s, hostPath, reason);
  if (!ok && why) *why = reason;
  return ok;
}

bool EncodePng(const Image& img, std::string& out) {
  out.clear();
  if (img.cx <= 0 || img.cy <= 0 || img.cx > 65535 || img.cy > 65535 || img.rgba.size() < (size_t)img.cx * img.cy)
    return false;
  std::vector<uint8_t> file;
  bool ok = EncodeRows(img.cx, img.cy, 4, [&](int line, uint8_t* row) {
    const uint32_t* src = img.rgba.data() + (size_t)line * img.cx;
    for (int x = 0; x < img.cx; x++) {
      row[(size_t)x * 4] = (uint8_t)(src[x] >> 16);
      row[(size_t)x * 4 + 1] = (uint8_t)(src[x] >> 8);
      row[(size_t)x * 4 + 2] = (uint8_t)src[x];
      row[(size_t)x * 4 + 3] = (uint8_t)(src[x] >> 24);
    }
  }, file);
  if (ok) out.assign(file.begin(), file.end());
  return ok;
}

}  // namespace vorn::gpi
