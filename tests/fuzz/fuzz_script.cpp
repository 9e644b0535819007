// libFuzzer target: the reader of VORN_SCRIPT over any text. A script is
// either taken whole or refused with "NAME:LINE: what is wrong" naming a line
// that exists; nothing in between. The texts of its actions cross from UTF-8
// to code page 850, so that conversion is checked too: what converts comes
// back unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/pmwin.h"

#include "platform/dos/paths.h"
#include "platform/display/script.h"
#include "platform/win/wm.h"

// The platform's window code reaches the program's resource table; these
// targets make no windows and have none.
const RESOURCETABLE ProgramResources = {nullptr, 0};

static void Check(bool sound, const char* what, const std::string& detail) {
  if (sound) return;
  fprintf(stderr, "fuzz_script: %s: %s\n", what, detail.c_str());
  abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::string text((const char*)data, size);
  std::string error;
  bool loaded = vorn::display::LoadScriptText(text, "fuzz", error);
  if (!loaded) {
    Check(error.rfind("fuzz:", 0) == 0, "a refusal without the script's name", error);
    size_t colon = error.find(':', 5);
    Check(colon != std::string::npos && colon > 5, "a refusal without a line number", error);
    long line = atol(error.substr(5, colon - 5).c_str());
    long lines = 1;
    for (char c : text) lines += c == '\n';
    Check(line >= 1 && line <= lines, "a refusal naming a line that is not there", error);
    Check(error.size() > colon + 2, "a refusal that says nothing", error);
  }
  vorn::display::ClearScript();

  std::optional<std::string> cp850 = vorn::paths::Utf8ToCp850(text);
  if (cp850) Check(vorn::paths::Cp850ToUtf8(*cp850) == text, "UTF-8 -> CP850 -> UTF-8 changed the text", text);
  return 0;
}
