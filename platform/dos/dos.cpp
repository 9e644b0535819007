// Kernel services: ending the process, the speaker, system values.
#include "platform/doscalls.h"

#include <signal.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos/kernel.h"
#include "platform/dos/trace.h"

namespace {
vorn::dos::BeepHandler g_beep = nullptr;
std::vector<vorn::dos::IdleRoutine> g_idle;
}  // namespace

void vorn::dos::SetBeepHandler(BeepHandler handler) { g_beep = handler; }

void vorn::dos::RunWhenIdle(IdleRoutine routine) {
  for (IdleRoutine r : g_idle)
    if (r == routine) return;
  g_idle.push_back(routine);
}

void vorn::dos::RunIdleRoutines() {
  std::vector<IdleRoutine> due;
  due.swap(g_idle);  // a routine may ask again for the next time
  for (IdleRoutine r : due) r();
}

// Ends the process with `result`. The program has one thread, so ending the
// thread ends the process as well. Standard streams are flushed first.
void DosExit(ULONG action, ULONG result) {
  vorn::dos::RunIdleRoutines();
  vorn::trace::Event("exit", {(unsigned long)result});
  fflush(nullptr);
  std::exit((int)result);
}

// Sounds a tone of `frequency` Hz for `duration` ms on the display (a tone
// where audio is available, else its bell). The speaker takes 37 to 32767 Hz;
// other frequencies fail with ERROR_INVALID_FREQUENCY and sound nothing. Every
// call is traced, refused ones too.
APIRET DosBeep(ULONG frequency, ULONG duration) {
  vorn::trace::Event("beep", {(unsigned long)frequency, (unsigned long)duration});
  if (frequency < 0x25 || frequency > 0x7FFF) return ERROR_INVALID_FREQUENCY;
  if (g_beep) g_beep(frequency, duration);
  return NO_ERROR;
}

namespace {

// The boot drive's number, 1 for A, from VORN_BOOT_DRIVE (a letter, "D" or
// "D:"); C when it is unset, and C with a note when it is no drive letter.
ULONG BootDriveNumber() {
  const char* value = getenv("VORN_BOOT_DRIVE");
  if (!value || !*value) return 3;
  bool letter = std::isalpha((unsigned char)value[0]) && (value[1] == 0 || (value[1] == ':' && value[2] == 0));
  if (!letter) {
    vorn::trace::Note(std::string("VORN_BOOT_DRIVE is no drive letter, using C: ") + value);
    return 3;
  }
  return (ULONG)(std::toupper((unsigned char)value[0]) - 'A' + 1);
}

}  // namespace

// Writes the system values iStart..iLast, one ULONG each, into pBuf. Only the
// boot drive is known: any other range fails with ERROR_INVALID_PARAMETER, and
// a buffer too small for the range with ERROR_BUFFER_OVERFLOW.
APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf) {
  if (iStart != QSV_BOOT_DRIVE || iLast != QSV_BOOT_DRIVE) return ERROR_INVALID_PARAMETER;
  if (!pBuf || cbBuf < sizeof(ULONG)) return ERROR_BUFFER_OVERFLOW;
  ULONG drive = BootDriveNumber();
  std::memcpy(pBuf, &drive, sizeof drive);
  return NO_ERROR;
}

namespace {

ULONG g_mustComplete = 0;

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGQUIT);
  return set;
}

}  // namespace

// The first section blocks the stop signals; the last one to end unblocks
// them, and a signal that came meanwhile is delivered then.
APIRET DosEnterMustComplete(PULONG nesting) {
  if (g_mustComplete++ == 0) {
    sigset_t set = StopSignals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
  }
  if (nesting) *nesting = g_mustComplete;
  return NO_ERROR;
}

// Fails with ERROR_ALREADY_RESET outside every section.
APIRET DosExitMustComplete(PULONG nesting) {
  if (g_mustComplete == 0) {
    if (nesting) *nesting = 0;
    return ERROR_ALREADY_RESET;
  }
  if (--g_mustComplete == 0) {
    sigset_t set = StopSignals();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
  }
  if (nesting) *nesting = g_mustComplete;
  return NO_ERROR;
}
