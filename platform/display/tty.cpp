// The terminal front end: the program's windows drawn in character cells on
// the terminal at standard input and output, with keyboard and xterm mouse
// input. The terminal is driven with xterm-compatible sequences written here
// (no terminfo database is read), and given back as it was found on every
// way out: a normal exit, a signal that ends the process, a crash, a stop.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/display/frontends.h"
#include "platform/display/tty_input.h"
#include "platform/display/tty_render.h"
#include "platform/display/tty_screen.h"
#include "platform/doscalls.h"
#include "platform/exitcodes.h"
#include "platform/pmwin.h"
#include "platform/win/view.h"

namespace vorn {
namespace {

// What the signal handlers need, kept where they can reach it safely.
struct termios g_saved;
volatile sig_atomic_t g_raw = 0;       // the terminal is in our modes
volatile sig_atomic_t g_closes = 0;    // SIGINT/SIGTERM/SIGHUP not yet taken
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_resumed = 0;
int g_wake[2] = {-1, -1};  // a byte written here wakes the wait
bool g_mouse = true;

const char kEnter[] = "\033[?1049h\033[?25l\033[?1000h\033[?1002h\033[?1006h";
const char kEnterNoMouse[] = "\033[?1049h\033[?25l";
const char kLeave[] = "\033[0m\033(B\033[?1006l\033[?1002l\033[?1000l\033[?25h\033[?1049l";

void WriteAll(const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= (size_t)w;
  }
}

// Async-signal-safe: leaves the alternate screen and gives back the modes.
void LeaveTerminal() {
  if (!g_raw) return;
  g_raw = 0;
  WriteAll(kLeave, sizeof kLeave - 1);
  // A signal coming meanwhile (a resize) must not leave the modes as they are.
  while (tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved) != 0 && errno == EINTR) {
  }
}

void EnterTerminal() {
  struct termios raw = g_saved;
  raw.c_iflag &= ~(tcflag_t)(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_lflag |= ISIG;  // Ctrl+C and Ctrl+Z stay signals
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  while (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0 && errno == EINTR) {
  }
  if (g_mouse)
    WriteAll(kEnter, sizeof kEnter - 1);
  else
    WriteAll(kEnterNoMouse, sizeof kEnterNoMouse - 1);
  g_raw = 1;
}

void Wake() {
  int saved = errno;
  if (g_wake[1] >= 0) {
    char b = 1;
    ssize_t ignored = write(g_wake[1], &b, 1);
    (void)ignored;
  }
  errno = saved;
}

uint64_t MonotonicMs();

// What the program had for the stop signals before the front end took them
// (the installer's own end: the file being written removed, exit 4).
// SIGQUIT (Ctrl+\\) is taken as SIGINT is: as Ctrl+C.
struct sigaction g_before[4];
const int kStopSignals[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile sig_atomic_t g_waiting = 0;  // the program waits for input now
volatile uint64_t g_lastWait = 0;            // when it last did (ms)

// Hands a stop signal to what the program had installed for it, the
// terminal given back first.
void PassOn(int sig) {
  for (int i = 0; i < 4; ++i) {
    if (kStopSignals[i] != sig) continue;
    if (g_before[i].sa_handler == SIG_IGN) return;
    LeaveTerminal();
    sigaction(sig, &g_before[i], nullptr);
    if (g_before[i].sa_handler == SIG_DFL || (g_before[i].sa_flags & SA_SIGINFO)) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, sig);
      sigprocmask(SIG_UNBLOCK, &set, nullptr);
      raise(sig);
      return;
    }
    g_before[i].sa_handler(sig);
    return;
  }
}

// SIGINT and SIGTERM while the program waits for its user (or has just
// done so) close the active window as Cancel would: in the wizard, the quit
// question. While it works (installing) they end it as the program says.
// After a hang-up nobody can answer a question: always passed on.
void OnClose(int sig) {
  bool waits = g_waiting || MonotonicMs() - g_lastWait < 250;
  if (sig == SIGHUP || !waits) {
    PassOn(sig);
    return;
  }
  g_closes = g_closes + 1;
  // A program that does not come back to its input after three requests
  // is ended as it would have been without the front end.
  if (g_closes >= 3) {
    PassOn(sig);
    return;
  }
  Wake();
}

// Takes the stop signals over from the program, once: the installer sets its
// own after the front end opened. A signal the process was started ignoring
// stays ignored.
void TakeStopSignals() {
  static bool taken = false;
  if (taken) return;
  taken = true;
  for (int i = 0; i < 4; ++i) {
    sigaction(kStopSignals[i], nullptr, &g_before[i]);
    if (g_before[i].sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = OnClose;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(kStopSignals[i], &sa, nullptr);
  }
}

void OnResize(int) {
  g_resized = 1;
  Wake();
}

void OnCrash(int sig) {
  LeaveTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnContinue(int) {
  if (!g_raw) EnterTerminal();
  g_resumed = 1;
  Wake();
}

void OnStop(int) {
  int saved = errno;
  LeaveTerminal();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Resumed: SIGCONT's handler takes the terminal again once this one returns.
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigfillset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
  errno = saved;
}

// Other signals wait while a handler runs, so that none cuts into the
// terminal's restoring.
void Handle(int sig, void (*fn)(int), int flags = SA_RESTART) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigfillset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

void LeaveAtExit() { LeaveTerminal(); }

uint64_t MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

bool Utf8Locale() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* n : names) {
    const char* v = getenv(n);
    if (!v || !*v) continue;
    std::string s = v;
    for (char& ch : s) ch = (char)tolower((unsigned char)ch);
    return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
  }
  return false;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The terminals whose sequences this front end knows (xterm and its kin),
// and how they show colour; false for one it cannot drive.
bool KnownTerminal(const std::string& term, tty::ColourMode& mode, bool& mouse) {
  static const char* kKinds[] = {"xterm", "screen", "tmux", "rxvt", "linux", "vt1", "vt2", "vt3", "vt4",
                                 "ansi", "konsole", "gnome", "alacritty", "kitty", "foot", "st", "putty",
                                 "wezterm", "contour", "iterm", "cygwin", "eterm", "mintty", "ms-terminal",
                                 "vscode", "terminator", "mlterm", "kterm", "urxvt", "aterm"};
  bool known = false;
  for (const char* k : kKinds)
    if (StartsWith(term, k)) known = true;
  if (!known) return false;
  bool vt = StartsWith(term, "vt");
  mouse = !vt && !StartsWith(term, "linux");
  const char* colorterm = getenv("COLORTERM");
  if (vt || getenv("NO_COLOR"))
    mode = tty::ColourMode::Mono;
  else if (term.find("256") != std::string::npos || (colorterm && *colorterm) || StartsWith(term, "kitty") ||
           StartsWith(term, "alacritty") || StartsWith(term, "foot") || StartsWith(term, "wezterm"))
    mode = tty::ColourMode::Palette256;
  else
    mode = tty::ColourMode::Sixteen;
  if (term.find("mono") != std::string::npos || StartsWith(term, "vt")) mode = tty::ColourMode::Mono;
  return true;
}

class TtyDisplay final : public Display {
 public:
  TtyDisplay(tty::ColourMode mode, bool utf8) : writer_(mode, utf8), decoder_(utf8) {}

  bool Open(std::string& error) {
    if (tcgetattr(STDIN_FILENO, &g_saved) != 0) {
      error = std::string("cannot read the terminal's modes: ") + strerror(errno);
      return false;
    }
    if (pipe(g_wake) != 0) {
      error = std::string("cannot make a pipe: ") + strerror(errno);
      return false;
    }
    for (int fd : g_wake) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), fcntl(fd, F_SETFD, FD_CLOEXEC);
    atexit(LeaveAtExit);
    Handle(SIGWINCH, OnResize);
    Handle(SIGCONT, OnContinue);
    Handle(SIGTSTP, OnStop, 0);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) Handle(sig, OnCrash, SA_RESETHAND);
    signal(SIGPIPE, SIG_IGN);
    EnterTerminal();
    ReadSize();
    start_ = MonotonicMs();
    return true;
  }

  ~TtyDisplay() override { LeaveTerminal(); }

  void Present(const gfx::Surface& screen) override {
    screen_ = &screen;
    Redraw();
  }

  void TopLevelsChanged(const std::vector<TopLevel>&) override {
    if (screen_) Redraw();
  }

  bool Poll(InputEvent& event) override {
    Pump(0);
    if (events_.empty()) return false;
    event = events_.front();
    events_.pop_front();
    return true;
  }

  void Wait(uint64_t untilMs) override {
    if (inputGone_ && events_.empty()) NoInputLeft();
    uint64_t now = NowMs();
    if (untilMs <= now || !events_.empty()) return;
    uint64_t wait = untilMs - now;
    Pump((int)std::min<uint64_t>(wait, 1000));
  }

  uint64_t NowMs() override { return MonotonicMs() - start_; }

  void Advance(uint64_t ms) override {
    uint64_t until = NowMs() + ms;
    while (NowMs() < until) Pump((int)std::min<uint64_t>(until - NowMs(), 50));
  }

  void Beep(unsigned, unsigned) override { WriteAll("\a", 1); }

  void NoInputLeft() override {
    LeaveTerminal();
    if (inputGone_ && !CurrentInputScript()) {
      fprintf(stderr, "vorn: the terminal is gone while %s waits for input\n",
              wm::DescribeActiveWindow().c_str());
      fflush(stderr);
      DosExit(EXIT_PROCESS, EXIT_INPUT_ENDED);
    }
    Display::NoInputLeft();
  }

 private:
  void ReadSize() {
    struct winsize ws {};
    int cols = 80, rows = 24;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      cols = ws.ws_col;
      rows = ws.ws_row;
    }
    grid_.Resize(std::min(cols, 1000), std::min(rows, 1000));
    writer_.Invalidate();
  }

  void Redraw() {
    if (!g_raw) return;
    int cc = -1, cr = -1;
    renderer_.Draw(grid_, screen_, cc, cr);
    Notice();
    std::string out = writer_.Update(grid_, cc, cr);
    WriteAll(out.data(), out.size());
  }

  // One line at the bottom when something of the active window does not
  // show (the view of a tall window follows the focus above it).
  void Notice() {
    int needC = 0, needR = 0;
    HWND active = WinQueryActiveWindow(HWND_DESKTOP);
    if (!renderer_.SizeOf(active, needC, needR) || !renderer_.Overflows(active)) return;
    std::string text = " The terminal is " + std::to_string(grid_.cols()) + "x" + std::to_string(grid_.rows()) +
                       "; this window needs " + std::to_string(needC) + "x" + std::to_string(needR);
    // The advice only where it fits whole: the sizes say it anyway.
    const std::string advice = ": enlarge it to see all";
    if ((int)(text.size() + advice.size() + 1) <= grid_.cols()) text += advice;
    text += ' ';
    int row = grid_.rows() - 1;
    for (int c = 0; c < grid_.cols(); ++c) {
      char32_t ch = c < (int)text.size() ? (char32_t)(unsigned char)text[c] : U' ';
      grid_.At(c, row) = tty::Cell{ch, tty::kDefault, tty::kDefault, tty::kReverse | tty::kBold};
    }
  }

  // Reads what the terminal sent, waiting up to timeoutMs for the first byte;
  // takes signals' requests; turns all into events.
  void Pump(int timeoutMs) {
    TakeStopSignals();
    g_waiting = 1;
    PumpWaiting(timeoutMs);
    g_lastWait = MonotonicMs();
    g_waiting = 0;
  }

  void PumpWaiting(int timeoutMs) {
    TakeSignals();
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    if (!events_.empty()) timeoutMs = 0;
    int nfds = inputGone_ ? 1 : 2;
    struct pollfd* first = inputGone_ ? &fds[1] : &fds[0];
    int n = poll(first, (nfds_t)nfds, timeoutMs);
    if (n > 0 && (fds[1].revents & POLLIN)) {
      char buf[64];
      while (read(g_wake[0], buf, sizeof buf) > 0) {
      }
    }
    TakeSignals();
    if (!inputGone_ && n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) ReadInput();
    // A lone Escape, or the start of a sequence: wait briefly for the rest.
    while (decoder_.Holding() && !inputGone_) {
      struct pollfd p{STDIN_FILENO, POLLIN, 0};
      if (poll(&p, 1, 40) > 0) {
        ReadInput();
      } else {
        std::vector<tty::TermInput> got;
        decoder_.Flush(got);
        Take(got);
      }
    }
  }

  void ReadInput() {
    char buf[512];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      inputGone_ = true;
      return;
    }
    std::vector<tty::TermInput> got;
    decoder_.Feed(buf, (size_t)n, got);
    Take(got);
  }

  void TakeSignals() {
    if (g_resized) {
      g_resized = 0;
      ReadSize();
      if (screen_) Redraw();
    }
    if (g_resumed) {
      g_resumed = 0;
      ReadSize();
      if (screen_) Redraw();
    }
    while (g_closes > 0) {
      g_closes = g_closes - 1;
      InputEvent ev;
      ev.kind = InputEvent::Close;
      events_.push_back(ev);
    }
  }

  void Take(const std::vector<tty::TermInput>& got) {
    for (const tty::TermInput& t : got) {
      InputEvent ev;
      if (t.kind == tty::TermInput::Mouse) {
        if (!MouseEvent(t, ev)) continue;
      } else {
        ev.kind = t.kind == tty::TermInput::Char ? InputEvent::Char : InputEvent::Key;
        ev.vkey = t.vkey;
        ev.ch = t.ch;
        ev.kc = t.kc;
      }
      events_.push_back(ev);
    }
  }

  bool MouseEvent(const tty::TermInput& t, InputEvent& ev) {
    LONG x = 0, y = 0;
    HWND hwnd = 0;
    ev.kc = t.kc;
    ev.button = t.button;
    switch (t.action) {
      case tty::TermInput::Press: {
        if (!renderer_.PointFor(t.col, t.row, x, y, hwnd)) return false;
        uint64_t now = NowMs();
        bool twice = t.col == lastCol_ && t.row == lastRow_ && now - lastPress_ <= 500 && t.button == 1 &&
                     !secondClick_;
        secondClick_ = twice;
        lastCol_ = t.col;
        lastRow_ = t.row;
        lastPress_ = now;
        pressX_ = x;
        pressY_ = y;
        ev.kind = InputEvent::ButtonDown;
        ev.clicks = twice ? 2 : 1;
        break;
      }
      case tty::TermInput::Release:
        ev.kind = InputEvent::ButtonUp;
        if (t.col == lastCol_ && t.row == lastRow_) {
          x = pressX_;
          y = pressY_;
        } else if (!renderer_.PointFor(t.col, t.row, x, y, hwnd)) {
          x = pressX_;
          y = pressY_;
        }
        break;
      case tty::TermInput::Motion:
        if (!renderer_.PointFor(t.col, t.row, x, y, hwnd)) return false;
        ev.kind = InputEvent::MouseMove;
        break;
      case tty::TermInput::Wheel:
        if (!renderer_.PointFor(t.col, t.row, x, y, hwnd)) return false;
        ev.kind = InputEvent::Wheel;
        ev.wheel = t.wheel;
        break;
    }
    ev.x = x;
    ev.y = y;
    return true;
  }

  tty::Grid grid_;
  tty::Writer writer_;
  tty::Decoder decoder_;
  tty::Renderer renderer_;
  const gfx::Surface* screen_ = nullptr;
  std::deque<InputEvent> events_;
  bool inputGone_ = false;
  uint64_t start_ = 0;
  int lastCol_ = -1, lastRow_ = -1;
  uint64_t lastPress_ = 0;
  bool secondClick_ = false;
  LONG pressX_ = 0, pressY_ = 0;
};

}  // namespace

bool TerminalAvailable() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

std::unique_ptr<Display> CreateTtyDisplay(std::string& error) {
  if (!TerminalAvailable()) {
    error = "standard input and output are not a terminal";
    return nullptr;
  }
  const char* t = getenv("TERM");
  std::string term = t ? t : "";
  tty::ColourMode mode = tty::ColourMode::Sixteen;
  bool mouse = true;
  if (term.empty() || term == "dumb") {
    error = term.empty() ? "TERM is not set" : "the terminal (TERM=dumb) cannot place text on the screen";
    return nullptr;
  }
  if (!KnownTerminal(term, mode, mouse)) {
    error = "the terminal TERM=" + term + " is not one this front end knows (xterm and compatible terminals)";
    return nullptr;
  }
  g_mouse = mouse;
  auto display = std::make_unique<TtyDisplay>(mode, Utf8Locale());
  if (!display->Open(error)) return nullptr;
  return display;
}

}  // namespace vorn
