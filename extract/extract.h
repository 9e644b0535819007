// The installation run: every catalogued file written into the destination.
#pragma once

#include <cstdio>

struct InstallCatalogue;

void RunInstallation(void);
void ExtractEntry(InstallCatalogue* catalogue, FILE* packageFile, int index, const char* destinationPath);

// How many files failed to install in this run (created, decoded or written
// incompletely, or refused for an unsafe name).
extern int FailedFiles;
