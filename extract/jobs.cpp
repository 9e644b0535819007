// How many jobs to run at once (jobs.h).
#include "extract/jobs.h"

#include <sched.h>

#include <cerrno>
#include <cstdlib>

unsigned ProcessorCount(void) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return (unsigned)CPU_COUNT(&set);
  return 1;
}

bool ParseJobCount(const char* text, unsigned* jobs) {
  if (text == nullptr || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long n = strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || n < 1 || n > JOBS_MAX) return false;
  *jobs = (unsigned)n;
  return true;
}
