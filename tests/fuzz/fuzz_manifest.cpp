// libFuzzer target: vorn-pack's manifest reader over any text, and the
// packing of every manifest it accepts. The manifest lies in a temporary
// directory beside a few source files it may name. A refused manifest gives
// at least one message, each naming the manifest; an accepted one packs
// behind a small stub into a package that passes the installer's check,
// whose chain reads back to its start word with the manifest's texts and
// files in order. Inputs with a '/' or a \u escape are passed over, so that
// no source outside the directory is read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pack/build.h"
#include "pack/examine.h"
#include "pack/manifest.h"
#include "tests/support/tempdir.h"

static void Check(bool sound, const char* what, const std::string& detail) {
  if (sound) return;
  fprintf(stderr, "fuzz_manifest: %s: %s\n", what, detail.c_str());
  abort();
}

static void Write(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// The directory with the manifest's possible sources, made once.
static const std::string& WorkDirectory() {
  static vorntest::TempDir directory("fuzz-manifest");
  static std::string dir = [] {
    const std::string& d = directory.path();
    Write(d + "/LICENCE.TXT", "Licence\nSecond line\n");
    Write(d + "/hello", "#!/bin/sh\necho hello\n");
    Write(d + "/README.TXT", "Read me\r\n");
    Write(d + "/EMPTY.DAT", "");
    std::string big;
    for (int i = 0; i < 5000; ++i) big += (char)(i * 7 + i / 13);
    Write(d + "/DATA.BIN", big);
    Write(d + "/stub", "STUB IMAGE");
    return d;
  }();
  return dir;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 14)) return 0;
  std::string text((const char*)data, size);
  if (text.find('/') != std::string::npos || text.find("\\u") != std::string::npos ||
      text.find("\\U") != std::string::npos)
    return 0;
  const std::string& dir = WorkDirectory();
  std::string path = dir + "/manifest.toml";
  Write(path, text);
  vornpack::Manifest manifest;
  std::vector<std::string> errors;
  if (!vornpack::LoadManifest(path, manifest, errors)) {
    Check(!errors.empty(), "a refused manifest without a message", text);
    for (const std::string& e : errors) Check(e.rfind(path, 0) == 0, "a message not naming the manifest", e);
    return 0;
  }
  Check(errors.empty(), "an accepted manifest with messages", errors.empty() ? "" : errors[0]);
  std::string output = dir + "/package", error;
  Check(vornpack::BuildPackage(manifest, dir + "/stub", output, 1, error), "an accepted manifest does not pack", error);
  int code = -1;
  std::string verdict = vornpack::DescribeVerification(output, code);
  Check(code == PACK_EXIT_OK, "the packed file fails the check", verdict);
  vornpack::PackageView view;
  Check(vornpack::OpenPackageView(output, view, error), "the packed file cannot be opened", error);
  Check(view.chainResult == CHAIN_END, "the packed chain does not read back", vornpack::DescribeChainBreak(view));
  Check(view.entries.size() == manifest.files.size(), "the packed files differ in number", text);
  for (size_t i = 0; i < view.entries.size(); ++i) {
    const std::string& description = manifest.files[i].description;
    Check(description.rfind(view.entries[i].name, 0) == 0, "a packed name differs", view.entries[i].name);
    Check(view.entries[i].timeStamp == manifest.files[i].timeStamp, "a packed time stamp differs", text);
  }
  if (!manifest.titlePayload.empty())
    Check(view.haveTitle && view.title + std::string(1, '\0') == manifest.titlePayload, "the packed title differs",
          view.title);
  vornpack::ClosePackageView(view);
  unlink(output.c_str());
  return 0;
}
