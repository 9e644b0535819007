// Kernel services: the boot drive, the speaker and process exit, with their
// trace events.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/doscalls.h"
#include "platform/display/frontends.h"
#include "platform/dos/trace.h"
#include "env_guard.h"
#include "tests/support/display_guard.h"

namespace {

using platformtest::EnvGuard;

// The trace written to a temporary file for the test's duration.
class DosTest : public ::testing::Test {
 protected:
  // Only the unique name from mkstemp is wanted, so the descriptor is closed at once. The variable
  // has to be set before Open, which takes the file from the settings.
  void SetUp() override {
    char pattern[] = "/tmp/vorn-dos-XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    tracePath_ = pattern;
    trace_.Set(tracePath_);
    vorn::trace::Open();
  }
  void TearDown() override {
    vorn::trace::Close();
    unlink(tracePath_.c_str());
  }
  // Reads the file while the trace is still open, so the tests rely on an event being there once
  // the traced call has returned.
  std::string Trace() {
    std::ifstream in(tracePath_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Destroyed last: reopens the trace the settings name once they are restored.
  struct Reopen {
    // Members are destroyed in reverse order of declaration, so this one has to stay ahead of the
    // guards.
    ~Reopen() { vorn::trace::Open(); }
  } reopen_;
  std::string tracePath_;
  EnvGuard trace_{"VORN_TRACE"};
  EnvGuard boot_{"VORN_BOOT_DRIVE"};
};

// A single letter with an optional colon counts from A = 1, so "d" gives 4 and "Z:" gives 26; the
// other settings fall back to 3.
TEST_F(DosTest, BootDriveComesFromTheEnvironment) {
  const struct {
    const char* setting;  // nullptr: unset
    ULONG drive;
  } cases[] = {
      {nullptr, 3}, {"", 3}, {"C", 3}, {"A", 1}, {"d", 4}, {"Z:", 26}, {"CD", 3}, {"1", 3}, {"C:\\", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    // Nothing is reloaded between cases, so the query has to follow the variable at each call.
    if (c.setting) boot_.Set(c.setting);
    else boot_.Unset();
    ULONG drive = 0;
    EXPECT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &drive, sizeof drive), (APIRET)NO_ERROR);
    EXPECT_EQ(drive, c.drive);
  }
  EXPECT_NE(Trace().find("note\tVORN_BOOT_DRIVE is no drive letter"), std::string::npos);
}

TEST_F(DosTest, OtherSystemValuesAreRefused) {
  const struct {
    ULONG first, last, size;
    APIRET result;
  } cases[] = {
      {1, 1, 4, ERROR_INVALID_PARAMETER},
      {QSV_BOOT_DRIVE, QSV_BOOT_DRIVE + 1, 8, ERROR_INVALID_PARAMETER},
      {QSV_BOOT_DRIVE - 1, QSV_BOOT_DRIVE, 8, ERROR_INVALID_PARAMETER},
      {QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, 3, ERROR_BUFFER_OVERFLOW},
  };
  // The two-value ranges offer 8 bytes, room for both, so the range is refused and not the size.
  for (const auto& c : cases) {
    ULONG buffer[2] = {0xDEAD, 0xBEEF};
    EXPECT_EQ(DosQuerySysInfo(c.first, c.last, buffer, c.size), c.result);
    EXPECT_EQ(buffer[0], 0xDEADu);  // nothing written
  }
  EXPECT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, nullptr, 4), (APIRET)ERROR_BUFFER_OVERFLOW);
}

// A display that records the tones it is asked for.
struct ToneDisplay : vorn::Display {
  uint64_t NowMs() override { return 0; }
  void Advance(uint64_t) override {}
  void Beep(unsigned frequency, unsigned ms) override { tones->push_back({frequency, ms}); }
  // Not owned: set it before the first Beep, and replace the display before the vector goes.
  std::vector<std::pair<unsigned, unsigned>>* tones;
};

TEST_F(DosTest, BeepIsTracedAndSoundedOnTheDisplay) {
  std::vector<std::pair<unsigned, unsigned>> tones;
  {
    vorntest::DisplayGuard<ToneDisplay> display;
    display->tones = &tones;
    EXPECT_EQ(DosBeep(1000, 100), (APIRET)NO_ERROR);
    EXPECT_EQ(DosBeep(300, 300), (APIRET)NO_ERROR);
    EXPECT_EQ(DosBeep(20, 50), (APIRET)ERROR_INVALID_FREQUENCY);
  }
  EXPECT_EQ(tones, (std::vector<std::pair<unsigned, unsigned>>{{1000, 100}, {300, 300}}));
  EXPECT_EQ(Trace(), "beep\t1000\t100\nbeep\t300\t300\nbeep\t20\t50\n");
}

TEST_F(DosTest, ExitEndsTheProcessWithItsCodeAfterTracing) {
  // EXPECT_EXIT runs the call in a child process, so this one goes on and reads what the child
  // wrote. The file may also hold earlier rounds, hence a search for the line.
  for (ULONG code : {0u, 1u, 70u}) {
    EXPECT_EXIT(DosExit(EXIT_PROCESS, code), ::testing::ExitedWithCode((int)code), "");
    std::string trace = Trace();
    EXPECT_NE(trace.find("exit\t" + std::to_string(code) + "\n"), std::string::npos) << trace;
  }
  EXPECT_EXIT(DosExit(EXIT_THREAD, 5), ::testing::ExitedWithCode(5), "");
}

// Raw text in a message or the trace: control bytes, DEL and the backslash
// escaped; a long text cut to its first bytes, never inside a UTF-8
// character, with its length behind.
TEST(TraceText, EscapedAndCutAtACharacter) {
  const struct {
    std::string raw;
    size_t max;
    std::string shown;
  } cases[] = {
      {"plain", 64, "plain"},
      {"tab\there\nand\r\\", 64, "tab\\there\\nand\\r\\\\"},
      {std::string("nul\0bell\x07" "del\x7F" "esc\x1B", 17), 64, "nul\\x00bell\\x07del\\x7Fesc\\x1B"},
      {"frobfrob" + std::string(8, 'x'), 8, "frobfrob... (16 bytes)"},
      {"ab\xC3\xA9" "cd", 3, "ab... (6 bytes)"},       // the cut falls inside the e acute
      {"ab\xC3\xA9" "cd", 4, "ab\xC3\xA9... (6 bytes)"},
      {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC... (6 bytes)"},  // inside the second euro sign
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(vorn::trace::Shown(c.raw, c.max), c.shown);
  }
}

}  // namespace
