// Pointers and icons: WinLoadPointer, WinDestroyPointer, WinQuerySysPointer.
// A loaded pointer owns its image in a handle table; a handle is
// (generation << 16) | (slot + 1), and a destroyed handle stays refused when
// its slot is reused. System pointers have fixed handles (0xFFFF0000 | SPTR_*)
// and cannot be destroyed; asking for a copy gives a loaded pointer instead.
#include <memory>
#include <vector>

#include "platform/gpi/gfx.h"
#include "platform/pmwin.h"

namespace vorn::gfx {

namespace {

constexpr HPOINTER kSystemBase = 0xFFFF0000u;

struct PointerSlot {
  uint16_t generation = 1;
  bool used = false;
  Image image;
};

std::vector<std::unique_ptr<PointerSlot>>& Slots() {
  static std::vector<std::unique_ptr<PointerSlot>> slots;
  return slots;
}

PointerSlot* SlotOf(HPOINTER h) {
  if (h >= kSystemBase) return nullptr;
  size_t index = h & 0xFFFF;
  auto& slots = Slots();
  if (index == 0 || index > slots.size()) return nullptr;
  PointerSlot* slot = slots[index - 1].get();
  return slot->used && slot->generation == (h >> 16) ? slot : nullptr;
}

HPOINTER AddPointer(Image image) {
  auto& slots = Slots();
  size_t index = 0;
  while (index < slots.size() && slots[index]->used) index++;
  if (index == slots.size()) {
    if (slots.size() >= 0xFFFF) return 0;
    slots.push_back(std::make_unique<PointerSlot>());
  }
  PointerSlot& slot = *slots[index];
  slot.used = true;
  slot.image = std::move(image);
  return ((HPOINTER)slot.generation << 16) | (HPOINTER)(index + 1);
}

}  // namespace

const Image* PointerImage(HPOINTER hptr) {
  if (hptr > kSystemBase) return SystemPointerImage((LONG)(hptr - kSystemBase));
  PointerSlot* slot = SlotOf(hptr);
  return slot ? &slot->image : nullptr;
}

// Rows run top to bottom; a row shorter than the image, or missing, is
// transparent where it has no characters.
bool ImageFromResource(const POINTERIMAGE& res, Image& out) {
  out = Image{};
  if (res.cx < 1 || res.cy < 1 || res.cx > 256 || res.cy > 256 || !res.rows) return false;
  uint32_t lookup[256] = {};
  bool known[256] = {};
  for (ULONG i = 0; res.palette && i < res.cPalette; i++) {
    unsigned char ch = (unsigned char)res.palette[i].ch;
    lookup[ch] = 0xFF000000u | (res.palette[i].rgb & 0xFFFFFF);
    known[ch] = true;
  }
  known[(unsigned char)'.'] = known[(unsigned char)' '] = false;
  out.cx = res.cx;
  out.cy = res.cy;
  out.rgba.assign((size_t)res.cx * res.cy, 0);
  for (LONG y = 0; y < res.cy; y++) {
    const char* row = res.rows[y];
    for (LONG x = 0; row && x < res.cx && row[x]; x++) {
      unsigned char ch = (unsigned char)row[x];
      if (known[ch]) out.rgba[(size_t)y * res.cx + x] = lookup[ch];
    }
  }
  return true;
}

HPOINTER LoadPointerFrom(const RESOURCETABLE& table, ULONG id) {
  for (ULONG i = 0; table.entries && i < table.count; i++) {
    const RESOURCE& r = table.entries[i];
    if (r.type != RT_POINTER || r.id != id || !r.data) continue;
    Image image;
    if (!ImageFromResource(*(const POINTERIMAGE*)r.data, image)) return 0;
    return AddPointer(std::move(image));
  }
  return 0;
}

}  // namespace vorn::gfx

// Module handle 0 is the program's own resources; there are no others. 0 when
// the program has no pointer of that id.
HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres) {
  if (hmod != 0) return 0;
  return vorn::gfx::LoadPointerFrom(ProgramResources, idres);
}

// FALSE for system pointers and for unknown or already destroyed handles.
BOOL WinDestroyPointer(HPOINTER hptr) {
  vorn::gfx::PointerSlot* slot = vorn::gfx::SlotOf(hptr);
  if (!slot) return FALSE;
  slot->used = false;
  slot->image = vorn::gfx::Image{};
  slot->generation = (uint16_t)(slot->generation >= 0x7FFF ? 1 : slot->generation + 1);
  return TRUE;
}

// The shared handle of a system pointer, or with fCopy a new pointer of its
// own that the caller destroys; 0 for an unknown SPTR_ value.
HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fCopy) {
  const vorn::gfx::Image* image = vorn::gfx::SystemPointerImage(iptr);
  if (!image) return 0;
  if (fCopy) return vorn::gfx::AddPointer(*image);
  return vorn::gfx::kSystemBase | (HPOINTER)iptr;
}
