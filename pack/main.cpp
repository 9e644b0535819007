// vorn-pack: builds a self-extracting package from a manifest, and lists,
// verifies and extracts built packages, and writes unattended-install scripts.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "pack/build.h"
#include "pack/examine.h"
#include "pack/fit.h"
#include "pack/manifest.h"
#include "platform/dos/ownfile.h"

#ifndef VORN_PACK_VERSION
#define VORN_PACK_VERSION "0"
#endif

namespace {

// The architecture this vorn-pack runs on, the default for --arch.
#if defined(__x86_64__)
constexpr const char* kOwnArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kOwnArch = "aarch64";
#else
constexpr const char* kOwnArch = "";
#endif

// The installer program for `arch`: ../lib/vorn/<arch>/vorn-setup from this
// executable once installed, lib/vorn/<arch>/vorn-setup beside it in a build
// tree (the shipped programs). For this machine's own architecture then
// vorn-setup beside it and ../lib/vorn/vorn-setup, where it was before there
// was one per architecture. When none exists, for the error message, the one
// beside it (this machine's) or the installed one (another's).
std::string DefaultStub(const char* invocationName, const std::string& arch) {
  std::string self = vorn::FindOwnFile(invocationName);
  if (self.empty()) return "vorn-setup";
  std::filesystem::path dir = std::filesystem::path(self).parent_path();
  std::filesystem::path lib = dir / ".." / "lib" / "vorn";
  std::vector<std::filesystem::path> candidates;
  bool own = arch == kOwnArch;
  candidates.push_back(lib / arch / "vorn-setup");
  candidates.push_back(dir / "lib" / "vorn" / arch / "vorn-setup");
  if (own) {
    candidates.push_back(dir / "vorn-setup");
    candidates.push_back(lib / "vorn-setup");
  }
  std::error_code error;
  for (const std::filesystem::path& p : candidates)
    if (std::filesystem::is_regular_file(p, error)) return p.lexically_normal().string();
  return own ? (dir / "vorn-setup").string() : candidates[0].lexically_normal().string();
}

// Texts that do not fit the installer's controls are warnings; with `strict`
// they are errors and nothing is written.
int Build(const std::string& manifestPath, const std::string& output, std::string stub, const std::string& arch,
          int level, bool strict, const char* invocationName) {
  vornpack::Manifest manifest;
  std::vector<std::string> errors;
  if (!vornpack::LoadManifest(manifestPath, manifest, errors)) {
    for (const std::string& e : errors) fprintf(stderr, "vorn-pack: %s\n", e.c_str());
    return PACK_EXIT_DAMAGED;
  }
  std::vector<std::string> misfits = vornpack::CheckTextFit(manifest);
  for (const std::string& m : misfits)
    fprintf(stderr, "vorn-pack: %s: %s\n", strict ? "error" : "warning", m.c_str());
  if (strict && !misfits.empty()) return PACK_EXIT_DAMAGED;
  if (stub.empty()) stub = DefaultStub(invocationName, arch);
  std::string error;
  if (!vornpack::BuildPackage(manifest, stub, output, level, error)) {
    fprintf(stderr, "vorn-pack: %s: %s\n", output.c_str(), error.c_str());
    return PACK_EXIT_UNREADABLE;
  }
  printf("%s: %s\n", output.c_str(), vornpack::CountOf(manifest.files.size(), "file", "files").c_str());
  return PACK_EXIT_OK;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"vorn-pack: builds and inspects self-extracting Vorn packages", "vorn-pack"};
  app.set_version_flag("--version", "vorn-pack " VORN_PACK_VERSION);
  app.require_subcommand(1);
  app.footer("Run 'vorn-pack COMMAND --help' for a command's options. See also vorn-pack(1).");

  std::string manifest, output, stub, file, directory = ".", destination, arch = kOwnArch;
  int level = 12;
  bool strict = false, decline = false;
  CLI::App* build = app.add_subcommand("build", "pack the files of a manifest behind the installer");
  build->add_option("MANIFEST", manifest, "the manifest (TOML)")->required();
  build->add_option("-o,--output", output, "the package to write")->required();
  CLI::Option* stubOption = build->add_option(
      "--stub", stub,
      "the program image to put in front (default: the installed one for --arch, ../lib/vorn/ARCH/vorn-setup)");
  build->add_option("--arch", arch,
                    std::string("the architecture the installer runs on: x86_64 or aarch64 (default: ") +
                        (*kOwnArch ? kOwnArch : "none") + ")")
      ->check(CLI::IsMember({"x86_64", "aarch64"}))
      ->excludes(stubOption);
  build->add_option("--level", level, "compression level, 0 (stored blocks) to 12")->check(CLI::Range(0, 12));
  build->add_flag("--strict", strict,
                  "a text that does not fit the installer's controls is an error, not a warning");
  build->footer(
      "Warns for each text wider than the installer's control that shows it.\n"
      "Exit codes: 0 written; 1 the manifest has errors (or, with --strict, a text\n"
      "does not fit); 2 the stub cannot be read, the output cannot be written, the\n"
      "package is too large, or the command line is wrong.");

  CLI::App* list = app.add_subcommand("list", "show a package's check, texts and files");
  list->add_option("FILE", file, "the package")->required();
  list->footer(
      "Each file with its kind, object title, time stamp, stored and decoded size.\n"
      "Exit codes: 0 intact, chain read completely, every stream decodes; 1 the check\n"
      "failed, the chain breaks or a stream is damaged; 2 the file cannot be read.");
  CLI::App* verify = app.add_subcommand("verify", "check a package's CRC and trailer");
  verify->add_option("FILE", file, "the package")->required();
  verify->footer("Exit codes: 0 intact; 1 damaged; 2 the file cannot be read.");
  CLI::App* extract = app.add_subcommand("extract", "write a package's files into a directory");
  extract->add_option("FILE", file, "the package")->required();
  extract->add_option("DIR", directory, "where to write them (default: the current directory)");
  extract->footer(
      "Exit codes: 0 every file written and decoded cleanly; 1 a name was refused, a\n"
      "stream was damaged, a file could not be created, or the chain breaks; 2 the\n"
      "file cannot be read, or DIR cannot be created.");
  CLI::App* script = app.add_subcommand("script", "print a script that installs a package unattended");
  script->add_option("FILE", file, "the package")->required();
  script->add_option(
      "--dest", destination,
      "the directory to install into (default: the package's default directory on the boot drive)");
  script->add_flag("--decline-licence", decline, "a script that declines the licence and installs nothing");
  script->footer(
      "The script installs whether or not the directory exists yet. Run it with\n"
      "  VORN_DISPLAY=headless VORN_SCRIPT=install.script ./PACKAGE\n"
      "Exit codes: 0 printed; 1 the package is damaged; 2 the file cannot be read,\n"
      "--dest cannot be used, or the command line is wrong.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : PACK_EXIT_UNREADABLE;
  }
  if (build->parsed()) return Build(manifest, output, stub, arch, level, strict, argc > 0 ? argv[0] : nullptr);
  if (list->parsed()) return vornpack::ListCommand(file);
  if (verify->parsed()) return vornpack::VerifyCommand(file);
  if (script->parsed()) return vornpack::ScriptCommand(file, destination, decline);
  return vornpack::ExtractCommand(file, directory);
}
