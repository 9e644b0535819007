// vorn-pack: builds a self-extracting package from a manifest, and lists,
// verifies and extracts built packages.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "pack/build.h"
#include "pack/examine.h"
#include "pack/manifest.h"
#include "platform/dos/ownfile.h"

namespace {

// The installer program: beside this executable in a build tree, in
// ../lib/vorn/ once installed. When neither exists, the one beside it, for
// the error message.
std::string DefaultStub(const char* invocationName) {
  std::string self = vorn::FindOwnFile(invocationName);
  if (self.empty()) return "vorn-setup";
  std::filesystem::path dir = std::filesystem::path(self).parent_path();
  std::filesystem::path beside = dir / "vorn-setup", installed = dir / ".." / "lib" / "vorn" / "vorn-setup";
  std::error_code error;
  if (!std::filesystem::is_regular_file(beside, error) && std::filesystem::is_regular_file(installed, error))
    return installed.lexically_normal().string();
  return beside.string();
}

int Build(const std::string& manifestPath, const std::string& output, std::string stub, int level,
          const char* invocationName) {
  vornpack::Manifest manifest;
  std::vector<std::string> errors;
  if (!vornpack::LoadManifest(manifestPath, manifest, errors)) {
    for (const std::string& e : errors) fprintf(stderr, "vorn-pack: %s\n", e.c_str());
    return PACK_EXIT_DAMAGED;
  }
  if (stub.empty()) stub = DefaultStub(invocationName);
  std::string error;
  if (!vornpack::BuildPackage(manifest, stub, output, level, error)) {
    fprintf(stderr, "vorn-pack: %s: %s\n", output.c_str(), error.c_str());
    return PACK_EXIT_UNREADABLE;
  }
  printf("%s: %zu files\n", output.c_str(), manifest.files.size());
  return PACK_EXIT_OK;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"vorn-pack: builds and inspects self-extracting Vorn packages"};
  app.require_subcommand(1);

  std::string manifest, output, stub, file, directory = ".";
  int level = 12;
  CLI::App* build = app.add_subcommand("build", "pack the files of a manifest behind the installer");
  build->add_option("MANIFEST", manifest, "the manifest (TOML)")->required();
  build->add_option("-o,--output", output, "the package to write")->required();
  build->add_option("--stub", stub,
                    "the program image to put in front (default: vorn-setup beside vorn-pack, else ../lib/vorn/vorn-setup)");
  build->add_option("--level", level, "compression level, 0 (stored blocks) to 12")->check(CLI::Range(0, 12));

  CLI::App* list = app.add_subcommand("list", "show a package's check, texts and files");
  list->add_option("FILE", file, "the package")->required();
  CLI::App* verify = app.add_subcommand("verify", "check a package's CRC and trailer");
  verify->add_option("FILE", file, "the package")->required();
  CLI::App* extract = app.add_subcommand("extract", "write a package's files into a directory");
  extract->add_option("FILE", file, "the package")->required();
  extract->add_option("DIR", directory, "where to write them (default: the current directory)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : PACK_EXIT_UNREADABLE;
  }
  if (build->parsed()) return Build(manifest, output, stub, level, argc > 0 ? argv[0] : nullptr);
  if (list->parsed()) return vornpack::ListCommand(file);
  if (verify->parsed()) return vornpack::VerifyCommand(file);
  return vornpack::ExtractCommand(file, directory);
}
