// The desktop folder named after the product and one object per installed
// file: a program, a viewer, an editor, a windowed command processor, or a
// shadow of the file.
#include "desktop/desktop.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "extract/record.h"
#include "package/catalogue.h"
#include "platform/pmwp.h"
#include "wizard/format.h"
#include "wizard/wizard.h"

// Characters of the product title that go into the folder ID.
#define FOLDER_TITLE_CHARS 8
// Object-ID variants tried: the ID itself and the letters A to X; Y is taken
// without a further query.
#define ID_QUERIES 25

// Returns a copy of a value for a setup string, allocated, with every ';' and
// '^' escaped by a '^', so that the value cannot end its key or add keys of
// its own.
static char* EscapeSetupValue(const char* value) {
  size_t length = 0;
  for (const char* at = value; *at != '\0'; at++) length += (*at == ';' || *at == '^') ? 2 : 1;
  char* text = (char*)malloc(length + 1);
  if (text == nullptr) return nullptr;
  char* out = text;
  for (const char* at = value; *at != '\0'; at++) {
    if (*at == ';' || *at == '^') *out++ = '^';
    *out++ = *at;
  }
  *out = '\0';
  return text;
}

// Returns the folder ID: "<", the first 8 characters of the title, "_FOLDER>".
static char* BuildFolderId(const char* title) {
  return FormatText("<%.*s_FOLDER>", FOLDER_TITLE_CHARS, title != nullptr ? title : "");
}

// Returns the entry's object ID, "<" name "_SHORTCUT>" with the first dot made
// '_', made unique against the desktop: when the ID is taken, the letter three
// places before its end becomes 'A', then 'B', up to 'Y'.
static char* BuildObjectId(InstallCatalogue* catalogue, const char* name) {
  char* id = FormatText("<%s_SHORTCUT>", name != nullptr ? name : "");
  if (id == nullptr) return nullptr;
  char* dot = strchr(id, '.');
  if (dot != nullptr) *dot = '_';
  size_t letterAt = strlen(id) - 3;
  for (int k = 0;;) {
    catalogue->foundObject = WinQueryObject(id);
    if (catalogue->foundObject == NULLHANDLE) break;
    id[letterAt] = (char)('A' + k);
    k++;
    if (k >= ID_QUERIES) break;
  }
  return id;
}

// The class, title and setup string of the object of one entry, or a zero
// class for KIND_NONE.
struct ObjectRequest {
  const char* className;
  const char* title;
  char* setup;
};

// Returns the object that an entry's kind letter asks for; upper-case letters
// only, anything else is a program. The values are escaped for the setup
// string.
static ObjectRequest DescribeObject(const CatalogueEntry* entry, const char* path, const char* name,
                                    const char* objectId) {
  ObjectRequest request = {"WPProgram", entry->objectTitle != nullptr ? entry->objectTitle : "", nullptr};
  switch (entry->kindLetter) {
    case KIND_NONE:
      request.className = nullptr;
      break;
    case KIND_SHADOW:
      request.className = "WPShadow";
      request.title = entry->name != nullptr ? entry->name : "";
      request.setup = FormatText("SHADOWID=%s%s;OBJECTID=%s;", path, name, objectId);
      break;
    case KIND_HELP:
      request.setup = FormatText("PROGTYPE=PM;EXENAME=view.exe;PARAMETERS=%s%s;OBJECTID=%s;", path, name, objectId);
      break;
    case KIND_TEXT:
      request.setup = FormatText("PROGTYPE=PM;EXENAME=e.exe;PARAMETERS=%s%s;OBJECTID=%s;", path, name, objectId);
      break;
    case KIND_COMMAND:
      request.setup = FormatText("PROGTYPE=WINDOWABLEVIO;EXENAME=cmd.exe;PARAMETERS=/K %s%s;OBJECTID=%s;", path,
                                 name, objectId);
      break;
    default:
      request.setup = FormatText("PROGTYPE=PM;EXENAME=%s%s;STARTUPDIR=%s;OBJECTID=%s;", path, name, path, objectId);
      break;
  }
  return request;
}

// Tells, in a message line, that the user's desktop does not show an object
// that was made, and why. Returns 1 when it was told, 0 when it is shown.
static int ReportNotShown(HOBJECT object, const char* destinationPath, const char* name) {
  const char* format;
  switch (WpQueryObjectExport(object)) {
    case EXPORT_SHOWN: return 0;
    case EXPORT_UNEXPRESSIBLE: format = "No launcher for %s%s on your desktop: its name cannot be written in one"; break;
    case EXPORT_OUTSIDE: format = "No launcher for %s%s on your desktop: it lies outside the destination"; break;
    default: format = "Error showing %s%s on your desktop"; break;
  }
  AddFormattedLine(format, destinationPath, name);
  return 1;
}

// Creates the object of one entry in the folder. Returns 0 when it was made
// or the entry asks for none, 1 when the creation failed.
static int CreateEntryObject(InstallCatalogue* catalogue, int index, const char* path, const char* folderId) {
  const CatalogueEntry* entry = &catalogue->entries[index];
  char* objectId = BuildObjectId(catalogue, entry->name);
  char* name = EscapeSetupValue(entry->name != nullptr ? entry->name : "");
  char* escapedId = objectId != nullptr ? EscapeSetupValue(objectId) : nullptr;
  int failed = 0;
  if (objectId == nullptr || name == nullptr || escapedId == nullptr) {
    failed = entry->kindLetter != KIND_NONE;
  } else {
    ObjectRequest request = DescribeObject(entry, path, name, escapedId);
    if (request.className != nullptr) {
      catalogue->objectHandle = request.setup != nullptr
                                    ? WinCreateObject(request.className, request.title, request.setup, folderId,
                                                      CO_UPDATEIFEXISTS)
                                    : NULLHANDLE;
      failed = catalogue->objectHandle == NULLHANDLE;
    }
    free(request.setup);
  }
  free(escapedId);
  free(name);
  free(objectId);
  return failed;
}

// Tells that an entry whose file was not installed gets no object; entries
// that ask for none pass silently. Returns 1 when it was told.
static int ReportNoObject(const CatalogueEntry* entry, const char* destinationPath) {
  if (entry->kindLetter == KIND_NONE) return 0;
  AddFormattedLine("No desktop object for %s%s: the file was not installed", destinationPath,
                   entry->name != nullptr ? entry->name : "");
  return 1;
}

// Creates the object "Uninstall TITLE" in the folder: it starts the
// uninstaller's copy, kept beside the install record, for this destination.
// Returns 0 when it was made or there is no copy to start (the
// installation's record tells why), 1 when the creation failed.
static int CreateUninstallObject(InstallCatalogue* catalogue, const char* destinationPath, const char* folderId) {
  std::string copy = WriteUninstallerCopy(destinationPath);
  catalogue->objectHandle = NULLHANDLE;
  if (copy.empty()) return 0;
  std::string destination = destinationPath;
  if (destination.size() > 3 && destination.back() == '\\') destination.pop_back();
  const char* title = catalogue->titleText != nullptr ? catalogue->titleText : "";
  // One per destination: the product installed twice has two.
  std::string record = RecordFileName(destinationPath);
  char* id = FormatText("<%.*s_UNINSTALL_%.8s>", FOLDER_TITLE_CHARS, title, record.c_str() + 5);
  char* escapedId = id != nullptr ? EscapeSetupValue(id) : nullptr;
  char* exe = EscapeSetupValue(copy.c_str());
  char* dest = EscapeSetupValue(destination.c_str());
  char* setup = escapedId != nullptr && exe != nullptr && dest != nullptr
                    ? FormatText("PROGTYPE=PM;EXENAME=%s;PARAMETERS=--uninstall --dest \"%s\";OBJECTID=%s;", exe, dest,
                                 escapedId)
                    : nullptr;
  char* objectTitle = FormatText("Uninstall %s", title);
  HOBJECT object = setup != nullptr && objectTitle != nullptr
                       ? WinCreateObject("WPProgram", objectTitle, setup, folderId, CO_UPDATEIFEXISTS)
                       : NULLHANDLE;
  catalogue->objectHandle = object;
  free(objectTitle);
  free(setup);
  free(dest);
  free(exe);
  free(escapedId);
  free(id);
  return object == NULLHANDLE;
}

// Creates the product's folder on the desktop (updated when it exists) and,
// in index order, one object per installed entry; an entry whose file was
// not installed gets none, and a line saying so. A folder that cannot be
// made gets a message and no objects; an object that cannot be made gets a
// message and ends the run, leaving the earlier objects in place. A folder
// or object that was made but that the user's desktop does not show gets a
// message of its own (one for the folder, then none for what it holds).
// Last comes the object that starts the uninstaller.
// Returns DESKTOP_DONE, DESKTOP_NO_OBJECT, DESKTOP_NO_FOLDER or
// DESKTOP_NOT_SHOWN.
int CreateDesktopObjects(InstallCatalogue* catalogue, const char* destinationPath) {
  char* folderId = BuildFolderId(catalogue->titleText);
  char* escapedFolderId = folderId != nullptr ? EscapeSetupValue(folderId) : nullptr;
  char* setup = escapedFolderId != nullptr ? FormatText("MINWIN=DESKTOP;OBJECTID=%s", escapedFolderId) : nullptr;
  const char* destination = destinationPath != nullptr ? destinationPath : "";
  char* path = EscapeSetupValue(destination);
  HOBJECT folder = NULLHANDLE;
  int result = DESKTOP_DONE;
  if (setup != nullptr && path != nullptr)
    folder = WinCreateObject("WPFolder", catalogue->titleText != nullptr ? catalogue->titleText : "", setup,
                             "<WP_DESKTOP>", CO_UPDATEIFEXISTS);
  catalogue->objectHandle = folder;
  int folderShown = 1;
  if (folder == NULLHANDLE) {
    AddMessageLine("Error creating application folder on your desktop");
    result = DESKTOP_NO_FOLDER;
  } else if (WpQueryObjectExport(folder) != EXPORT_SHOWN) {
    AddMessageLine("Error showing the application folder on your desktop");
    folderShown = 0;
    result = DESKTOP_NOT_SHOWN;
  }
  if (folder != NULLHANDLE && catalogue->lastEntryIndex != NO_ENTRY) {
    int last = catalogue->lastEntryIndex < PACKAGE_MAX_FILES ? catalogue->lastEntryIndex : PACKAGE_MAX_FILES - 1;
    for (int i = 0; i <= last; i++) {
      if (!catalogue->entries[i].installed) {
        ReportNoObject(&catalogue->entries[i], destination);
        continue;
      }
      if (CreateEntryObject(catalogue, i, path, folderId) != 0) {
        AddMessageLine("Error creating application incon in application folder");
        result = DESKTOP_NO_OBJECT;
        break;
      }
      const CatalogueEntry* entry = &catalogue->entries[i];
      if (folderShown && entry->kindLetter != KIND_NONE &&
          ReportNotShown(catalogue->objectHandle, destination, entry->name != nullptr ? entry->name : ""))
        result = DESKTOP_NOT_SHOWN;
    }
  }
  if (folder != NULLHANDLE && result != DESKTOP_NO_OBJECT) {
    if (CreateUninstallObject(catalogue, destination, folderId) != 0) {
      AddMessageLine("Error creating the uninstaller's object in application folder");
      result = DESKTOP_NO_OBJECT;
    } else if (folderShown && catalogue->objectHandle != NULLHANDLE &&
               WpQueryObjectExport(catalogue->objectHandle) != EXPORT_SHOWN) {
      AddMessageLine("Error showing the uninstaller on your desktop");
      result = DESKTOP_NOT_SHOWN;
    }
  }
  free(path);
  free(setup);
  free(escapedFolderId);
  free(folderId);
  return result;
}
