#include "pack/build.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "pack/join.h"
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
  BuildFailure failure = BuildFailure::Other;  // what `error` is about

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

// Opens `path` for reading without waiting on a FIFO or device and without
// making a terminal the controlling one; -1 with errno set when it fails.
int OpenInput(const std::string& path) { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }

// What kind of thing a stat describes, for messages.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return S_ISREG(mode) ? "a regular file" : "not a regular file";
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the file behind `fd` still is what `before` said: the same kind,
// size and modification time.
bool Unchanged(int fd, const struct stat& before) {
  struct stat after {};
  return fstat(fd, &after) == 0 && (after.st_mode & S_IFMT) == (before.st_mode & S_IFMT) &&
         after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
         after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

// Reads up to `count` bytes at `into`; the count read (0 at the end), or -1
// with errno set.
ssize_t ReadSome(int fd, void* into, size_t count) {
  for (;;) {
    ssize_t n = read(fd, into, count);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Reads exactly `count` bytes into `into`; false with `why` set when the
// read fails or the file ends first (it became shorter than fstat said).
bool ReadInto(int fd, char* into, size_t count, std::string& why) {
  for (size_t done = 0; done < count;) {
    ssize_t n = ReadSome(fd, into + done, std::min<size_t>(count - done, 1u << 20));
    if (n < 0) return why = strerror(errno), false;
    if (n == 0) return why = "it became shorter while it was read", false;
    done += size_t(n);
  }
  return true;
}

// After the size fstat gave was read: true when nothing follows and the
// file did not change meanwhile, else false with `why` set.
bool EndsAsItWas(int fd, const struct stat& before, std::string& why) {
  char probe;
  ssize_t n = ReadSome(fd, &probe, 1);
  if (n < 0) return why = strerror(errno), false;
  if (n > 0) return why = "it became longer while it was read", false;
  if (!Unchanged(fd, before)) return why = "it changed while it was read", false;
  return true;
}

// Opens an input and checks that it is a regular file; -1 with `why` set
// otherwise.
int OpenRegular(const std::string& path, struct stat& info, std::string& why) {
  int fd = OpenInput(path);
  if (fd < 0 || fstat(fd, &info) != 0) {
    why = strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    why = std::string("it is ") + KindOf(info.st_mode) + ", not a regular file";
  } else {
    return fd;
  }
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace

bool ReadSourceFile(const std::string& path, uint64_t maxBytes, std::string& out, std::string& error) {
  out.clear();
  std::string why;
  struct stat info {};
  int fd = OpenRegular(path, info, why);
  if (fd >= 0) {
    if (uint64_t(info.st_size) > maxBytes) {
      why = "it is larger than the " + std::to_string(maxBytes) + " bytes a package can hold";
    } else {
      // One copy of the file: read(2) straight into the string, sized once.
      out.resize(size_t(info.st_size));
      if (ReadInto(fd, out.data(), out.size(), why)) EndsAsItWas(fd, info, why);
    }
    close(fd);
  }
  if (why.empty()) return true;
  std::string().swap(out);
  error = "cannot read '" + path + "': " + why;
  return false;
}

namespace {

// Copies the stub into the package block by block, from one descriptor.
bool CopyStub(Writer& w, const std::string& stubPath) {
  std::string why;
  struct stat info {};
  int fd = OpenRegular(stubPath, info, why);
  if (fd >= 0) {
    std::vector<char> chunk(1 << 16);
    for (uint64_t left = uint64_t(info.st_size); left > 0 && why.empty() && w.error.empty();) {
      size_t n = size_t(std::min<uint64_t>(left, chunk.size()));
      if (ReadInto(fd, chunk.data(), n, why)) w.Put(chunk.data(), n);
      left -= n;
    }
    if (why.empty() && w.error.empty()) EndsAsItWas(fd, info, why);
    close(fd);
  }
  if (!why.empty()) w.error = "cannot read the stub '" + stubPath + "': " + why;
  return w.error.empty();
}

// A compressed stream. Its block is allocated at the compressor's bound and
// left uninitialised: only the pages the stream fills are ever touched, so a
// file that compresses well costs its stream, not its size, in memory.
struct Stream {
  std::unique_ptr<uint8_t[]> bytes;
  size_t capacity = 0, size = 0;
};

// A file larger than this is compressed in pieces of this size (the last
// one shorter), each piece by one call of the compressor into a stream of
// its own; every piece's stream but the last is made to continue into the
// next one (ContinueStream), so the file's data record is still one stream.
// A piece starts with no history: the pieces cost a few hundred bytes each
// against one stream over the whole file. A file no larger than this is one
// call over the whole file, as it always was. The memory a file takes is so
// bounded by the piece size, and the pieces of one file are compressed on as
// many threads as there are.
const uint64_t kPieceSize = 16u << 20;

// What a compressing thread takes at a time: a file whole, or one piece of
// a file larger than kPieceSize. The units of every file follow each other
// in order, and the files are in the manifest's order.
struct Unit {
  size_t file = 0;
  uint64_t offset = 0, size = 0;  // the bytes of the source it covers
  bool first = true, last = true;
  bool pieced = false;  // a piece of a larger file, read from a PiecedSource
};

// The units of files of `sizes` bytes (their sizes when the build began).
std::vector<Unit> MakeUnits(const std::vector<uint64_t>& sizes) {
  std::vector<Unit> units;
  for (size_t i = 0; i < sizes.size(); i++) {
    if (sizes[i] <= kPieceSize) {
      units.push_back(Unit{i, 0, sizes[i], true, true, false});
      continue;
    }
    for (uint64_t at = 0; at < sizes[i]; at += kPieceSize) {
      uint64_t size = std::min(kPieceSize, sizes[i] - at);
      units.push_back(Unit{i, at, size, at == 0, at + size == sizes[i], true});
    }
  }
  return units;
}

// A source read in pieces: opened and checked once, by the first thread
// that needs it, and then read by every thread with pread, never through
// the descriptor's offset. After the last piece is written, the writer
// checks that nothing follows and that the file did not change (PiecesEnd).
struct PiecedSource {
  std::once_flag opened;
  int fd = -1;
  struct stat info {};
  std::string error;  // why it cannot be read, when fd is -1
  ~PiecedSource() {
    if (fd >= 0) close(fd);
  }
};

// Opens a source to be read in pieces and checks it as ReadSourceFile and
// CompressSource check a whole one: a regular file that a package can hold,
// still `expectedSize` bytes long.
void OpenPieced(const ManifestFile& file, uint64_t expectedSize, PiecedSource& source) {
  std::string why;
  int fd = OpenRegular(file.source, source.info, why);
  if (fd >= 0 && uint64_t(source.info.st_size) > kMaxPackage)
    why = "it is larger than the " + std::to_string(kMaxPackage) + " bytes a package can hold";
  if (!why.empty())
    source.error = "cannot read '" + file.source + "': " + why;
  else if (uint64_t(source.info.st_size) != expectedSize)
    source.error = "'" + file.source + "' changed its size while the package was built";
  if (source.error.empty()) {
    source.fd = fd;
  } else if (fd >= 0) {
    close(fd);
  }
}

// Reads `count` bytes at `offset` with pread; false with `why` set when a
// read fails or the file ends first.
bool ReadPiece(int fd, uint64_t offset, char* into, size_t count, std::string& why) {
  for (size_t done = 0; done < count;) {
    ssize_t n = pread(fd, into + done, std::min<size_t>(count - done, 1u << 20), off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return why = strerror(errno), false;
    if (n == 0) return why = "it became shorter while it was read", false;
    done += size_t(n);
  }
  return true;
}

// After every piece of a source was read: true when nothing follows its
// `size` bytes and it did not change meanwhile, else false with `why` set.
bool PiecesEnd(const PiecedSource& source, uint64_t size, std::string& why) {
  char probe;
  ssize_t n;
  do n = pread(source.fd, &probe, 1, off_t(size));
  while (n < 0 && errno == EINTR);
  if (n < 0) return why = strerror(errno), false;
  if (n > 0) return why = "it became longer while it was read", false;
  if (!Unchanged(source.fd, source.info)) return why = "it changed while it was read", false;
  return true;
}

// Compresses `size` bytes at `data` into a raw DEFLATE stream whose final
// block ends in its last byte; with `continued`, a stream that the next
// piece's stream continues (ContinueStream) instead. Returns why it failed,
// or nullptr.
const char* Compress(libdeflate_compressor* compressor, const char* data, size_t size, bool continued,
                     Stream& out) {
  size_t bound = libdeflate_deflate_compress_bound(compressor, size) + (continued ? kContinueRoom : 0);
  if (bound > out.capacity) {
    out.bytes.reset();
    out.bytes.reset(new uint8_t[bound]);
    out.capacity = bound;
  }
  out.size = libdeflate_deflate_compress(compressor, data, size, out.bytes.get(), out.capacity);
  if (out.size == 0) return "the compressed stream outgrew its bound";
  if (continued && (out.size = ContinueStream(out.bytes.get(), out.size)) == 0)
    return "a piece's stream does not end in a final block";
  return nullptr;
}

// Reads and compresses one unit of a file's source, which must still be
// `expectedSize` bytes long: false with `error` and `failure` set when it
// cannot. `source` is the file's PiecedSource when the unit is a piece.
bool CompressUnit(libdeflate_compressor* compressor, const ManifestFile& file, const Unit& unit,
                  uint64_t expectedSize, PiecedSource* source, std::string& data, Stream& stream,
                  std::string& error, BuildFailure& failure) {
  try {
    if (!unit.pieced) {
      if (!ReadSourceFile(file.source, kMaxPackage, data, error)) {
        failure = BuildFailure::Source;
        return false;
      }
      // The sizes record, written first, holds the size the source had then.
      if (data.size() != expectedSize) {
        error = "'" + file.source + "' changed its size while the package was built";
        failure = BuildFailure::Source;
        return false;
      }
    } else {
      std::call_once(source->opened, [&] { OpenPieced(file, expectedSize, *source); });
      std::string why;
      if (source->fd < 0) {
        error = source->error;
      } else {
        data.resize(size_t(unit.size));
        if (!ReadPiece(source->fd, unit.offset, data.data(), data.size(), why))
          error = "cannot read '" + file.source + "': " + why;
      }
      if (!error.empty()) {
        failure = BuildFailure::Source;
        return false;
      }
    }
    if (const char* why = Compress(compressor, data.data(), data.size(), !unit.last, stream)) {
      error = "cannot compress '" + file.source + "': " + why;
      failure = BuildFailure::Other;
      return false;
    }
  } catch (const std::bad_alloc&) {
    std::string().swap(data);
    stream = Stream();
    error = "cannot compress '" + file.source + "': out of memory";
    failure = BuildFailure::Other;
    return false;
  }
  return true;
}

// Writes one unit's stream into the file's records: the file's information
// (time stamp, description) and its data record's tag in front of its first
// unit, the data record's link behind its last, once a pieced source has
// been checked to end as it was. `dataLength` counts the data record's
// payload across the units.
bool PutUnit(Writer& w, const ManifestFile& file, const Unit& unit, PiecedSource* source, const Stream& stream,
             uint64_t& dataLength) {
  if (unit.first) {
    std::string info(4, '\0');
    for (int i = 0; i < 4; i++) info[i] = char(file.timeStamp >> (8 * i));
    info += file.description;
    info += '\0';
    if (!w.PutRecord(TAG_FILE_INFO, info.data(), info.size()) || !w.Put32(TAG_FILE_DATA)) return false;
    dataLength = 0;
  }
  if (!w.Put(stream.bytes.get(), stream.size)) return false;
  dataLength += stream.size;
  if (!unit.last) return true;
  std::string why;
  if (unit.pieced && !PiecesEnd(*source, unit.offset + unit.size, why)) {
    w.error = "cannot read '" + file.source + "': " + why;
    w.failure = BuildFailure::Source;
    return false;
  }
  if (source != nullptr && source->fd >= 0) close(source->fd), source->fd = -1;
  // Put keeps the whole package within 32-bit offsets, the record with it.
  return w.Put32(uint32_t(dataLength + RECORD_OVERHEAD));
}

// A source buffer a worker keeps for its next file when it is no larger
// than this; a larger one is given back as soon as its file is compressed.
const size_t kKeptBuffer = 32u << 20;

// The units compressed by `workers` threads while this thread writes them
// in order, each as soon as it and every unit before it are done. The
// workers take units in order, and take the next only while the units
// taken and not yet written add up to at most the largest unit plus
// kKeptBuffer per worker (one unit is always taken when none is in
// flight), and while at most two units per worker wait to be written: no
// unit is larger than the largest file or kPieceSize, so the memory is
// bounded by the smaller of them, not by the package. The output is the
// single-thread build's byte for byte (each stream depends only on its
// bytes of the source and the level), and so is the error: the first
// failing unit in order is reported, whatever the workers found after it.
class ParallelFiles {
 public:
  ParallelFiles(const Manifest& manifest, const std::vector<uint64_t>& sizes, const std::vector<Unit>& units,
                std::vector<PiecedSource>& sources, int level, unsigned workers)
      : manifest_(manifest), sizes_(sizes), units_(units), sources_(sources), level_(level), workers_(workers),
        jobs_(units.size()) {
    uint64_t largest = 0;
    for (const Unit& unit : units) largest = std::max(largest, unit.size);
    budget_ = largest + uint64_t(workers) * kKeptBuffer;
  }

  bool Write(Writer& w) {
    std::vector<std::thread> threads;
    try {
      for (unsigned i = 0; i < workers_; i++) threads.emplace_back([this] { Work(); });
    } catch (const std::system_error& e) {
      // The threads that did start do the work; with none, nothing would.
      if (threads.empty()) {
        w.error = std::string("cannot start a compressing thread: ") + e.what();
        return false;
      }
    }
    uint64_t dataLength = 0;
    for (size_t i = 0; i < jobs_.size() && w.error.empty(); i++) {
      Job& job = jobs_[i];
      const Unit& unit = units_[i];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return job.done; });
      }
      if (!job.ok) {
        w.error = job.error;
        w.failure = job.failure;
      } else {
        PutUnit(w, manifest_.files[unit.file], unit, &sources_[unit.file], job.stream, dataLength);
      }
      job.stream = Stream();
      std::lock_guard<std::mutex> lock(mutex_);
      inFlight_ -= unit.size;
      written_++;
      changed_.notify_all();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      changed_.notify_all();
    }
    for (std::thread& t : threads) t.join();
    return w.error.empty();
  }

 private:
  struct Job {
    bool done = false, ok = false;
    std::string error;
    BuildFailure failure = BuildFailure::Other;
    Stream stream;
  };

  void Work() {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level_);
    std::string data;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] {
        if (stop_ || next_ == jobs_.size()) return true;
        bool fits = inFlight_ == 0 || inFlight_ + units_[next_].size <= budget_;
        return fits && next_ < written_ + 2 * size_t(workers_);
      });
      if (stop_ || next_ == jobs_.size()) break;
      size_t index = next_++;
      Job& job = jobs_[index];
      const Unit& unit = units_[index];
      inFlight_ += unit.size;
      lock.unlock();
      std::string error;
      BuildFailure failure = BuildFailure::Other;
      Stream stream;
      bool ok = compressor == nullptr
                    ? (error = "no compressor for level " + std::to_string(level_), false)
                    : CompressUnit(compressor, manifest_.files[unit.file], unit, sizes_[unit.file],
                                   &sources_[unit.file], data, stream, error, failure);
      if (data.capacity() > kKeptBuffer) std::string().swap(data);
      lock.lock();
      job.ok = ok;
      job.error = std::move(error);
      job.failure = failure;
      job.stream = std::move(stream);
      job.done = true;
      changed_.notify_all();
    }
    lock.unlock();
    if (compressor != nullptr) libdeflate_free_compressor(compressor);
  }

  const Manifest& manifest_;
  const std::vector<uint64_t>& sizes_;
  const std::vector<Unit>& units_;
  std::vector<PiecedSource>& sources_;
  int level_;
  unsigned workers_;
  std::vector<Job> jobs_;
  uint64_t budget_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0, written_ = 0;  // the next unit to take; the units written
  uint64_t inFlight_ = 0;          // the sizes of the units taken, not yet written
  bool stop_ = false;
};

bool WriteFiles(Writer& w, const Manifest& manifest, int level, const std::vector<uint64_t>& sizes, unsigned jobs) {
  std::vector<Unit> units = MakeUnits(sizes);
  std::vector<PiecedSource> sources(manifest.files.size());
  unsigned workers = unsigned(std::min<size_t>(jobs, units.size()));
  if (workers > 1) return ParallelFiles(manifest, sizes, units, sources, level, workers).Write(w);
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  if (compressor == nullptr) {
    w.error = "no compressor for level " + std::to_string(level);
    return false;
  }
  std::string data;
  Stream stream;
  uint64_t dataLength = 0;
  for (const Unit& unit : units) {
    const ManifestFile& file = manifest.files[unit.file];
    if (!CompressUnit(compressor, file, unit, sizes[unit.file], &sources[unit.file], data, stream, w.error,
                      w.failure) ||
        !PutUnit(w, file, unit, &sources[unit.file], stream, dataLength))
      break;
  }
  libdeflate_free_compressor(compressor);
  return w.error.empty();
}

// The decoded size of every file, from its source as it is now (WriteFiles
// refuses a source whose size changes in between).
bool WriteSizes(Writer& w, const Manifest& manifest, std::vector<uint64_t>& sizes) {
  // u32 count, u32 0 (keeps the record a multiple of 8 bytes long), the sizes.
  std::string payload(8, '\0');
  for (int i = 0; i < 4; i++) payload[i] = char(manifest.files.size() >> (8 * i));
  for (const ManifestFile& file : manifest.files) {
    struct stat info {};
    if (stat(file.source.c_str(), &info) != 0) {
      w.error = "cannot read '" + file.source + "': " + strerror(errno);
      w.failure = BuildFailure::Source;
      return false;
    }
    sizes.push_back(uint64_t(info.st_size));
    for (int i = 0; i < 8; i++) payload += char(uint64_t(info.st_size) >> (8 * i));
  }
  return w.PutRecord(TAG_FILE_SIZES, payload.data(), payload.size());
}

bool WritePackage(Writer& w, const Manifest& manifest, const std::string& stubPath, int level, unsigned jobs) {
  std::vector<uint64_t> sizes;
  if (!CopyStub(w, stubPath) || !w.Put32(TAG_CHAIN_END) || !WriteSizes(w, manifest, sizes)) return false;
  if (!w.PutRecord(TAG_TITLE, manifest.titlePayload.data(), manifest.titlePayload.size()) ||
      !w.PutRecord(TAG_INTRO, manifest.introPayload.data(), manifest.introPayload.size()) ||
      !w.PutRecord(TAG_LICENCE, manifest.licencePayload.data(), manifest.licencePayload.size()) ||
      !w.PutRecord(TAG_DEFAULT_DIR, manifest.defaultDirPayload.data(), manifest.defaultDirPayload.size()))
    return false;
  if (!WriteFiles(w, manifest, level, sizes, jobs)) return false;
  // The trailer, the CRC taken over everything in front of it.
  uint8_t trailer[TRAILER_SIZE];
  uint32_t covered = uint32_t(w.written);
  memcpy(trailer, TRAILER_SIGNATURE, TRAILER_SIGNATURE_SIZE);
  trailer[TRAILER_CRC_OFFSET] = uint8_t(w.checker->crc);
  trailer[TRAILER_CRC_OFFSET + 1] = uint8_t(w.checker->crc >> 8);
  for (int i = 0; i < 4; i++) trailer[TRAILER_LENGTH_OFFSET + i] = uint8_t(covered >> (8 * i));
  memcpy(trailer + TRAILER_FREE_OFFSET, PACK_FREE_TEXT, TRAILER_FREE_SIZE);
  return w.Put(trailer, sizeof trailer, true);
}

}  // namespace

namespace {

// Why the package cannot go to `outputPath`, or "" when it can: the name is
// empty, something other than a regular file is there (the package replaces
// only a regular file or makes a new one), or the file there is one of the
// build's own inputs (the same device and inode, whatever its name).
std::string CheckOutput(const std::string& outputPath, const Manifest& manifest, const std::string& stubPath) {
  if (outputPath.empty()) return "no output file is named (give -o FILE)";
  if (outputPath.back() == '/') return "names a directory; give the package's file name";
  struct stat out {};
  if (lstat(outputPath.c_str(), &out) != 0) return errno == ENOENT ? "" : std::string("cannot be used: ") + strerror(errno);
  if (!S_ISREG(out.st_mode))
    return std::string("is ") + KindOf(out.st_mode) + "; the package replaces only a regular file";
  std::vector<std::pair<std::string, std::string>> inputs = {{"the manifest", manifest.path},
                                                             {"the stub", stubPath}};
  if (!manifest.licencePath.empty()) inputs.push_back({"the " + manifest.licenceField, manifest.licencePath});
  for (size_t i = 0; i < manifest.files.size(); i++)
    inputs.push_back({"the source of file[" + std::to_string(i + 1) + "] ('" + manifest.files[i].name + "')",
                      manifest.files[i].source});
  for (const auto& [what, path] : inputs) {
    struct stat in {};
    if (stat(path.c_str(), &in) == 0 && SameFile(in, out))
      return "is " + what + "; the package would replace one of its own inputs";
  }
  return "";
}

}  // namespace

bool BuildPackage(const Manifest& manifest, const std::string& stubPath, const std::string& outputPath,
                  int level, std::string& error, BuildFailure* failure, unsigned jobs) {
  BuildFailure ignored;
  BuildFailure& kind = failure ? *failure : ignored;
  kind = BuildFailure::Other;
  struct stat info {};
  if (stat(stubPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "the stub '" + stubPath + "' does not exist or is not a file (give one with --stub)";
    return false;
  }
  if (uint64_t(info.st_size) + 4 + TRAILER_SIZE > kMaxPackage) {
    error = "the package does not fit 32-bit offsets: the stub '" + stubPath + "' alone is too large";
    return false;
  }
  if (!(error = CheckOutput(outputPath, manifest, stubPath)).empty()) return false;
  std::filesystem::path out(outputPath);
  std::filesystem::path dir = out.parent_path().empty() ? "." : out.parent_path();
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
  bool ok = w.error.empty() && WritePackage(w, manifest, stubPath, level, std::max(jobs, 1u));
  if (ok && fchmod(w.fd, 0755) != 0) ok = false, w.error = std::string("chmod: ") + strerror(errno);
  if (close(w.fd) != 0 && ok) ok = false, w.error = std::string("close: ") + strerror(errno);
  // Whatever came to the output's name while the package was written is
  // checked again: rename would replace a link or a directory just as well.
  if (ok && !(w.error = CheckOutput(outputPath, manifest, stubPath)).empty()) ok = false;
  if (ok && rename(w.tempPath.c_str(), outputPath.c_str()) != 0)
    ok = false, w.error = "cannot rename into '" + outputPath + "': " + strerror(errno);
  ReleasePackageChecker(w.checker);
  if (!ok) {
    unlink(w.tempPath.c_str());
    error = w.error;
    kind = w.failure;
  } else {
    kind = BuildFailure::None;
  }
  return ok;
}

bool ParseJobs(const std::string& text, unsigned& jobs, std::string& error) {
  if (ParseJobCount(text.c_str(), &jobs)) return true;
  error = "'" + text + "' is not a number of jobs from 1 to " + std::to_string(kMaxJobs);
  return false;
}

}  // namespace vornpack
