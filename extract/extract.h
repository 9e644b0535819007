// The installation run: every catalogued file written into the destination.
#pragma once

#include <cstdio>

#include "startup/context.h"  // FailedFiles

struct InstallCatalogue;

void RunInstallation(void);
void ExtractEntry(InstallCatalogue* catalogue, FILE* packageFile, int index, const char* destinationPath);
