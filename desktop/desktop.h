// The desktop folder and one object per installed file.
#pragma once

struct InstallCatalogue;

void CreateDesktopObjects(InstallCatalogue* catalogue, const char* destinationPath);
