// The installation run: every catalogued file written into the destination.
#pragma once

#include <cstdio>

#include "startup/context.h"  // FailedFiles, InstallationErrors

struct InstallCatalogue;

void RunInstallation(void);
void ExtractEntry(InstallCatalogue* catalogue, FILE* packageFile, int index, const char* destinationPath);

// Removes the temporary file being written, if there is one; allocates
// nothing, so that a signal handler may call it.
void RemoveActiveTemporary(void);
