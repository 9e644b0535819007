// The desktop shell: creating and finding objects.
#pragma once

#include "platform/os2def.h"

#define CO_FAILIFEXISTS 0
#define CO_REPLACEIFEXISTS 1
#define CO_UPDATEIFEXISTS 2

// Creates an object of a class, with a title and a setup string of KEY=value;
// pairs, in the folder named by an object ID such as "<WP_DESKTOP>".
// Returns its handle, 0 on failure.
HOBJECT WinCreateObject(PCSZ pszClassName, PCSZ pszTitle, PCSZ pszSetupString, PCSZ pszLocation, ULONG ulFlags);
// The handle of the object with that object ID, 0 when there is none.
HOBJECT WinQueryObject(PCSZ pszObjectID);

// What the user's own desktop shows of an object that WinCreateObject made or
// updated (the shell shows its desktop folder in a directory of the host's
// desktop, with a launcher per program and a link per shadow):
#define EXPORT_SHOWN 0          // shown; also when the host desktop is not used or the object lies in no folder it shows
#define EXPORT_UNEXPRESSIBLE 1  // no launcher: its command holds a character a launcher cannot hold
#define EXPORT_OUTSIDE 2        // not shown: the file it names lies outside the directory its path starts in
#define EXPORT_FAILED 3         // not shown: its directory, launcher or link could not be written
// The export result of the object with that handle, as its latest
// WinCreateObject in this process left it; EXPORT_SHOWN for any other handle.
ULONG WpQueryObjectExport(HOBJECT hobj);

// Removes the files the desktop shell is writing at this moment (the store's
// next version, a launcher, an icon, a link), for a process that ends on a
// stop signal: it may be called from a signal handler. What was written
// before stays.
void WpRemoveTemporaries(void);

// What this process's WinCreateObject calls made or updated, in the order
// they were first made: the object ID of the entry at `index` and the host
// path (UTF-8) of what the user's desktop shows for it (a directory, a
// launcher, a link; empty when nothing). The icons the desktop export
// installed follow the objects, with an empty ID. FALSE past the last one.
BOOL WpQueryCreated(ULONG index, PSZ pszObjectID, ULONG cbObjectID, PSZ pszExported, ULONG cbExported);
// The directories the desktop export made in this process to put its icons
// in (host paths, UTF-8, outermost first): the one at `index`, FALSE past
// the last.
BOOL WpQueryMadeDirectory(ULONG index, PSZ pszPath, ULONG cbPath);
// Removes an object from the desktop with what the user's desktop shows of
// it: a launcher, a link, or a folder's directory when nothing else is in it.
// A folder that still holds objects is not removed. When no object the
// desktop shows is left, the icons the export installed go too. FALSE when
// there is no such object or the desktop could not be changed.
BOOL WinDestroyObject(HOBJECT hobj);
