// Kernel services.
#pragma once

#include "platform/os2def.h"

#define EXIT_THREAD 0
#define EXIT_PROCESS 1

#define QSV_BOOT_DRIVE 5

#define NO_ERROR 0
#define ERROR_NOT_READY 21
#define ERROR_INVALID_PARAMETER 87
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_INVALID_FREQUENCY 395
#define ERROR_ALREADY_RESET 691

[[noreturn]] void DosExit(ULONG action, ULONG result);
APIRET DosBeep(ULONG frequency, ULONG duration);
APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf);
// This platform's own: whether drive `drive` (1 is A) can take files, a
// host directory mapped to it that exists and may be written in. NO_ERROR
// when it can; ERROR_NOT_READY with one line in `reason` (cut to cbReason
// bytes with its zero) naming the setting behind the drive when it cannot:
// "Drive C: is not available: VORN_DRIVE_C=/x is not a directory".
APIRET DosQueryDriveProblem(ULONG drive, PSZ reason, ULONG cbReason);

// Defers the signals that ask the process to stop (SIGTERM, SIGINT, SIGHUP,
// SIGQUIT) until the matching DosExitMustComplete: a section that must not
// be cut short. Sections nest; *nesting receives the depth after the call.
APIRET DosEnterMustComplete(PULONG nesting);
APIRET DosExitMustComplete(PULONG nesting);
