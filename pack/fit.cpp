#include "pack/fit.h"

#include <cstdlib>

#include "pack/text.h"
#include "platform/gpi/gfx.h"
#include "platform/pmwin.h"
#include "wizard/tembo.h"

namespace vornpack {
namespace {

// The exported desktop folder is a host directory named after the title; the
// name keeps its first 200 bytes (UTF-8), leaving room for " (N).desktop".
const size_t kFolderNameBytes = 200;

const DIALOGTEMPLATE* FindTemplate(ULONG id) {
  for (ULONG i = 0; i < ProgramResources.count; i++) {
    const RESOURCE& r = ProgramResources.entries[i];
    if (r.type == RT_DIALOG && r.id == id) return static_cast<const DIALOGTEMPLATE*>(r.data);
  }
  return nullptr;
}

// Where a text is shown: its width in pixels and the font's point size.
struct Room {
  int pixels = 0;
  int points = 8;
  const char* what = "";
};

// The room of control `id` of dialog template `templateId`: its width (2
// pixels a dialog unit) and the point size of its font, or of the dialog's.
Room ControlRoom(ULONG templateId, USHORT id, const char* what) {
  Room room;
  room.what = what;
  const DIALOGTEMPLATE* t = FindTemplate(templateId);
  if (t == nullptr) return room;
  for (ULONG i = 0; i < t->cItems; i++) {
    const DIALOGITEM& item = t->items[i];
    if (item.id != id) continue;
    const char* font = item.pszFont != nullptr ? item.pszFont : t->pszFont;
    if (font != nullptr && atoi(font) > 0) room.points = atoi(font);
    room.pixels = int(item.cx) * 2;
    break;
  }
  return room;
}

// The message list's room for the text of one item: the list box less its
// 1-pixel border on each side and its vertical scroll bar, and less the 2
// pixels the list keeps on either side of an item's text. A wider item makes
// the list scroll sideways.
Room MessageListRoom() {
  Room room = ControlRoom(DLG_WIZARD, IDC_MESSAGES, "the message list");
  room.pixels -= 2 + int(WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL)) + 4;
  return room;
}

int Width(const Room& room, const std::string& cp850) {
  return vorn::gpi::TextWidth(room.points, cp850.data(), int(cp850.size()));
}

// "FIELD: N pixels wide, wider than the M pixels of WHERE (CONSEQUENCE)",
// or nothing when the text fits.
void Measure(std::vector<std::string>& out, const std::string& field, const std::string& cp850,
             const Room& room, const char* consequence) {
  int width = Width(room, cp850);
  if (width <= room.pixels) return;
  out.push_back(field + ": " + std::to_string(width) + " pixels wide, wider than the " +
                std::to_string(room.pixels) + " pixels of " + room.what + " (" + consequence + ")");
}

// The text of an introduction or licence payload: in front of its Ctrl-Z.
std::string TextOf(const std::string& payload) { return payload.substr(0, payload.find('\x1A')); }

void CheckLicence(std::vector<std::string>& out, const Manifest& manifest) {
  Room room = MessageListRoom();
  std::string text = TextOf(manifest.licencePayload);
  size_t start = 0;
  for (int line = 1; start < text.size(); line++) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    Measure(out, manifest.licenceField + " line " + std::to_string(line), text.substr(start, end - start),
            room, "the list scrolls sideways to show it; wrap the line");
    start = end + 2;
  }
}

// The default directory appears in the create question as "[C:\DIR\]" (with
// the boot drive's letter), which the question box breaks only at blanks.
void CheckDefaultDir(std::vector<std::string>& out, const Manifest& manifest) {
  std::string dir = manifest.defaultDirPayload.substr(0, manifest.defaultDirPayload.find('\0'));
  if (dir.empty()) return;
  std::string path = "C:" + dir + (dir.back() == '\\' ? "" : "\\");
  Room question = ControlRoom(DLG_QUESTION, IDC_QUESTION_TEXT, "the question box's text");
  std::string bracketed = "[" + path + "]";
  std::string widest;
  for (size_t start = 0; start <= bracketed.size();) {
    size_t end = bracketed.find(' ', start);
    if (end == std::string::npos) end = bracketed.size();
    std::string word = bracketed.substr(start, end - start);
    if (Width(question, word) > Width(question, widest)) widest = word;
    start = end + 1;
  }
  Measure(out, "default_dir", widest, question, "the create question cuts it");
}

void CheckTitle(std::vector<std::string>& out, const Manifest& manifest) {
  std::string title = ToUtf8(manifest.titlePayload.substr(0, manifest.titlePayload.find('\0')));
  if (title.size() <= kFolderNameBytes) return;
  out.push_back("title: " + std::to_string(title.size()) + " bytes in UTF-8, more than the " +
                std::to_string(kFolderNameBytes) +
                " of the desktop folder's name on the Linux desktop (the name is cut there)");
}

}  // namespace

std::vector<std::string> CheckTextFit(const Manifest& manifest) {
  std::vector<std::string> out;
  CheckTitle(out, manifest);
  Measure(out, "intro", TextOf(manifest.introPayload),
          ControlRoom(DLG_WIZARD, IDC_INTRO, "the wizard's introduction line"), "it is cut at both ends");
  CheckLicence(out, manifest);
  CheckDefaultDir(out, manifest);
  for (std::string& warning : out) warning = manifest.path + ": " + warning;
  return out;
}

}  // namespace vornpack
