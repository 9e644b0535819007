// The window front end: one host window on the real screen for each shown
// top-level window of the program, placed where the platform places it and
// owned by its owner's host window, on X11 or Wayland through SDL2. It
// presents pixels, delivers mouse and keyboard input and plays DosBeep's
// tones; everything else is the window system's business.
//
// SDL2 is opened with dlopen when this front end is chosen, and its calls are
// taken from the library once, into the table below: the program names no
// SDL library, and runs without one. SDL's header is included for its types
// and constants only.

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display/frontends.h"
#include "platform/dos/paths.h"
#include "platform/gpi/gfx.h"
#include "platform/pmwin.h"

namespace vorn::display {
namespace {

constexpr char kSdlLibrary[] = "libSDL2-2.0.so.0";
constexpr char kSdlPackage[] = "libsdl2-2.0-0";

// Every SDL call this front end makes.
#define VORN_SDL_CALLS(X)                                                                                       \
  X(SDL_Init) X(SDL_InitSubSystem) X(SDL_Quit) X(SDL_GetError) X(SDL_SetHint) X(SDL_LogSetOutputFunction)       \
  X(SDL_GetCurrentVideoDriver) X(SDL_GetDisplayBounds) X(SDL_CreateWindow) X(SDL_DestroyWindow)                 \
  X(SDL_GetWindowID) X(SDL_SetWindowTitle) X(SDL_SetWindowIcon) X(SDL_SetWindowPosition)                        \
  X(SDL_GetWindowPosition) X(SDL_SetWindowSize) X(SDL_ShowWindow) X(SDL_MinimizeWindow) X(SDL_RestoreWindow)    \
  X(SDL_RaiseWindow) X(SDL_SetWindowModalFor) X(SDL_GetWindowSurface) X(SDL_UpdateWindowSurface)                \
  X(SDL_ConvertPixels) X(SDL_CreateRGBSurfaceWithFormat) X(SDL_FreeSurface) X(SDL_PollEvent)                    \
  X(SDL_WaitEventTimeout) X(SDL_PushEvent) X(SDL_PumpEvents) X(SDL_GetTicks64) X(SDL_Delay) X(SDL_GetModState)  \
  X(SDL_GetMouseState) X(SDL_GetGlobalMouseState) X(SDL_StartTextInput) X(SDL_OpenAudioDevice)                  \
  X(SDL_CloseAudioDevice) X(SDL_QueueAudio) X(SDL_PauseAudioDevice)

struct SdlCalls {
#define VORN_SDL_MEMBER(name) decltype(&::name) name = nullptr;
  VORN_SDL_CALLS(VORN_SDL_MEMBER)
#undef VORN_SDL_MEMBER
};

const SdlCalls* sdl = nullptr;

// Opens the library and takes every call from it, once per process. Returns
// the table, or nullptr with a one-line reason naming the library and the
// package that holds it (a missing file, a damaged one, or one too old to have
// a call).
const SdlCalls* LoadSdl(std::string& reason) {
  static SdlCalls calls;
  static std::string failure;
  static bool tried = false;
  if (tried) {
    reason = failure;
    return sdl;
  }
  tried = true;
  if (void* lib = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL)) {
    const char* missing = nullptr;
#define VORN_SDL_RESOLVE(name) \
  if (!missing && !(calls.name = reinterpret_cast<decltype(calls.name)>(dlsym(lib, #name)))) missing = #name;
    VORN_SDL_CALLS(VORN_SDL_RESOLVE)
#undef VORN_SDL_RESOLVE
    if (missing) {
      failure = std::string(kSdlLibrary) + " is too old (no " + missing + "; Debian: " + kSdlPackage + ")";
      dlclose(lib);
    } else {
      sdl = &calls;
    }
  } else {
    // dlerror() reads "FILE: why"; the file is named here already.
    std::string why = dlerror();
    size_t colon = why.find(": ");
    if (colon != std::string::npos) why = why.substr(colon + 2);
    failure = std::string(kSdlLibrary) + " cannot be loaded (Debian: " + kSdlPackage + "): " + why;
  }
  reason = failure;
  return sdl;
}

// While one lives, standard error goes to /dev/null: the X, Wayland and sound
// libraries that SDL opens write their own complaints there ("XDG_RUNTIME_DIR
// is invalid", authorisation failures, missing sound cards), which would
// bury the one line the installer says itself.
class QuietStderr {
 public:
  QuietStderr() {
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    fflush(stderr);
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

void DropSdlLog(void*, int, SDL_LogPriority, const char*) {}

uint16_t ModifierFlags(Uint16 mod) {
  uint16_t kc = 0;
  if (mod & KMOD_SHIFT) kc |= KC_SHIFT;
  if (mod & KMOD_CTRL) kc |= KC_CTRL;
  if (mod & KMOD_ALT) kc |= KC_ALT;
  return kc;
}

// The platform's virtual key for a host key, 0 for a key that only types.
uint16_t VirtualKey(SDL_Keycode key, Uint16 mod) {
  switch (key) {
    case SDLK_RETURN: return VK_NEWLINE;
    case SDLK_KP_ENTER: return VK_ENTER;
    case SDLK_ESCAPE: return VK_ESC;
    case SDLK_TAB: return (mod & KMOD_SHIFT) ? VK_BACKTAB : VK_TAB;
    case SDLK_BACKSPACE: return VK_BACKSPACE;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PAGEUP;
    case SDLK_PAGEDOWN: return VK_PAGEDOWN;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CTRL;
    case SDLK_LALT: case SDLK_RALT: return VK_ALT;
    default:
      if (key >= SDLK_F1 && key <= SDLK_F10) return (uint16_t)(VK_F1 + (key - SDLK_F1));
      return 0;
  }
}

// The video drivers worth trying: those whose display variable is set, unless
// SDL_VIDEODRIVER names some. Empty when there is nothing to try.
std::string VideoDrivers() {
  const char* asked = getenv("SDL_VIDEODRIVER");
  if (asked && *asked) return asked;
  auto set = [](const char* name) {
    const char* v = getenv(name);
    return v && *v;
  };
  std::string list;
  if (set("DISPLAY")) list = "x11";
  if (set("WAYLAND_DISPLAY")) list += list.empty() ? "wayland" : ",wayland";
  return list;
}

// The display SDL tried, for a failure's message.
std::string DisplayName() {
  const char* x = getenv("DISPLAY");
  const char* w = getenv("WAYLAND_DISPLAY");
  std::string s;
  if (x && *x) s = std::string("DISPLAY=") + x;
  if (w && *w) s += (s.empty() ? "WAYLAND_DISPLAY=" : ", WAYLAND_DISPLAY=") + std::string(w);
  return s;
}

// One top-level window of the program and the host window that shows it.
struct Host {
  uint32_t hwnd = 0;
  SDL_Window* window = nullptr;
  Uint32 id = 0;
  TopLevel place;              // the last summary: rectangle, owner, title
  uint32_t ownerShown = 0;     // the owner its host was made modal for
  bool minimized = false;      // minimised by the platform
  bool shown = false;
  bool pressed = false;        // a mouse button is held in it
  int pressDx = 0, pressDy = 0;  // where the desktop had it then, less where it was put
  std::vector<uint32_t> pixels;  // what the host window shows, top row first
  SDL_Surface* icon = nullptr;
  const uint32_t* iconSource = nullptr;
};

// SDL connects to the session bus (for input methods and the screen saver)
// when it starts, and again whenever it finds no connection. With no
// session bus address libdbus falls back to "autolaunch:", which runs
// dbus-launch where it is installed (dbus-x11), and the message bus started
// so outlives the installer. So before SDL starts, the address list loses
// its "autolaunch:" entries; when none is left, the user's bus socket in
// XDG_RUNTIME_DIR stands in when there is one (libdbus's own first choice),
// and otherwise an address that no transport answers, so that SDL goes on
// without a bus. The process keeps that address for its children too (a
// program the desktop export starts launches no bus either).
void KeepSdlFromLaunchingABus() {
  const char* now = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!now) now = "";
  char* kept = (char*)malloc(strlen(now) + 1);
  if (!kept) return;
  size_t n = 0;
  for (const char* p = now; *p;) {
    const char* semi = strchr(p, ';');
    size_t len = semi ? (size_t)(semi - p) : strlen(p);
    if (len > 0 && strncmp(p, "autolaunch:", 11) != 0) {
      if (n) kept[n++] = ';';
      memcpy(kept + n, p, len);
      n += len;
    }
    p += len + (semi ? 1 : 0);
  }
  kept[n] = 0;
  if (n == 0) {
    // unix:path= and the socket's path, each byte but [-0-9A-Za-z_/.*] as %XX.
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    char socket[4096], address[sizeof socket * 3 + 16] = "disabled:";
    struct stat st {};
    if (runtime && *runtime && snprintf(socket, sizeof socket, "%s/bus", runtime) < (int)sizeof socket &&
        stat(socket, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid()) {
      size_t at = (size_t)snprintf(address, sizeof address, "unix:path=");
      for (const unsigned char* c = (const unsigned char*)socket; *c; ++c)
        at += (size_t)snprintf(address + at, sizeof address - at, isalnum(*c) || strchr("-_/.*", *c) ? "%c" : "%%%02X",
                               *c);
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
  } else if (strcmp(kept, now) != 0) {
    setenv("DBUS_SESSION_BUS_ADDRESS", kept, 1);
  }
  free(kept);
}

class SdlDisplay final : public Display {
 public:
  // Starts SDL's video and event parts on a window system. Fails with a
  // one-line reason when no window system answers.
  WindowFailure Open(std::string& reason) {
    std::string drivers = VideoDrivers();
    if (drivers.empty()) {
      reason = "neither DISPLAY nor WAYLAND_DISPLAY names a display";
      return WindowFailure::NoDisplay;
    }
    sdl->SDL_LogSetOutputFunction(DropSdlLog, nullptr);
    sdl->SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    KeepSdlFromLaunchingABus();
    int failed;
    {
      QuietStderr quiet;
      failed = sdl->SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER);
    }
    if (failed != 0) {
      reason = "no window system answers at " + DisplayName() + " (SDL: " + sdl->SDL_GetError() + ")";
      return WindowFailure::NoDisplay;
    }
    started_ = true;
    // Without a reachable window system SDL falls back to drivers that show
    // nothing (offscreen, dummy); a person would wait for a window that never
    // comes. Those count only when asked for by name in SDL_VIDEODRIVER.
    const char* driver = sdl->SDL_GetCurrentVideoDriver();
    const char* asked = getenv("SDL_VIDEODRIVER");
    bool windowSystem = driver && (strcmp(driver, "x11") == 0 || strcmp(driver, "wayland") == 0);
    if (!windowSystem && !(asked && *asked)) {
      reason = "no window system answers at " + DisplayName();
      return WindowFailure::NoDisplay;
    }
    // Only on X11 can a program place its windows and ask where the pointer is.
    x11_ = driver && strcmp(driver, "x11") == 0;
    // The frames' pixels are copied into each host window as they are. On
    // X11 they go straight to the server; left to itself SDL would load an
    // OpenGL driver for a texture to copy them through (on a machine without
    // a graphics card a software one: some 90 MB more memory and 60 ms more
    // before the first window) and, to give the window the OpenGL flag,
    // destroy it and make another once it is shown. A user's own
    // SDL_FRAMEBUFFER_ACCELERATION still wins over this.
    if (x11_) sdl->SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    sdl->SDL_StartTextInput();
    start_ = sdl->SDL_GetTicks64();
    return WindowFailure::None;
  }

  ~SdlDisplay() override {
    if (!started_) return;
    if (audio_) sdl->SDL_CloseAudioDevice(audio_);
    while (!hosts_.empty()) DestroyHost(hosts_.back());
    sdl->SDL_Quit();
  }

  void Present(const gpi::Surface& screen) override {
    lastScreen_ = &screen;
    for (Host& h : hosts_) PresentHost(h, false);
  }

  // Each shown frame gets its host window, created when it first appears and
  // destroyed with it; a host follows its frame's place, size, title, icon
  // and minimised state, and is made modal for its owner's host.
  void TopLevelsChanged(const std::vector<TopLevel>& windows) override {
    PlaceScreen();
    for (size_t i = hosts_.size(); i-- > 0;) {
      bool kept = std::any_of(windows.begin(), windows.end(),
                              [&](const TopLevel& w) { return w.hwnd == hosts_[i].hwnd; });
      if (!kept) {
        DestroyHost(hosts_[i]);
      }
    }
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      Host* h = Find(it->hwnd);
      if (!h) h = CreateHost(*it);
      if (h) Follow(*h, *it);
    }
    for (Host& h : hosts_) {
      if (h.place.owner == h.ownerShown) continue;
      Host* owner = Find(h.place.owner);
      if (owner) sdl->SDL_SetWindowModalFor(h.window, owner->window);
      h.ownerShown = owner ? h.place.owner : 0;
    }
    uint32_t active = 0;
    for (const TopLevel& w : windows)
      if (w.active && !w.minimized) active = w.hwnd;
    if (active != raised_) {
      if (Host* h = Find(active)) sdl->SDL_RaiseWindow(h->window);
      raised_ = active;
    }
  }

  bool Poll(InputEvent& event) override {
    SDL_Event e;
    while (sdl->SDL_PollEvent(&e)) {
      if (Translate(e, event)) return true;
    }
    return false;
  }

  void Wait(uint64_t untilMs) override {
    uint64_t now = NowMs();
    if (untilMs <= now) return;
    uint64_t wait = untilMs - now;
    sdl->SDL_WaitEventTimeout(nullptr, (int)std::min<uint64_t>(wait, 1000));
  }

  uint64_t NowMs() override { return sdl->SDL_GetTicks64() - start_; }

  void Advance(uint64_t ms) override {
    uint64_t until = NowMs() + ms;
    while (NowMs() < until) {
      sdl->SDL_PumpEvents();
      sdl->SDL_Delay((Uint32)std::min<uint64_t>(until - NowMs(), 10));
    }
  }

  void Beep(unsigned frequency, unsigned ms) override {
    if (!OpenAudio() || frequency == 0) return;
    const int rate = audioSpec_.freq;
    size_t samples = (size_t)rate * ms / 1000;
    std::vector<int16_t> tone(samples);
    for (size_t i = 0; i < samples; ++i) {
      double t = (double)i / rate;
      tone[i] = (int16_t)(std::sin(2 * M_PI * frequency * t) >= 0 ? 6000 : -6000);
    }
    sdl->SDL_QueueAudio(audio_, tone.data(), (Uint32)(tone.size() * sizeof(int16_t)));
    sdl->SDL_PauseAudioDevice(audio_, 0);
  }

 private:
  Host* Find(uint32_t hwnd) {
    for (Host& h : hosts_)
      if (h.hwnd == hwnd) return &h;
    return nullptr;
  }

  Host* FindById(Uint32 id) {
    for (Host& h : hosts_)
      if (h.id == id) return &h;
    return nullptr;
  }

  // The virtual screen lies centred on the first real display, placed when
  // the first frame is shown.
  void PlaceScreen() {
    if (originKnown_ || !lastScreen_) return;
    int sw = lastScreen_->cx, sh = lastScreen_->cy;
    SDL_Rect b{0, 0, sw, sh};
    if (x11_) sdl->SDL_GetDisplayBounds(0, &b);
    originX_ = b.x + (b.w - sw) / 2;
    originY_ = b.y + (b.h - sh) / 2;
    originKnown_ = true;
  }

  // Where the top left corner of the host window of a frame at (x, y) from
  // the virtual screen's lower left is put.
  void HostPosition(const TopLevel& w, int& hx, int& hy) const {
    int sh = lastScreen_ ? lastScreen_->cy : 0;
    hx = originX_ + w.x;
    hy = originY_ + (sh - (w.y + w.cy));
  }

  Host* CreateHost(const TopLevel& w) {
    int hx = 0, hy = 0;
    HostPosition(w, hx, hy);
    std::string title = w.titleUtf8.empty() ? "Vorn" : w.titleUtf8;
    // The platform draws each frame's own title bar and border: the host
    // window has none of the desktop's.
    SDL_Window* window = sdl->SDL_CreateWindow(title.c_str(), hx, hy, std::max(w.cx, 1), std::max(w.cy, 1),
                                               SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (!window) return nullptr;
    Host h;
    h.hwnd = w.hwnd;
    h.window = window;
    h.id = sdl->SDL_GetWindowID(window);
    h.place = w;
    hosts_.push_back(std::move(h));
    return &hosts_.back();
  }

  void DestroyHost(Host& h) {
    if (h.icon) sdl->SDL_FreeSurface(h.icon);
    sdl->SDL_DestroyWindow(h.window);
    if (raised_ == h.hwnd) raised_ = 0;
    hosts_.erase(hosts_.begin() + (&h - hosts_.data()));
  }

  // Brings the host window in line with the frame's summary. A frame the
  // platform minimises has its host minimised; its pixels are shown again
  // once the platform restores it.
  void Follow(Host& h, const TopLevel& w) {
    if (w.titleUtf8 != h.place.titleUtf8)
      sdl->SDL_SetWindowTitle(h.window, w.titleUtf8.empty() ? "Vorn" : w.titleUtf8.c_str());
    SetIcon(h, w.iconRgba);
    bool resized = w.cx != h.place.cx || w.cy != h.place.cy;
    bool moved = w.x != h.place.x || w.y != h.place.y;
    h.place = w;
    if (w.minimized) {
      if (!h.minimized) sdl->SDL_MinimizeWindow(h.window);
      h.minimized = true;
      return;
    }
    if (resized) sdl->SDL_SetWindowSize(h.window, std::max(w.cx, 1), std::max(w.cy, 1));
    if (moved || resized || !h.shown) {
      int hx = 0, hy = 0;
      HostPosition(w, hx, hy);
      sdl->SDL_SetWindowPosition(h.window, hx, hy);
    }
    if (!h.shown) sdl->SDL_ShowWindow(h.window);
    if (h.minimized) sdl->SDL_RestoreWindow(h.window);
    h.shown = true;
    h.minimized = false;
    PresentHost(h, true);
  }

  // Copies the frame's rectangle of the screen into its host window; unless
  // `always`, only when it differs from what the host window shows.
  void PresentHost(Host& h, bool always) {
    if (!lastScreen_ || !h.shown || h.minimized) return;
    const gpi::Surface& screen = *lastScreen_;
    int cx = std::max(h.place.cx, 0), cy = std::max(h.place.cy, 0);
    std::vector<uint32_t> pixels((size_t)cx * cy);
    // The surface's row 0 is the bottom of the screen.
    for (int row = 0; row < cy; ++row) {
      int sy = h.place.y + cy - 1 - row;
      uint32_t* dst = pixels.data() + (size_t)row * cx;
      for (int col = 0; col < cx; ++col) {
        int sx = h.place.x + col;
        bool inside = sx >= 0 && sy >= 0 && sx < screen.cx && sy < screen.cy;
        dst[col] = 0xFF000000u | (inside ? screen.At(sx, sy) : 0);
      }
    }
    if (!always && pixels == h.pixels) return;
    h.pixels = std::move(pixels);
    SDL_Surface* s = sdl->SDL_GetWindowSurface(h.window);
    if (!s || cx == 0 || cy == 0) return;
    // During a resize the window's surface may still have the old size.
    int w = std::min(s->w, cx), ht = std::min(s->h, cy);
    sdl->SDL_ConvertPixels(w, ht, SDL_PIXELFORMAT_ARGB8888, h.pixels.data(), cx * 4, s->format->format, s->pixels,
                           s->pitch);
    sdl->SDL_UpdateWindowSurface(h.window);
  }

  void SetIcon(Host& h, const uint32_t* rgba) {
    if (!rgba || rgba == h.iconSource) return;
    h.iconSource = rgba;
    if (h.icon) sdl->SDL_FreeSurface(h.icon);
    h.icon = sdl->SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!h.icon) return;
    for (int row = 0; row < 32; ++row)
      memcpy(static_cast<uint8_t*>(h.icon->pixels) + (size_t)row * h.icon->pitch, rgba + row * 32, 32 * 4);
    sdl->SDL_SetWindowIcon(h.window, h.icon);
  }

  bool OpenAudio() {
    if (audio_) return true;
    if (audioFailed_) return false;
    QuietStderr quiet;
    if (sdl->SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      audioFailed_ = true;
      return false;
    }
    SDL_AudioSpec want{};
    want.freq = 22050;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    audio_ = sdl->SDL_OpenAudioDevice(nullptr, 0, &want, &audioSpec_, 0);
    if (!audio_) audioFailed_ = true;
    return audio_ != 0;
  }

  // A point in a host window (top-down) in screen pixels (origin lower left).
  static void ToScreen(const Host& h, int hx, int hy, InputEvent& event) {
    event.x = h.place.x + hx;
    event.y = h.place.y + h.place.cy - 1 - hy;
  }

  // The pointer in host window `h` for a motion event. While a button is held
  // the frame may be dragged by its title bar, moving its host window under
  // the pointer, and motion queued before a move is relative to where the
  // window was; on X11 the pointer itself is asked for then, relative to
  // where the window was put (as the desktop had it when the button went
  // down: a window manager may keep it some pixels off).
  void PointerIn(const Host& h, const SDL_MouseMotionEvent& m, int& hx, int& hy) {
    hx = m.x;
    hy = m.y;
    if (!x11_ || !h.pressed) return;
    int gx = 0, gy = 0, wx = 0, wy = 0;
    sdl->SDL_GetGlobalMouseState(&gx, &gy);
    HostPosition(h.place, wx, wy);
    hx = gx - wx - h.pressDx;
    hy = gy - wy - h.pressDy;
  }

  void NoteButton(Host& h, bool down) {
    h.pressed = down;
    if (!down) return;
    int wx = 0, wy = 0, ax = 0, ay = 0;
    sdl->SDL_GetWindowPosition(h.window, &wx, &wy);
    HostPosition(h.place, ax, ay);
    h.pressDx = wx - ax;
    h.pressDy = wy - ay;
  }

  bool TranslateWindowEvent(const SDL_WindowEvent& we, InputEvent& event) {
    if (we.event == SDL_WINDOWEVENT_CLOSE) {
      event.kind = InputEvent::Close;
      return true;
    }
    Host* h = FindById(we.windowID);
    if (!h) return false;
    switch (we.event) {
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_SHOWN:
        // The desktop brought back a window the platform had minimised: the
        // platform restores it, and the host shows it again when it has.
        if (h->minimized) {
          event.kind = InputEvent::Restore;
          event.hwnd = h->hwnd;
          return true;
        }
        PresentHost(*h, true);
        return false;
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        PresentHost(*h, true);
        return false;
      default: return false;
    }
  }

  bool Translate(const SDL_Event& e, InputEvent& event) {
    event = InputEvent{};
    switch (e.type) {
      case SDL_QUIT:
        event.kind = InputEvent::Close;
        return true;
      case SDL_WINDOWEVENT: return TranslateWindowEvent(e.window, event);
      case SDL_MOUSEMOTION: {
        Host* h = FindById(e.motion.windowID);
        if (!h) return false;
        int hx = 0, hy = 0;
        PointerIn(*h, e.motion, hx, hy);
        event.kind = InputEvent::MouseMove;
        ToScreen(*h, hx, hy, event);
        return true;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        Host* h = FindById(e.button.windowID);
        if (!h) return false;
        // Where the desktop cannot minimise a window, its host stays on the
        // screen; a press on it restores it.
        if (h->minimized) {
          event.kind = e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Restore : InputEvent::None;
          event.hwnd = h->hwnd;
          return e.type == SDL_MOUSEBUTTONDOWN;
        }
        NoteButton(*h, e.type == SDL_MOUSEBUTTONDOWN);
        event.kind = e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::ButtonDown : InputEvent::ButtonUp;
        event.button = e.button.button == SDL_BUTTON_LEFT ? 1 : e.button.button == SDL_BUTTON_RIGHT ? 2 : 3;
        event.clicks = e.button.clicks >= 2 ? 2 : 1;
        event.kc = ModifierFlags(sdl->SDL_GetModState());
        ToScreen(*h, e.button.x, e.button.y, event);
        return true;
      }
      case SDL_MOUSEWHEEL: {
        Host* h = FindById(e.wheel.windowID);
        if (!h) return false;
        int mx = 0, my = 0;
        sdl->SDL_GetMouseState(&mx, &my);
        event.kind = InputEvent::Wheel;
        event.wheel = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        ToScreen(*h, mx, my, event);
        return event.wheel != 0;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: return TranslateKey(e.key, event);
      case SDL_TEXTINPUT: return TranslateText(e.text.text, event);
      default: return false;
    }
  }

  // Special keys come as Key events; a character key comes as a Char event
  // from text input, except with Alt or Ctrl held, when the letter itself is
  // delivered with the modifier (Alt+N for "~Next"). SDL may type that
  // letter as text as well (X11 does, for Alt): the chord's letter is kept
  // in chordLetter_ until its text comes, which is then dropped, so that one
  // press acts once.
  bool TranslateKey(const SDL_KeyboardEvent& key, InputEvent& event) {
    event.kind = InputEvent::Key;
    event.keyUp = key.type == SDL_KEYUP;
    event.kc = ModifierFlags(key.keysym.mod);
    event.vkey = VirtualKey(key.keysym.sym, key.keysym.mod);
    if (!event.keyUp) chordLetter_ = 0;
    if (event.vkey == VK_SPACE) event.ch = ' ';
    if (event.vkey) return true;
    if ((event.kc & (KC_ALT | KC_CTRL)) && key.keysym.sym > 0 && key.keysym.sym < 128) {
      event.ch = (uint16_t)key.keysym.sym;
      if (!event.keyUp) chordLetter_ = (char)tolower(key.keysym.sym);
      return true;
    }
    return false;
  }

  // The first character of typed text; several characters at once (from an
  // input method) arrive one per poll, the rest queued again as text. The
  // text of an Alt or Ctrl chord's letter is no typing: dropped.
  bool TranslateText(const char* utf8, InputEvent& event) {
    if (chordLetter_ && utf8[0] && !utf8[1] && tolower((unsigned char)utf8[0]) == chordLetter_) {
      chordLetter_ = 0;
      return false;
    }
    auto cp850 = paths::Utf8ToCp850(utf8);
    if (!cp850 || cp850->empty() || (*cp850)[0] == ' ') return false;  // space comes as a key
    if (cp850->size() > 1) {
      SDL_Event more{};
      more.type = SDL_TEXTINPUT;
      std::string rest = paths::Cp850ToUtf8(cp850->substr(1));
      strncpy(more.text.text, rest.c_str(), sizeof more.text.text - 1);
      sdl->SDL_PushEvent(&more);
    }
    event.kind = InputEvent::Char;
    event.ch = (unsigned char)(*cp850)[0];
    return true;
  }

  std::vector<Host> hosts_;
  char chordLetter_ = 0;  // the letter of the last Alt or Ctrl chord pressed
  const gpi::Surface* lastScreen_ = nullptr;
  bool started_ = false;
  bool x11_ = false;
  bool originKnown_ = false;
  int originX_ = 0, originY_ = 0;
  uint32_t raised_ = 0;
  uint64_t start_ = 0;
  SDL_AudioDeviceID audio_ = 0;
  SDL_AudioSpec audioSpec_{};
  bool audioFailed_ = false;
};

}  // namespace

WindowOpening CreateSdlDisplay() {
  WindowOpening result;
  if (!LoadSdl(result.reason)) {
    result.failure = WindowFailure::NoLibrary;
    return result;
  }
  auto display = std::make_unique<SdlDisplay>();
  result.failure = display->Open(result.reason);
  if (result.failure == WindowFailure::None) result.display = std::move(display);
  return result;
}

}  // namespace vorn::display
