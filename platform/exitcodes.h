// The exit codes of every program: the installer (vorn-setup, its test
// variant vorn-setup-test and vorn-setup-static), its uninstaller (the same
// programs started with --uninstall), the platform it runs on, and
// vorn-pack. Each number is written here and nowhere else; the tables of
// README.md, docs/installer.md, docs/packing.md, docs/vorn-pack.1 and the
// installer's --help are checked against this file (tests/e2e/exitcodes_test.cpp).
//
// A name of the installer's is EXIT_..., of the uninstaller's alone
// EXIT_UNINSTALL_..., of vorn-pack's PACK_EXIT_... Two names may share a
// number where the documentation tells them as one code (3). Besides these,
// a crash signal N ends the installer by that signal, which a shell shows as
// 128 + N.
#pragma once

// The installer.
#define EXIT_DONE 0  // the wizard ended: finished, or cancelled by the user
// The file is damaged (its CRC or its signature) and the user stopped at the
// warning; --check, --info, --list, --extract: the file is damaged.
#define EXIT_DAMAGED 1
// The wizard finished, but a file, the package or the desktop folder failed;
// --extract: a file failed; --unattended: too little free space.
#define EXIT_INSTALL_FAILED 2
#define EXIT_NO_PACKAGE_FILE 3  // the package file could not be opened a second time
// A trust policy refused the package (unsigned, or not by a trusted key), or
// it is not signed by the key of the installation it would replace and that
// was not accepted (No at the question; --unattended without
// --allow-signer-change).
#define EXIT_UNTRUSTED 3
#define EXIT_CANCELLED 4  // ended by SIGTERM, SIGINT, SIGHUP or SIGQUIT; the file being written removed
#define EXIT_NO_MEMORY 8  // the context, the input buffer, the checker or the catalogue cannot be had

// The uninstaller, besides EXIT_DONE (everything was removed),
// EXIT_INSTALL_FAILED (something could not be removed; the record stays for
// another run), EXIT_CANCELLED and EXIT_USAGE.
#define EXIT_UNINSTALL_KEPT 5       // done, but files the user changed or added were kept
#define EXIT_UNINSTALL_NO_RECORD 6  // no record for the destination, or one damaged or pointing outside it
#define EXIT_UNINSTALL_DECLINED 7   // the user answered No: nothing was removed

// The platform's, in the installer and its uninstaller alike. EXIT_USAGE: a
// command line, a script line or a setting (VORN_SCREEN) that cannot be used
// as written, and --unattended without --accept-licence.
#define EXIT_USAGE 64
#define EXIT_NO_DISPLAY 69   // no front end can run, or the program's own file cannot be found
#define EXIT_INPUT_ENDED 70  // the script ran out, or the terminal went, while a window waited for input

// vorn-pack.
#define PACK_EXIT_OK 0          // done: written, intact, every file extracted, printed
#define PACK_EXIT_DAMAGED 1     // the manifest has errors, or the package is damaged
#define PACK_EXIT_UNREADABLE 2  // a file cannot be read or written, or the command line is wrong
