/*
 * Reads a file in blocks and splits text into views of the caller's buffer, which must outlive
 * them.
 */
#include "platform/dos/hostfile.h"

#include <cstdio>

namespace vorn::host {

bool ReadWholeFile(const std::string& hostPath, std::string& out) {
  out.clear();
  FILE* f = std::fopen(hostPath.c_str(), "rb");
  if (!f) return false;
  char block[8192];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) out.append(block, n);
  // fread returns 0 at the end and on an error alike; out keeps the bytes read before an error.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    // After "a\n" nothing is left, so no empty line follows.
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace vorn::host
