// Decoding workers: see workers.h for what they do and what they leave alone.
#include "extract/workers.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extract/inflate.h"
#include "extract/jobs.h"
#include "extract/record.h"
#include "package/catalogue.h"
#include "platform/faults.h"

// Mode of a new file before the umask, as writefile.cpp makes its own.
#define NEW_FILE_MODE 0777
// FlushOutput's result when not every byte could be written.
#define FLUSH_FAILED 50

// One file's place in the work: taken by a worker, begun (its file made, or
// none), then decoded.
enum SlotState { SLOT_WAITING, SLOT_TAKEN, SLOT_BEGUN, SLOT_DECODED };

struct Slot {
  SlotState state;
  int file;    // the unnamed file, -1 when none was made
  bool clean;  // every byte was decoded and written
  bool full;   // a write failed (a full disk, say)
  DecodedFile decoded;
};

// The work of one installation, shared under Lock.
static pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t Changed = PTHREAD_COND_INITIALIZER;
static Slot Slots[PACKAGE_MAX_FILES];
static pthread_t Threads[JOBS_MAX];
static int ThreadCount = 0;
static int FileCount = 0;
static int NextFile = 0;  // the next file a worker takes
static int Turn = 0;      // the file whose turn it is on the wizard's thread
static int Ahead = 0;     // files a worker may decode beyond the turn
static bool Stopping = false;
static const InstallCatalogue* WorkCatalogue = nullptr;
static uint8_t WorkDecode[PACKAGE_MAX_FILES];  // the files worth decoding ahead
static int WorkPackage = -1;
static int WorkDirectory = -1;

// The file a worker's hooks read from and write to.
struct WorkerStream {
  int package;
  uint64_t offset;  // next package byte of the entry's data
  uint32_t left;    // data bytes not yet read
  int output;
  DecodedFile* decoded;
  bool failed;  // a read or a write failed: the result is not handed over
  bool full;    // a write failed
  Sha256 sha;   // of the bytes written
};
static thread_local WorkerStream* Stream = nullptr;

unsigned DecodeJobs(void) {
  const char* text = getenv("VORN_JOBS");
  unsigned jobs = 0;
  if (text != nullptr && text[0] != '\0') {
    if (ParseJobCount(text, &jobs)) return jobs;
    fprintf(stderr, "VORN_JOBS: '%s' is not a number of jobs from 1 to %d; the default is taken\n", text, JOBS_MAX);
  } else if (vorn::faults::Active()) {
    return 1;
  }
  unsigned processors = ProcessorCount();
  if (processors <= 1) return 1;
  return processors < DECODE_WORKERS_DEFAULT_MAX ? processors : DECODE_WORKERS_DEFAULT_MAX;
}

bool OnDecodeWorker(void) { return Stream != nullptr; }

int32_t WorkerFillInput(uint8_t* buffer, uint32_t capacity) {
  WorkerStream* stream = Stream;
  uint32_t count = stream->left <= capacity ? stream->left : capacity;
  if (count > INT32_MAX) count = INT32_MAX;
  if (count == 0) return 0;
  ssize_t got;
  do got = pread(stream->package, buffer, count, (off_t)stream->offset);
  while (got < 0 && errno == EINTR);
  if (got <= 0) {
    stream->failed = true;
    return 0;
  }
  stream->offset += (uint64_t)got;
  stream->left -= (uint32_t)got;
  return (int32_t)got;
}

int32_t WorkerFlushOutput(const uint8_t* bytes, uint32_t count) {
  WorkerStream* stream = Stream;
  DecodedFile* decoded = stream->decoded;
  for (uint32_t i = 0; i < count && decoded->headLength < sizeof decoded->head; i++)
    decoded->head[decoded->headLength++] = bytes[i];
  uint32_t done = 0;
  while (done < count) {
    ssize_t put = write(stream->output, bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      stream->failed = true;
      stream->full = true;
      return FLUSH_FAILED;
    }
    done += (uint32_t)put;
  }
  Sha256Add(&stream->sha, bytes, count);
  decoded->bytesWritten += count;
  return 0;
}

// Creates an unnamed file in the destination, locked as the wizard's own
// temporaries are; -1 where the file system cannot.
static int CreateUnnamedFile(void) {
  int file = openat(WorkDirectory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, NEW_FILE_MODE);
  if (file >= 0 && flock(file, LOCK_EX | LOCK_NB) != 0) {
    close(file);
    file = -1;
  }
  return file;
}

// Decodes one entry into its open file; returns true when every byte was
// decoded and written.
static bool DecodeOne(const CatalogueEntry* entry, int file, DecodedFile* out, bool* full) {
  *out = {0, {0}, 0, {0}};
  WorkerStream stream = {WorkPackage, entry->dataOffset, entry->dataLength, file, out, false, false, {}};
  Sha256Begin(&stream.sha);
  int32_t result = INFLATE_OK;
  if (entry->dataLength > 0) {  // else an empty file: no stream
    Stream = &stream;
    CompressedLeft = (int32_t)entry->dataLength;
    BeginInflate();
    result = Inflate();
    EndInflate();
    Stream = nullptr;
  }
  std::string sha256 = Sha256End(&stream.sha);
  snprintf(out->sha256, sizeof out->sha256, "%s", sha256.c_str());
  *full = stream.full;
  return result == INFLATE_OK && CompressedLeft >= 0 && !stream.failed;
}

// Publishes a change of slot `index` (under Lock).
static void SetSlot(int index, SlotState state) {
  Slots[index].state = state;
  pthread_cond_broadcast(&Changed);
}

// A worker: takes the next file within reach of the turn, makes its file,
// decodes it, and again, until the files run out or the workers are
// stopped. An entry that never met a data record (offset 0) is left to its
// turn, which finds it damaged.
static void* RunWorker(void*) {
  uint8_t* input = (uint8_t*)malloc(INFLATE_INPUT_SIZE);
  InflateInputBuffer = input;
  pthread_mutex_lock(&Lock);
  for (;;) {
    while (!Stopping && NextFile < FileCount && NextFile > Turn + Ahead) pthread_cond_wait(&Changed, &Lock);
    if (Stopping || NextFile >= FileCount) break;
    int index = NextFile++;
    const CatalogueEntry* entry = &WorkCatalogue->entries[index];
    bool wanted = input != nullptr && WorkDecode[index] && entry->dataOffset != 0;
    SetSlot(index, SLOT_TAKEN);
    pthread_mutex_unlock(&Lock);
    int file = wanted ? CreateUnnamedFile() : -1;
    pthread_mutex_lock(&Lock);
    Slots[index].file = file;
    SetSlot(index, SLOT_BEGUN);
    if (file < 0) {
      SetSlot(index, SLOT_DECODED);
      continue;
    }
    pthread_mutex_unlock(&Lock);
    DecodedFile decoded;
    bool full = false;
    bool clean = DecodeOne(entry, file, &decoded, &full);
    pthread_mutex_lock(&Lock);
    Slots[index].decoded = decoded;
    Slots[index].clean = clean;
    Slots[index].full = full;
    SetSlot(index, SLOT_DECODED);
  }
  pthread_mutex_unlock(&Lock);
  InflateInputBuffer = nullptr;
  free(input);
  return nullptr;
}

int StartDecodeWorkers(const InstallCatalogue* catalogue, int count, const uint8_t* decode, int package,
                       int directory) {
  unsigned jobs = DecodeJobs();
  if (jobs <= 1 || count <= 1 || package < 0 || directory < 0) return 0;
  if (jobs > (unsigned)count) jobs = (unsigned)count;
  for (int i = 0; i < count; i++) Slots[i] = {SLOT_WAITING, -1, false, false, {0, {0}, 0, {0}}};
  WorkCatalogue = catalogue;
  memcpy(WorkDecode, decode, (size_t)count);
  WorkPackage = package;
  WorkDirectory = directory;
  FileCount = count;
  NextFile = 0;
  Turn = 0;
  Ahead = DECODE_AHEAD * (int)jobs;
  Stopping = false;
  // The workers start with every signal blocked: stop requests and the
  // window system's signals stay with the wizard's thread.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  ThreadCount = 0;
  while ((unsigned)ThreadCount < jobs && pthread_create(&Threads[ThreadCount], nullptr, RunWorker, nullptr) == 0)
    ThreadCount++;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (ThreadCount == 0) FileCount = 0;
  return ThreadCount;
}

// Makes `index` the turn and waits until its slot reaches `state` (under Lock).
static void WaitForSlot(int index, SlotState state) {
  if (Turn < index) {
    Turn = index;
    pthread_cond_broadcast(&Changed);
  }
  while (Slots[index].state < state) pthread_cond_wait(&Changed, &Lock);
}

int TakeDecodingFile(int index) {
  if (ThreadCount == 0 || index < 0 || index >= FileCount) return -1;
  pthread_mutex_lock(&Lock);
  WaitForSlot(index, SLOT_BEGUN);
  int file = Slots[index].file;
  pthread_mutex_unlock(&Lock);
  return file;
}

int WaitDecodedFile(int index, DecodedFile* out) {
  pthread_mutex_lock(&Lock);
  WaitForSlot(index, SLOT_DECODED);
  *out = Slots[index].decoded;
  int clean = Slots[index].clean;
  bool full = Slots[index].full;
  Slots[index].file = -1;
  pthread_mutex_unlock(&Lock);
  // A write that failed may have failed for the room the files decoded
  // ahead take: the rest is decoded at its turn, as on one thread.
  if (full) StopDecodeWorkers();
  return clean;
}

void EndDecodeTurn(int index) {
  if (ThreadCount == 0 || index < 0 || index >= FileCount) return;
  pthread_mutex_lock(&Lock);
  WaitForSlot(index, SLOT_DECODED);
  if (Slots[index].file >= 0) close(Slots[index].file);
  Slots[index].file = -1;
  Turn = index + 1;
  pthread_cond_broadcast(&Changed);
  pthread_mutex_unlock(&Lock);
}

void StopDecodeWorkers(void) {
  if (ThreadCount == 0) return;
  pthread_mutex_lock(&Lock);
  Stopping = true;
  pthread_cond_broadcast(&Changed);
  pthread_mutex_unlock(&Lock);
  for (int i = 0; i < ThreadCount; i++) pthread_join(Threads[i], nullptr);
  for (int i = 0; i < FileCount; i++)
    if (Slots[i].file >= 0) close(Slots[i].file);
  ThreadCount = 0;
  FileCount = 0;
}
