// Shared helpers of the window manager's tests: a recording dialog procedure,
// a trace file in a temporary directory, and a script given as text.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/trace.h"
#include "platform/display/script.h"
#include "platform/win/wm.h"
#include "platform/pmwin.h"
#include "wm_templates.h"
#include "tests/support/tempdir.h"

namespace wmtest {

// RecordingProc unpacks the parameters when the message arrives, so a test can inspect entries
// after dispatch without touching mp1 or mp2. For WM_CONTROL, a and b are the low and high halves
// of mp1; for WM_TIMER, b is the window manager's clock in milliseconds.
struct Seen {
  ULONG msg;
  ULONG a;  // WM_COMMAND: id; WM_MINMAXFRAME: fl; WM_SYSCOMMAND: command
  ULONG b;  // WM_COMMAND: source
};

// The static sits inside an inline function, so test files that include this header share one log.
inline std::vector<Seen>& Log() {
  static std::vector<Seen> log;
  return log;
}

// What a test's dialog does on WM_COMMAND before the default handling, and
// what it answers to WM_INITDLG.
inline std::function<bool(HWND, USHORT)>& OnCommand() {
  static std::function<bool(HWND, USHORT)> f;
  return f;
}

// Cases that return 0 are logged and end here; cases that break are logged and then get the
// default dialog handling.
inline MRESULT RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_COMMAND:
      Log().push_back({msg, SHORT1FROMMP(mp1), SHORT1FROMMP(mp2)});
      // The function is tested before the call because calling an empty std::function throws.
      // Answering true swallows the command, so WinDefDlgProc does not see it.
      if (OnCommand() && OnCommand()(hwnd, SHORT1FROMMP(mp1))) return 0;
      break;
    case WM_SYSCOMMAND: Log().push_back({msg, SHORT1FROMMP(mp1), SHORT1FROMMP(mp2)}); break;
    case WM_MINMAXFRAME: Log().push_back({msg, mp1 ? ((PSWP)mp1)->fl : 0, 0}); return 0;
    case WM_CLOSE: Log().push_back({msg, 0, 0}); break;
    case WM_INITDLG: Log().push_back({msg, 0, 0}); break;
    case WM_CONTROL: Log().push_back({msg, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)}); return 0;
    case WM_TIMER: Log().push_back({msg, SHORT1FROMMP(mp1), (ULONG)vorn::wm::NowMs()}); return 0;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Gives an empty string when the file cannot be opened.
inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class WmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    trace_ = dir_ + "/trace.txt";
    setenv("VORN_TRACE", trace_.c_str(), 1);
    vorn::trace::Open();
    WinInitialize(0);
    WinCreateMsgQueue(1, 256);
    Log().clear();
    OnCommand() = nullptr;
  }
  void TearDown() override {
    vorn::wm::ClearScript();
    OnCommand() = nullptr;
    vorn::trace::Close();
    unsetenv("VORN_TRACE");
  }
  vorntest::TempDir temp_{"wm"};
  void Script(const std::string& text) {
    std::string error;
    ASSERT_TRUE(vorn::wm::LoadScriptText(text, "test.script", error)) << error;
  }
  std::string Trace() { return ReadFile(trace_); }
  // Every line of the trace, or those of the events named.
  std::vector<std::string> TraceLines(std::initializer_list<const char*> events = {}) {
    std::vector<std::string> out;
    std::istringstream in(Trace());
    std::string line;
    while (std::getline(in, line)) {
      bool wanted = events.size() == 0;
      for (const char* e : events) wanted = wanted || line.rfind(std::string(e) + "\t", 0) == 0;
      if (wanted) out.push_back(line);
    }
    return out;
  }
  std::vector<std::string> TraceLines(const std::string& event) {
    std::vector<std::string> out;
    std::istringstream in(Trace());
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(event + "\t", 0) == 0) out.push_back(line);
    return out;
  }
  std::vector<ULONG> Commands() {
    std::vector<ULONG> ids;
    for (const Seen& s : Log())
      if (s.msg == WM_COMMAND) ids.push_back(s.a);
    return ids;
  }
  std::string dir_, trace_;
};

}  // namespace wmtest
