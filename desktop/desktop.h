// The desktop folder and one object per installed file.
#pragma once

struct InstallCatalogue;

// What CreateDesktopObjects returns: all made, an object failed (the
// folder exists), the folder failed (nothing was made), all made but the
// user's desktop does not show all of them.
#define DESKTOP_DONE 0
#define DESKTOP_NO_OBJECT 1
#define DESKTOP_NO_FOLDER 2
#define DESKTOP_NOT_SHOWN 3

int CreateDesktopObjects(InstallCatalogue* catalogue, const char* destinationPath);
