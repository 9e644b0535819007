// The installation run: every catalogued file written into the destination.
#pragma once

#include <cstdio>

#include "extract/writefile.h"  // RemoveActiveTemporary
#include "startup/context.h"    // FailedFiles, InstallationErrors

struct InstallCatalogue;

void RunInstallation(void);
void ExtractEntry(InstallCatalogue* catalogue, FILE* packageFile, int index, const char* destinationPath);

// Opens the destination that the destination page has just accepted and
// holds it for the whole installation: ExtractEntry for that path reaches
// every file through this descriptor, never through the path again.
void HoldDestination(const char* path);
