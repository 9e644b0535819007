// Writing a package: the stub program image, the record chain, the trailer.
#pragma once

#include <cstdint>
#include <string>

#include "extract/jobs.h"
#include "pack/manifest.h"

namespace vornpack {

#define PACK_FREE_TEXT "vorn-pack          "  // the trailer's 19 free bytes

// What a failed BuildPackage failed at: a source the manifest names (read
// errors, a source that changed while it was read), or anything else (the
// stub, the output, the package's size).
enum class BuildFailure { None, Source, Other };

// Writes `manifest` behind the stub at `stubPath` into `outputPath`, by way of
// a temporary file in the output's directory that is renamed into place, and
// makes it executable. The output replaces only a regular file that is none
// of the build's inputs (compared by device and inode), or is a new file.
// Returns false with `error` set (and `failure`, when given); nothing is
// left behind and a file already at `outputPath` is kept. With `jobs` above
// 1 the files are compressed on that many threads (never more than there
// are files); the package is the same byte for byte.
bool BuildPackage(const Manifest& manifest, const std::string& stubPath, const std::string& outputPath,
                  int level, std::string& error, BuildFailure* failure = nullptr, unsigned jobs = 1);

// The most compressing threads a build takes.
const unsigned kMaxJobs = JOBS_MAX;

// A number of jobs as given on the command line or in VORN_JOBS: a decimal
// number from 1 to kMaxJobs; false with `error` set otherwise.
bool ParseJobs(const std::string& text, unsigned& jobs, std::string& error);

// Reads the regular file at `path` whole into `out` through one descriptor:
// a non-blocking open (a FIFO or device is never waited on), fstat, then
// read(2) straight into `out`, which is sized once. False with `error` set
// ("cannot read 'PATH': why") when it cannot be opened or read, is not a
// regular file, is larger than `maxBytes`, or changes size, kind or
// modification time while it is read; `out` is then empty.
bool ReadSourceFile(const std::string& path, uint64_t maxBytes, std::string& out, std::string& error);

}  // namespace vornpack
