// The window front end: one host window showing the part of the virtual
// screen that the program's top-level windows cover, on X11 or Wayland
// through SDL2. It presents pixels, delivers mouse and keyboard input and
// plays DosBeep's tones; everything else is the window system's business.

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display/frontends.h"
#include "platform/gpi/gfx.h"
#include "platform/dos/paths.h"
#include "platform/pmwin.h"

namespace vorn {
namespace {

// Bounding box of the shown top-level windows, in screen pixels, origin at
// the lower left of the virtual screen.
struct Box {
  int x = 0, y = 0, cx = 0, cy = 0;
  bool operator==(const Box&) const = default;
};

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

class SdlDisplay final : public Display {
 public:
  bool Open(std::string& error) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
      error = std::string("cannot reach a display: ") + SDL_GetError();
      return false;
    }
    // Without a reachable window system SDL falls back to drivers that show
    // nothing (offscreen, dummy); a person would wait for a window that never
    // comes. Those count only when asked for by name in SDL_VIDEODRIVER.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = getenv("SDL_VIDEODRIVER");
    bool windowSystem = driver && (strcmp(driver, "x11") == 0 || strcmp(driver, "wayland") == 0);
    if (!windowSystem && !(asked && *asked)) {
      error = std::string("no window system can be reached (DISPLAY or WAYLAND_DISPLAY)");
      SDL_Quit();
      return false;
    }
    window_ = SDL_CreateWindow("Vorn", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320, 200,
                               SDL_WINDOW_HIDDEN);
    if (!window_) {
      error = std::string("cannot open a window: ") + SDL_GetError();
      SDL_Quit();
      return false;
    }
    if (!CreateRenderer()) {
      error = std::string("cannot draw into the window: ") + SDL_GetError();
      SDL_DestroyWindow(window_);
      SDL_Quit();
      return false;
    }
    SDL_StartTextInput();
    start_ = SDL_GetTicks64();
    return true;
  }

  ~SdlDisplay() override {
    if (audio_) SDL_CloseAudioDevice(audio_);
    if (texture_) SDL_DestroyTexture(texture_);
    if (icon_) SDL_FreeSurface(icon_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  void Present(const gfx::Surface& screen) override {
    lastScreen_ = &screen;
    if (box_.cx <= 0 || box_.cy <= 0 || !renderer_) return;
    EnsureTexture();
    // The texture is top-down; the surface's row 0 is the bottom of the screen.
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
    for (int row = 0; row < box_.cy; ++row) {
      int sy = box_.y + box_.cy - 1 - row;
      auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + (size_t)row * pitch);
      for (int col = 0; col < box_.cx; ++col) {
        int sx = box_.x + col;
        bool inside = sx >= 0 && sy >= 0 && sx < screen.cx && sy < screen.cy;
        dst[col] = 0xFF000000u | (inside ? screen.At(sx, sy) : 0);
      }
    }
    SDL_UnlockTexture(texture_);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  void TopLevelsChanged(const std::vector<TopLevel>& windows) override {
    Box box;
    bool any = false, allMinimized = !windows.empty();
    const TopLevel* titled = nullptr;
    for (const TopLevel& w : windows) {
      if (w.minimized) continue;
      allMinimized = false;
      if (!titled || w.active) titled = &w;
      if (!any) {
        box = {w.x, w.y, w.cx, w.cy};
        any = true;
        continue;
      }
      int right = std::max(box.x + box.cx, w.x + w.cx), top = std::max(box.y + box.cy, w.y + w.cy);
      box.x = std::min(box.x, w.x);
      box.y = std::min(box.y, w.y);
      box.cx = right - box.x;
      box.cy = top - box.y;
    }
    if (titled) {
      SDL_SetWindowTitle(window_, titled->titleUtf8.empty() ? "Vorn" : titled->titleUtf8.c_str());
      SetIcon(titled->iconRgba);
    }
    if (allMinimized) {
      SDL_MinimizeWindow(window_);
      return;
    }
    if (!any) {
      SDL_HideWindow(window_);
      return;
    }
    if (!(box == box_)) {
      bool first = box_.cx == 0;
      box_ = box;
      SDL_SetWindowSize(window_, box.cx, box.cy);
      if (first) SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      // A renderer keeps the output size it was made with: make it anew, and
      // show the screen again in the new frame.
      CreateRenderer();
      if (lastScreen_) Present(*lastScreen_);
    }
    SDL_ShowWindow(window_);
    if (minimized_) SDL_RestoreWindow(window_);
    minimized_ = false;
  }

  bool Poll(InputEvent& event) override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (Translate(e, event)) return true;
    }
    return false;
  }

  void Wait(uint64_t untilMs) override {
    uint64_t now = NowMs();
    if (untilMs <= now) return;
    uint64_t wait = untilMs - now;
    SDL_WaitEventTimeout(nullptr, (int)std::min<uint64_t>(wait, 1000));
  }

  uint64_t NowMs() override { return SDL_GetTicks64() - start_; }

  void Advance(uint64_t ms) override {
    uint64_t until = NowMs() + ms;
    while (NowMs() < until) {
      SDL_PumpEvents();
      SDL_Delay((Uint32)std::min<uint64_t>(until - NowMs(), 10));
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
    SDL_QueueAudio(audio_, tone.data(), (Uint32)(tone.size() * sizeof(int16_t)));
    SDL_PauseAudioDevice(audio_, 0);
  }

 private:
  bool CreateRenderer() {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    return renderer_ != nullptr;
  }

  void EnsureTexture() {
    if (texture_ && textureW_ == box_.cx && textureH_ == box_.cy) return;
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, box_.cx, box_.cy);
    textureW_ = box_.cx;
    textureH_ = box_.cy;
  }

  void SetIcon(const uint32_t* rgba) {
    if (!rgba || rgba == iconSource_) return;
    iconSource_ = rgba;
    if (icon_) SDL_FreeSurface(icon_);
    icon_ = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!icon_) return;
    for (int row = 0; row < 32; ++row)
      memcpy(static_cast<uint8_t*>(icon_->pixels) + (size_t)row * icon_->pitch, rgba + row * 32, 32 * 4);
    SDL_SetWindowIcon(window_, icon_);
  }

  bool OpenAudio() {
    if (audio_) return true;
    if (audioFailed_) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      audioFailed_ = true;
      return false;
    }
    SDL_AudioSpec want{};
    want.freq = 22050;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &audioSpec_, 0);
    if (!audio_) audioFailed_ = true;
    return audio_ != 0;
  }

  // Host window coordinates (top-down) to screen pixels (origin lower left).
  void ToScreen(int hx, int hy, InputEvent& event) const {
    event.x = box_.x + hx;
    event.y = box_.y + box_.cy - 1 - hy;
  }

  bool Translate(const SDL_Event& e, InputEvent& event) {
    event = InputEvent{};
    switch (e.type) {
      case SDL_QUIT:
        event.kind = InputEvent::Close;
        return true;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          event.kind = InputEvent::Close;
          return true;
        }
        if ((e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) &&
            texture_) {
          SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
          SDL_RenderPresent(renderer_);
        }
        if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) minimized_ = true;
        return false;
      case SDL_MOUSEMOTION:
        event.kind = InputEvent::MouseMove;
        ToScreen(e.motion.x, e.motion.y, event);
        return true;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        event.kind = e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::ButtonDown : InputEvent::ButtonUp;
        event.button = e.button.button == SDL_BUTTON_LEFT ? 1 : e.button.button == SDL_BUTTON_RIGHT ? 2 : 3;
        event.clicks = e.button.clicks >= 2 ? 2 : 1;
        event.kc = ModifierFlags(SDL_GetModState());
        ToScreen(e.button.x, e.button.y, event);
        return true;
      case SDL_MOUSEWHEEL: {
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        event.kind = InputEvent::Wheel;
        event.wheel = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        ToScreen(mx, my, event);
        return event.wheel != 0;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        return TranslateKey(e.key, event);
      case SDL_TEXTINPUT:
        return TranslateText(e.text.text, event);
      default:
        return false;
    }
  }

  // Special keys come as Key events; a character key comes as a Char event
  // from text input, except with Alt or Ctrl held, when no text is typed and
  // the letter itself is delivered with the modifier (Alt+N for "~Next").
  bool TranslateKey(const SDL_KeyboardEvent& key, InputEvent& event) {
    event.kind = InputEvent::Key;
    event.keyUp = key.type == SDL_KEYUP;
    event.kc = ModifierFlags(key.keysym.mod);
    event.vkey = VirtualKey(key.keysym.sym, key.keysym.mod);
    if (event.vkey == VK_SPACE) event.ch = ' ';
    if (event.vkey) return true;
    if ((event.kc & (KC_ALT | KC_CTRL)) && key.keysym.sym > 0 && key.keysym.sym < 128) {
      event.ch = (uint16_t)key.keysym.sym;
      return true;
    }
    return false;
  }

  bool TranslateText(const char* utf8, InputEvent& event) {
    auto cp850 = paths::Utf8ToCp850(utf8);
    if (!cp850 || cp850->empty() || (*cp850)[0] == ' ') return false;  // space comes as a key
    // Several characters at once (an input method) arrive one per poll.
    for (size_t i = 1; i < cp850->size(); ++i) {
      SDL_Event more{};
      more.type = SDL_TEXTINPUT;
      more.text.text[0] = 0;
      std::string rest = paths::Cp850ToUtf8(cp850->substr(i));
      strncpy(more.text.text, rest.c_str(), sizeof more.text.text - 1);
      SDL_PushEvent(&more);
      break;
    }
    event.kind = InputEvent::Char;
    event.ch = (unsigned char)(*cp850)[0];
    return true;
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Surface* icon_ = nullptr;
  const uint32_t* iconSource_ = nullptr;
  int textureW_ = 0, textureH_ = 0;
  const gfx::Surface* lastScreen_ = nullptr;
  Box box_;
  bool minimized_ = false;
  uint64_t start_ = 0;
  SDL_AudioDeviceID audio_ = 0;
  SDL_AudioSpec audioSpec_{};
  bool audioFailed_ = false;
};

}  // namespace

std::unique_ptr<Display> CreateSdlDisplay(std::string& error) {
  auto display = std::make_unique<SdlDisplay>();
  if (!display->Open(error)) return nullptr;
  return display;
}

}  // namespace vorn
