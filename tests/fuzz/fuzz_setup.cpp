// libFuzzer target: the desktop shell's setup strings and its store file.
// The input's first byte chooses what the rest is:
//  - even: a setup string. ParseSetup either refuses it or gives pairs with
//    upper-case keys of letters, digits and '_', each key once; FormatSetup
//    of the pairs parses back to the same pairs; MergeSetup of the pairs into
//    themselves changes nothing.
//  - odd: a store file. LoadStore reads any bytes without harm; SaveStore of
//    what it read, read again, gives the same objects undamaged.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/pmwin.h"

#include "platform/wp/shell.h"
#include "tests/support/tempdir.h"

using namespace vorn::wp;

// The platform's window code reaches the program's resource table; these
// targets make no windows and have none.
const RESOURCETABLE ProgramResources = {nullptr, 0};

static void Check(bool sound, const char* what) {
  if (sound) return;
  fprintf(stderr, "fuzz_setup: %s\n", what);
  abort();
}

static bool SamePairs(const Setup& a, const Setup& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].key != b[i].key || a[i].value != b[i].value) return false;
  return true;
}

static void FuzzSetupString(const std::string& text) {
  std::optional<Setup> setup = ParseSetup(text);
  if (!setup) return;
  for (size_t i = 0; i < setup->size(); ++i) {
    const std::string& key = (*setup)[i].key;
    Check(!key.empty(), "an empty key");
    for (unsigned char c : key) Check((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_', "a key character");
    for (size_t j = 0; j < i; ++j) Check((*setup)[j].key != key, "a key twice");
    Check(SetupValue(*setup, key) == (*setup)[i].value, "SetupValue differs from the pair");
  }
  std::optional<Setup> again = ParseSetup(FormatSetup(*setup));
  Check(again && SamePairs(*again, *setup), "FormatSetup does not parse back to the same pairs");
  Setup merged = *setup;
  MergeSetup(merged, *setup);
  Check(SamePairs(merged, *setup), "merging the pairs into themselves changed them");
}

static bool SameObjects(const Store& a, const Store& b) {
  if (a.objects.size() != b.objects.size()) return false;
  for (size_t i = 0; i < a.objects.size(); ++i) {
    const Object &x = a.objects[i], &y = b.objects[i];
    if (x.handle != y.handle || x.className != y.className || x.location != y.location || x.id != y.id ||
        x.title != y.title || x.exported != y.exported || !SamePairs(x.setup, y.setup))
      return false;
  }
  return true;
}

static void FuzzStore(const std::string& bytes) {
  static vorntest::TempDir dir("fuzz-setup");
  std::string file = dir.path() + "/objects";
  FILE* out = fopen(file.c_str(), "wb");
  if (!out) return;
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
  std::string damage;
  Store store = LoadStore(file, damage);
  Check(SaveStore(file, store), "the store cannot be saved again");
  std::string damageAgain;
  Store again = LoadStore(file, damageAgain);
  Check(damageAgain.empty(), "a saved store reads back as damaged");
  Check(SameObjects(store, again), "a saved store reads back different");
  Check(again.next >= store.next, "the next handle went back");
  unlink(file.c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  std::string rest((const char*)data + 1, size - 1);
  if (data[0] % 2 == 0)
    FuzzSetupString(rest);
  else
    FuzzStore(rest);
  return 0;
}
