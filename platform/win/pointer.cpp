// Pointers and icons: WinLoadPointer, WinDestroyPointer, WinQuerySysPointer.
// A loaded pointer owns its image in a handle table (base::HandleTable's
// rule: a destroyed handle stays refused when its slot is reused). System
// pointers have fixed handles (0xFFFF0000 | SPTR_*), above every loaded one,
// and cannot be destroyed; asking for a copy gives a loaded pointer instead.
#include <memory>
#include <vector>

#include "platform/base/handles.h"
#include "platform/gpi/gfx.h"
#include "platform/pmwin.h"
#include "platform/win/pointer.h"

namespace vorn::wm {

namespace {

constexpr HPOINTER kSystemBase = 0xFFFF0000u;

base::HandleTable<gpi::Image>& Pointers() {
  static base::HandleTable<gpi::Image> pointers;
  return pointers;
}

HPOINTER AddPointer(gpi::Image image) { return Pointers().Add(std::make_unique<gpi::Image>(std::move(image))); }

}  // namespace

const gpi::Image* PointerImage(HPOINTER hptr) {
  if (hptr > kSystemBase) return gpi::SystemPointerImage((LONG)(hptr - kSystemBase));
  return hptr < kSystemBase ? Pointers().Find(hptr) : nullptr;
}

// Rows run top to bottom; a row shorter than the image, or missing, is
// transparent where it has no characters.
bool ImageFromResource(const POINTERIMAGE& res, gpi::Image& out) {
  out = gpi::Image{};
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
    gpi::Image image;
    if (!ImageFromResource(*(const POINTERIMAGE*)r.data, image)) return 0;
    return AddPointer(std::move(image));
  }
  return 0;
}

}  // namespace vorn::wm

// Module handle 0 is the program's own resources; there are no others. 0 when
// the program has no pointer of that id.
HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres) {
  if (hmod != 0) return 0;
  return vorn::wm::LoadPointerFrom(ProgramResources, idres);
}

// FALSE for system pointers and for unknown or already destroyed handles.
BOOL WinDestroyPointer(HPOINTER hptr) {
  return hptr < vorn::wm::kSystemBase && vorn::wm::Pointers().Remove(hptr);
}

// The shared handle of a system pointer, or with fCopy a new pointer of its
// own that the caller destroys; 0 for an unknown SPTR_ value.
HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fCopy) {
  const vorn::gpi::Image* image = vorn::gpi::SystemPointerImage(iptr);
  if (!image) return 0;
  if (fCopy) return vorn::wm::AddPointer(*image);
  return vorn::wm::kSystemBase | (HPOINTER)iptr;
}
