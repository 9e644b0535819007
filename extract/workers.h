// Decoding workers: while the wizard's thread installs file i, worker threads
// decode files i+1, i+2, ... of the package, each into an unnamed file (not
// yet linked anywhere) in the destination's file system. At a file's turn
// the wizard's thread takes the worker's file, links it under its temporary
// name (while the worker may still be writing it, as a file decoded at its
// turn grows under that name) and, once it is decoded, finishes it by the
// rules of writefile.h; every check, message, link, rename and stamp stays
// on the wizard's thread, in the order of the single-thread run.
//
//   - A worker touches nothing of the platform: it reads the package with
//     pread on its own descriptor offset, decodes with its own decoder state
//     and input buffer, and writes with write(2). Its signals are blocked, so
//     a stop request is handled on the wizard's thread as before.
//   - A worker's file has no name until its turn: a process that ends
//     leaves nothing of it behind, and no sweep of stale temporaries sees it.
//     From its turn on it is the active temporary that a stop request
//     removes, as a file decoded at its turn is.
//   - Only a clean result is handed over. A file whose decoding failed in
//     any way (damaged data, a failed read or write, no memory, no unnamed
//     file) is decoded again at its turn on the wizard's thread, so that its
//     error line and what stays on disk are those of the single-thread run.
//   - At most DECODE_AHEAD files a worker wait decoded beyond the one whose
//     turn it is (on the destination's disk, not in memory); each worker
//     holds one decoder window and one input buffer. When a
//     worker's write fails (a full disk, say), the workers are stopped,
//     their files dropped, and every file from then on is decoded at its
//     turn: the room the files decoded ahead took is free again.
//
// VORN_JOBS sets the number of files decoded at once, as for vorn-pack:
// 1 decodes every file on the wizard's thread (no worker is started); N
// from 2 to 1024 starts N workers (never more than the files). Unset or
// empty: the processors this process may run on, at most
// DECODE_WORKERS_DEFAULT_MAX, and none on one processor. Any other value is
// said once on standard error and the default taken. A test variant whose
// faults are being injected (VORN_FAULTS) decodes on the wizard's thread
// unless VORN_JOBS is given, so that the faults' call counts stay.
#pragma once

#include <cstdint>

struct InstallCatalogue;

#define DECODE_WORKERS_DEFAULT_MAX 8
#define DECODE_AHEAD 4

// What a worker hands over for one file once it is decoded.
struct DecodedFile {
  uint64_t bytesWritten;
  uint8_t head[4];  // its first bytes, for IsProgramFile
  uint32_t headLength;
  char sha256[65];  // of its content, 64 hex digits (for the install record)
};

// The number of files decoded at once that VORN_JOBS and the processors ask
// for (1: none on workers).
unsigned DecodeJobs(void);

// Starts the workers for the first `count` files of the catalogue; `decode`
// marks the files worth decoding ahead (the rest are left to their turn).
// `package` is the package's descriptor, `directory` the destination's;
// both stay the caller's. Returns the number of workers started, 0 when
// every file is decoded at its turn.
int StartDecodeWorkers(const InstallCatalogue* catalogue, int count, const uint8_t* decode, int package,
                       int directory);
// Waits until a worker has begun file `index` and returns its unnamed file,
// which the worker goes on writing; -1 when no worker has it (the wizard's
// thread decodes it). The file stays the workers' until WaitDecodedFile.
int TakeDecodingFile(int index);
// Waits until the file that TakeDecodingFile returned is decoded; returns 1
// when every byte was decoded and written (out filled), 0 otherwise. The
// caller owns the file from then on, and closes it.
int WaitDecodedFile(int index, DecodedFile* out);
// Ends file `index`'s turn: a file not taken is closed (and so gone) once
// its worker is done with it, and the workers may decode one file further.
void EndDecodeTurn(int index);
// Stops and joins the workers; every file not taken is closed.
void StopDecodeWorkers(void);

// The decoder's hooks on a worker's thread; OnDecodeWorker is true there.
bool OnDecodeWorker(void);
int32_t WorkerFillInput(uint8_t* buffer, uint32_t capacity);
int32_t WorkerFlushOutput(const uint8_t* bytes, uint32_t count);
