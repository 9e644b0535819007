// The program's entry and its end: the install context, the input buffer, the
// window system, the self-check with its corrupt-file box, the package file,
// the wizard, and shutdown with the exit code.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extract/extract.h"
#include "extract/inflate.h"
#include "package/catalogue.h"
#include "platform/crtio.h"
#include "platform/doscalls.h"
#include "platform/faults.h"
#include "platform/pmwin.h"
#include "platform/pmwp.h"
#include "startup/cmdline.h"
#include "startup/context.h"
#include "startup/signature.h"
#include "startup/uninstall.h"
#include "startup/verify.h"
#include "wizard/tembo.h"
#include "wizard/wizard.h"

InstallContext* Context = nullptr;
HAB AnchorBlock = NULLHANDLE;
HMQ MessageQueue = NULLHANDLE;
InstallCatalogue* Catalogue = nullptr;
LONG ExitCode = 0;
uint8_t* InputBuffer = nullptr;

// The program's own resources (module handle 0) travel with its entry: this
// reference links the resource table into every program that has the entry.
extern const RESOURCETABLE* const OwnResources;
const RESOURCETABLE* const OwnResources = &ProgramResources;

#define MESSAGE_QUEUE_SIZE 256
#define CORRUPT_BOX_STYLE (MB_OKCANCEL | MB_ERROR | MB_SYSTEMMODAL)  // 0x1041

static const char CorruptFileText[] =
    "This program file is corrupt, this may be caused by a virus or a download error, Press OK to stop "
    "operations";

bool AllocationFails(const char* what) { return vorn::faults::Fails(what); }

void PauseForTest(const char* point) {
  if (vorn::faults::Fails(point)) raise(SIGSTOP);
}

// The decoder's allocations, failing when a test asks for it. The window is
// the one block of at least INFLATE_WINDOW_SIZE bytes; a decoding table is
// never that large (its root is at most 2^10 + 1 entries).
static void* AllocateForDecoder(size_t size) {
  if (AllocationFails(size >= INFLATE_WINDOW_SIZE ? "window" : "decode-table")) return nullptr;
  return malloc(size);
}

// Returns a new context with both files empty and the destination all zero,
// or nullptr when it cannot be allocated.
static InstallContext* CreateInstallContext(void) {
  if (AllocationFails("context")) return nullptr;
  InstallContext* context = (InstallContext*)calloc(1, sizeof(InstallContext));
  if (context) context->outputFile = -1;
  return context;
}

// A request to stop (SIGTERM, SIGINT, SIGHUP, SIGQUIT) ends the process as
// a cancelled installation: the file being written is removed, an earlier
// file of its name and every file installed before stay as they are.
static void EndOnStopRequest(int signalNumber) {
  (void)signalNumber;
  RemoveActiveTemporary();
  WpRemoveTemporaries();
  _Exit(EXIT_CANCELLED);
}

// A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) removes the file being
// written too, then hands the signal to what was there before (a front end
// that gives the terminal back, or the default), so that the process still
// ends by that signal: its exit status tells the crash (128 + the signal's
// number in a shell), and a core dump is made where they are enabled.
static const int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
static struct sigaction BeforeCrash[sizeof CrashSignals / sizeof CrashSignals[0]];

static void EndOnCrash(int signalNumber) {
  RemoveActiveTemporary();
  for (size_t i = 0; i < sizeof CrashSignals / sizeof CrashSignals[0]; i++)
    if (CrashSignals[i] == signalNumber) sigaction(signalNumber, &BeforeCrash[i], nullptr);
  // Delivered again when this handler returns (a fault repeats itself).
  raise(signalNumber);
}

// Installed before the window system starts, so that a front end leaves
// the stop signals to the installer. A signal that the process was started
// ignoring (nohup, a background job) stays ignored.
static void HandleStopRequests(void) {
  const int stopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
  for (int signalNumber : stopSignals)
    if (signal(signalNumber, EndOnStopRequest) == SIG_IGN) signal(signalNumber, SIG_IGN);
  for (size_t i = 0; i < sizeof CrashSignals / sizeof CrashSignals[0]; i++) {
    struct sigaction action = {};
    action.sa_handler = EndOnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(CrashSignals[i], &action, &BeforeCrash[i]);
  }
}

// Returns the 8192-byte input buffer, or nullptr when it cannot be had.
static uint8_t* AllocateInputBuffer(void) {
  if (AllocationFails("input-buffer")) return nullptr;
  return (uint8_t*)malloc(INPUT_BUFFER_SIZE);
}

// Runs the self-check over the program's own file and returns its outcome.
// Ends the process with EXIT_NO_MEMORY when the checker cannot be had.
static LONG CheckOwnFile(const char* programName) {
  PackageChecker* checker = AllocationFails("checker") ? nullptr : CreatePackageChecker();
  if (!checker) exit(EXIT_NO_MEMORY);
  if (AllocationFails("checker-buffer")) {  // as if its read buffer could not be had
    free(checker->readBuffer);
    checker->readBuffer = nullptr;
  }
  LONG outcome = VerifyPackage(checker, programName);
  ReleasePackageChecker(checker);
  return outcome;
}

// Tells the user that the package file cannot be read; the wizard is not run.
static void ReportNoPackageFile(const char* programName) {
  char text[CCHMAXPATH + 128];
  snprintf(text, sizeof text, "The package file %s cannot be opened, so nothing can be installed.",
           programName ? programName : "");
  WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, programName ? programName : "", 0, MB_OK | MB_ERROR);
}

// Releases the catalogue and the input buffer and ends the window system.
static void ShutDown(void) {
  if (Catalogue) {
    ReleaseCatalogue(Catalogue);
    Catalogue = nullptr;
  }
  free(InputBuffer);
  InputBuffer = nullptr;
  InflateInputBuffer = nullptr;
  WinDestroyMsgQueue(MessageQueue);
  WinTerminate(AnchorBlock);
}

// The entry: argv[0] is the program's fully qualified file name, the only
// way it finds its own file. Never returns: ends with EXIT_NO_MEMORY when
// memory is missing, with EXIT_DAMAGED when the user stops at the
// corrupt-file box (a CRC or a signature that does not match), with
// EXIT_UNTRUSTED when a trust policy refuses the package, with
// EXIT_NO_PACKAGE_FILE when the package file cannot be reopened, and
// otherwise with the wizard's result (EXIT_INSTALL_FAILED when the
// installation told of errors). A stop request ends it with EXIT_CANCELLED;
// a crash signal ends it by that signal, the file being written removed.
int ProgramMain(int argc, char* argv[]) {
  const char* programName = argc > 0 ? argv[0] : nullptr;

  Context = CreateInstallContext();
  if (!Context) exit(EXIT_NO_MEMORY);
  InputBuffer = AllocateInputBuffer();
  if (!InputBuffer) exit(EXIT_NO_MEMORY);
  InflateInputBuffer = InputBuffer;
  InflateAllocate = AllocateForDecoder;
  HandleStopRequests();
  int answered = RunCommandLine(programName);
  if (answered >= 0) DosExit(EXIT_PROCESS, (ULONG)answered);

  AnchorBlock = WinInitialize(0);
  MessageQueue = WinCreateMsgQueue(AnchorBlock, MESSAGE_QUEUE_SIZE);

  StartOwnSignatureCheck(programName);  // hashes beside the CRC check
  ExitCode = CheckOwnFile(programName);
  int32_t signature = FinishOwnSignatureCheck(programName);
  if (signature & OWN_SIGNATURE_MISMATCH) ExitCode = VERIFY_CORRUPT;
  if (ExitCode == VERIFY_CORRUPT) {
    RunAsUninstallerCopy(programName);  // returns unless this is the uninstaller's copy
    ExitCode = (LONG)WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, CorruptFileText,
                                   programName ? programName : "", 0, CORRUPT_BOX_STYLE);
    if (ExitCode == MBID_OK) exit(EXIT_DAMAGED);
  }
  if (signature & OWN_SIGNATURE_REFUSED) {
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, TrustRefusalText(), programName ? programName : "", 0, MB_OK | MB_ERROR);
    exit(EXIT_UNTRUSTED);
  }

  Context->packageFile = programName ? CrtOpen(programName, "rb") : nullptr;
  if (Context->packageFile) {
    ExitCode = (LONG)WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, WizardDialogProc, 0, DLG_WIZARD, nullptr);
    if (ExitCode == 0 && InstallationErrors > 0) ExitCode = EXIT_INSTALL_FAILED;
  } else {
    ReportNoPackageFile(programName);
    ExitCode = EXIT_NO_PACKAGE_FILE;
  }

  ShutDown();
  DosExit(EXIT_PROCESS, (ULONG)ExitCode);
}
