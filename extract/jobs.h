// How many jobs to run at once: the installer's decoding workers and
// vorn-pack's compressing threads read VORN_JOBS and count processors the
// same way.
#pragma once

#define JOBS_MAX 1024

// The processors this process may run on (its affinity, as `taskset` sets
// it); 1 when that cannot be told.
unsigned ProcessorCount(void);

// `text` as a number of jobs: a decimal number from 1 to JOBS_MAX, nothing
// before or after it. False, with `jobs` left alone, for anything else.
bool ParseJobCount(const char* text, unsigned* jobs);
