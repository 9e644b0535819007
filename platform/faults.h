// Fault injection for tests: the environment variable VORN_FAULTS names
// calls that are to fail, as a comma-separated list of
//   SITE      every call at SITE fails
//   SITE:N    only the N-th call at SITE fails (counted from 1)
//   SITE:N-   the N-th call and every later one fail (a disk that fills up)
// Every call at a named site counts, whether it fails or not; a failure is
// written to the trace as a note "fault: SITE call N fails", and at the end
// of the process a note "fault: SITE reached N times" tells each named
// site's count. Without VORN_FAULTS nothing fails and nothing is counted.
//
// Sites of the C library's file calls (crtio): "open", "read" (nothing read),
// "short-read" (half of what was asked), "write" (nothing written, ENOSPC),
// "short-write" (half written, ENOSPC), "close", "rename", "mkdir", "utime".
// The desktop shell: "store-write" (the object store cannot be saved).
// The installer's allocations answer through its AllocationFails, by their
// names there ("context", "input-buffer", "checker", "checker-buffer",
// "catalogue", "scan-text", "entry-name", "entry-title", "work-buffer"), and
// the decoder's "window" and "decode-table". Two sites stop the process
// instead of failing anything, so that a test can act at an exact point:
// "pause-in-file" (each flush of a file's data), "pause-between-files" and
// "pause-before-file" (each file's directory opened and swept, nothing
// created yet); the desktop shell's "pause-in-export" stops with a
// launcher's, icon's or folder entry's temporary written. The file calls add
// "unnamed" (no O_TMPFILE here), "flock" (the sweep finds no locks) and
// "unlink" (a removal fails, EPERM).
//
// Only the tests and the test variant of the installer program
// (vorn-setup-test) have this switchboard; the shipped vorn-setup links
// nofaults.cpp instead, in which nothing fails and VORN_FAULTS is not read.
#pragma once

namespace vorn::faults {

// True when this call at `site` is to fail.
bool Fails(const char* site);

// Reads VORN_FAULTS again and restarts every count (tests).
void Reload();

// True when VORN_FAULTS names any site (never in the shipped program).
bool Active();

}  // namespace vorn::faults
