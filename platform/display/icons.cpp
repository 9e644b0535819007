// The desktop shell's icons, handed down to it: the system pointers for a
// program, a folder, a text file and a help file, as PNG files.
#include <string>

#include "platform/display/frontends.h"
#include "platform/gpi/gfx.h"
#include "platform/pmwin.h"

namespace vorn {

bool DesktopIconPng(shell::ObjectIcon icon, std::string& png) {
  LONG pointer = SPTR_PROGRAM;
  switch (icon) {
    case shell::ObjectIcon::Program: pointer = SPTR_PROGRAM; break;
    case shell::ObjectIcon::Folder: pointer = SPTR_FOLDER; break;
    case shell::ObjectIcon::Text: pointer = SPTR_FILE; break;
    case shell::ObjectIcon::Help: pointer = SPTR_ICONQUESTION; break;
  }
  const gfx::Image* image = gfx::SystemPointerImage(pointer);
  return image && gfx::EncodePng(*image, png);
}

}  // namespace vorn
