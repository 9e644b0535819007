// The fault-injection switchboard behind faults.h: VORN_FAULTS parsed once,
// a count per named site.
#include "platform/dos/faults.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/trace.h"

namespace vorn::faults {
namespace {

struct Rule {
  std::string site;
  unsigned long first = 1;  // the first call that fails
  bool onwards = true;      // and every later one
};

struct Board {
  bool loaded = false;
  std::vector<Rule> rules;
  std::map<std::string, unsigned long, std::less<>> calls;
} g_board;

std::mutex g_lock;

// One item of the list; an item that is not sound is skipped with a note.
void AddRule(std::string_view item) {
  if (item.empty()) return;
  Rule rule;
  size_t colon = item.find(':');
  rule.site = std::string(item.substr(0, colon));
  if (colon != std::string_view::npos) {
    std::string count(item.substr(colon + 1));
    rule.onwards = !count.empty() && count.back() == '-';
    if (rule.onwards) count.pop_back();
    char* end = nullptr;
    rule.first = count.empty() ? 0 : strtoul(count.c_str(), &end, 10);
    if (rule.first == 0 || *end != '\0') {
      vorn::trace::Note("fault: VORN_FAULTS item \"" + std::string(item) + "\" is not SITE, SITE:N or SITE:N-");
      return;
    }
  }
  if (!rule.site.empty()) g_board.rules.push_back(rule);
}

// At the end of the process: how often each named site was reached, so that
// a test knows how many calls it can make fail in turn.
void ReportCounts() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<std::string> said;
  for (const Rule& rule : g_board.rules) {
    if (std::find(said.begin(), said.end(), rule.site) != said.end()) continue;
    said.push_back(rule.site);
    auto found = g_board.calls.find(rule.site);
    unsigned long calls = found == g_board.calls.end() ? 0 : found->second;
    vorn::trace::Note("fault: " + rule.site + " reached " + std::to_string(calls) + " times");
  }
}

void Load() {
  static bool reporting = false;
  g_board = Board{};
  g_board.loaded = true;
  const char* list = getenv("VORN_FAULTS");
  if (list == nullptr) return;
  std::string_view rest(list);
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    AddRule(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!g_board.rules.empty() && !reporting) reporting = atexit(ReportCounts) == 0;
}

}  // namespace

bool Fails(const char* site) {
  if (site == nullptr) return false;
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_board.loaded) Load();
  if (g_board.rules.empty()) return false;
  std::string_view name(site);
  bool named = false, fails = false;
  unsigned long call = 0;
  for (const Rule& rule : g_board.rules) {
    if (rule.site != name) continue;
    if (!named) {
      call = ++g_board.calls[rule.site];
      named = true;
    }
    fails = fails || call == rule.first || (rule.onwards && call > rule.first);
  }
  if (fails) vorn::trace::Note("fault: " + std::string(name) + " call " + std::to_string(call) + " fails");
  return fails;
}

bool Active() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_board.loaded) Load();
  return !g_board.rules.empty();
}

void Reload() {
  std::lock_guard<std::mutex> guard(g_lock);
  Load();
}

}  // namespace vorn::faults
