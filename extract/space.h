// The free-space check at the installation's start.
#pragma once

// Compares what the installation will write into the accepted destination
// with the free space of its file system (the space of the files it
// replaces counts as free), when the package records its decoded sizes.
// Returns 1 to install: enough space, no sizes to check, or Yes at the
// question "... Install anyway?". Returns 0 after No: the wizard is back
// at the destination step. An unattended run that is short of space ends
// the program with EXIT_INSTALL_FAILED, nothing written.
int CheckFreeSpace(void);
