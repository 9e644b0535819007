// The setup file's own command line. With no arguments nothing here runs and
// the program starts its wizard as always; with arguments the platform's
// start-up hands them to ProgramArguments first, and ProgramMain asks
// RunCommandLine whether they are answered without the wizard.
#pragma once

#include <string>

// How the platform's start-up goes on after ProgramArguments returned -1.
#define START_WIZARD 0      // the wizard on the front end chosen as always (--log alone)
#define START_NO_DISPLAY 1  // no front end: ProgramMain answers (--info, --list, --check, --extract)
#define START_SCRIPTED 2    // the headless front end following `script` (--unattended)
#define START_UNINSTALL 3   // the front end chosen as always, then RunUninstallStep (--uninstall)

// Reads the arguments (argv[1] on) for the program whose own file is the
// host path `ownFile`. Returns an exit code when the program is to end at
// once (--help, --version, a wrong command line, a refused --unattended,
// --uninstall), after printing what it has to; -1 to go on as `startMode`
// says, with `script` holding the script text for START_SCRIPTED.
int ProgramArguments(int argc, char* argv[], const char* ownFile, int* startMode, std::string* script);

// Called by ProgramMain once the context and the input buffer exist: runs
// --info, --list, --check or --extract for the program file `programName`
// (its platform path) and returns the exit code, or returns -1 when the
// wizard is to run.
int RunCommandLine(const char* programName);

// Undoes the installation (--uninstall) once the front end is open, and
// returns the exit code; --uninstall --unattended runs from
// ProgramArguments, with no front end.
int RunUninstallStep(void);

// Undoes an installation (startup/uninstall.cpp): gets --uninstall
// [--unattended] [--dest PATH].
int RunUninstall(int argc, char* argv[]);

// The usage text of --help.
const char* UsageText(void);

// True in an unattended run (--unattended): the free-space check ends the
// program instead of asking.
bool UnattendedRun(void);
// True when --allow-signer-change was given (with --unattended): an
// installation over one from a package signed by another key goes on.
bool SignerChangeAllowed(void);
