// The desktop shell's icons, handed down to it: the system pointers for a
// program, a folder, a text file and a help file, as PNG files.
#include <string>

#include "platform/display/frontends.h"
#include "platform/gpi/gfx.h"
#include "platform/pmwin.h"

namespace vorn::display {

bool DesktopIconPng(wp::ObjectIcon icon, std::string& png) {
  LONG pointer = SPTR_PROGRAM;
  switch (icon) {
    case wp::ObjectIcon::Program: pointer = SPTR_PROGRAM; break;
    case wp::ObjectIcon::Folder: pointer = SPTR_FOLDER; break;
    case wp::ObjectIcon::Text: pointer = SPTR_FILE; break;
    case wp::ObjectIcon::Help: pointer = SPTR_ICONQUESTION; break;
  }
  const gpi::Image* image = gpi::SystemPointerImage(pointer);
  return image && gpi::EncodePng(*image, png);
}

}  // namespace vorn::display
