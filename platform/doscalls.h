// Kernel services.
#pragma once

#include "platform/os2def.h"

#define EXIT_THREAD 0
#define EXIT_PROCESS 1

#define QSV_BOOT_DRIVE 5

#define NO_ERROR 0
#define ERROR_INVALID_PARAMETER 87
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_INVALID_FREQUENCY 395
#define ERROR_ALREADY_RESET 691

[[noreturn]] void DosExit(ULONG action, ULONG result);
APIRET DosBeep(ULONG frequency, ULONG duration);
APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf);

// Defers the signals that ask the process to stop (SIGTERM, SIGINT, SIGHUP,
// SIGQUIT) until the matching DosExitMustComplete: a section that must not
// be cut short. Sections nest; *nesting receives the depth after the call.
APIRET DosEnterMustComplete(PULONG nesting);
APIRET DosExitMustComplete(PULONG nesting);
