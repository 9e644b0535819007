// vorn-pack: builds a self-extracting package from a manifest, and lists,
// verifies and extracts built packages, and writes unattended-install scripts.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "pack/build.h"
#include "pack/examine.h"
#include "pack/fit.h"
#include "pack/manifest.h"
#include "pack/sign.h"
#include "pack/text.h"
#include "platform/dos/ownfile.h"
#include "platform/dos/trace.h"

#ifndef VORN_PACK_VERSION
// Has to be a string literal, because main joins it to "vorn-pack " at compile time; a build that
// defines nothing reports version 0.
#define VORN_PACK_VERSION "0"
#endif

namespace {

// A message as the terminal is shown it: control bytes escaped, and cut
// after 1,000 bytes (a manifest's text can be of any length).
std::string Readable(const std::string& message) {
  std::string shown = vornpack::EscapeControls(message);
  if (shown.size() <= 1000) return shown;
  return shown.substr(0, 1000) + "... (" + std::to_string(shown.size()) + " bytes)";
}

// The architecture this vorn-pack runs on, the default for --arch.
#if defined(__x86_64__)
constexpr const char* kOwnArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kOwnArch = "aarch64";
#else
constexpr const char* kOwnArch = "";
#endif

// The installer program `name` (vorn-setup, or vorn-setup-static) for
// `arch`: ../lib/vorn/<arch>/NAME from this executable once installed,
// lib/vorn/<arch>/NAME beside it in a build tree (the shipped programs). For
// this machine's own architecture then NAME beside it and ../lib/vorn/NAME,
// where it was before there was one per architecture. When none exists, for
// the error message, the one beside it (this machine's) or the installed one
// (another's).
std::string DefaultStub(const char* invocationName, const std::string& arch, const std::string& name) {
  std::string self = vorn::dos::FindOwnFile(invocationName);
  if (self.empty()) return name;
  std::filesystem::path dir = std::filesystem::path(self).parent_path();
  std::filesystem::path lib = dir / ".." / "lib" / "vorn";
  std::vector<std::filesystem::path> candidates;
  bool own = arch == kOwnArch;
  candidates.push_back(lib / arch / name);
  candidates.push_back(dir / "lib" / "vorn" / arch / name);
  if (own) {
    candidates.push_back(dir / name);
    candidates.push_back(lib / name);
  }
  std::error_code error;
  for (const std::filesystem::path& p : candidates)
    if (std::filesystem::is_regular_file(p, error)) return p.lexically_normal().string();
  return own ? (dir / name).string() : candidates[0].lexically_normal().string();
}

// Texts that do not fit the installer's controls are warnings; with `strict`
// they are errors and nothing is written.
int Build(const std::string& manifestPath, const std::string& output, std::string stub, const std::string& arch,
          bool fullyStatic, int level, unsigned jobs, bool strict, const std::string& signKey,
          const char* invocationName) {
  vornpack::Manifest manifest;
  std::vector<std::string> errors;
  if (!vornpack::LoadManifest(manifestPath, manifest, errors)) {
    for (const std::string& e : errors) fprintf(stderr, "vorn-pack: %s\n", Readable(e).c_str());
    return PACK_EXIT_DAMAGED;
  }
  std::vector<std::string> misfits = vornpack::CheckTextFit(manifest);
  for (const std::string& m : misfits)
    fprintf(stderr, "vorn-pack: %s: %s\n", strict ? "error" : "warning", Readable(m).c_str());
  if (strict && !misfits.empty()) return PACK_EXIT_DAMAGED;
  if (stub.empty()) stub = DefaultStub(invocationName, arch, fullyStatic ? "vorn-setup-static" : "vorn-setup");
  std::string error, signer;
  // The key (and its password) before anything is written.
  vornpack::SecretKey key;
  if (!signKey.empty() &&
      (!vornpack::ReadSecretKey(signKey, key, error) || !vornpack::SignerOf(signKey, key, signer, error))) {
    fprintf(stderr, "vorn-pack: %s\n", Readable(error).c_str());
    return PACK_EXIT_UNREADABLE;
  }
  vornpack::BuildFailure failure;
  if (!vornpack::BuildPackage(manifest, stub, output, level, error, &failure, jobs)) {
    if (output.empty())
      fprintf(stderr, "vorn-pack: -o: %s\n", error.c_str());
    else
      fprintf(stderr, "vorn-pack: %s: %s\n", Readable(output).c_str(), Readable(error).c_str());
    // A source that cannot be read is the manifest's problem, as a missing one is.
    return failure == vornpack::BuildFailure::Source ? PACK_EXIT_DAMAGED : PACK_EXIT_UNREADABLE;
  }
  if (!signKey.empty() && !vornpack::SignPackage(output, key, signer, error)) {
    unlink(output.c_str());  // never leave an unsigned package where a signed one was asked for
    fprintf(stderr, "vorn-pack: %s: %s (nothing was written)\n", output.c_str(), error.c_str());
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

  std::string manifest, output, stub, file, directory = ".", destination, signKey, keyName, keyComment, verifyKey;
  std::string arch = kOwnArch;
  bool noPassword = false;
  int level = 12;
  bool strict = false, decline = false, fullyStatic = false;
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
  CLI::Option* staticOption = build->add_flag(
      "--static", fullyStatic,
      "put vorn-setup-static in front: the installer that needs no C library on the target (containers, bare "
      "roots), with the terminal and script front ends and no window");
  stubOption->excludes(staticOption);
  build->add_option("--level", level, "compression level, 0 (stored blocks) to 12")->check(CLI::Range(0, 12));
  unsigned jobs = 0;
  build->add_option("-j,--jobs", jobs,
                    "files (or 16 MiB pieces of larger files) compressed at once, 1 to 1024 (default: VORN_JOBS, else the "
                    "processors this may run on); "
                    "the package is the same for any number")
      ->check(CLI::Range(1u, vornpack::kMaxJobs));
  build->add_flag("--strict", strict,
                  "a text that does not fit the installer's controls is an error, not a warning");
  build->add_option("--sign", signKey,
                    "sign the package with this minisign secret key; also writes OUTPUT.minisig. A password is "
                    "asked on the terminal, or taken from " KEY_PASSWORD_VARIABLE);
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
  CLI::App* verify = app.add_subcommand("verify", "check a package's CRC, trailer and signature");
  verify->add_option("FILE", file, "the package")->required();
  verify->add_option("--key", verifyKey, "a minisign public key: succeed only when the package is signed by it");
  verify->footer(
      "Exit codes: 0 intact (and, with --key, validly signed by that key); 1 damaged,\n"
      "a signature that does not match, or not signed by --key; 2 the file or the key\n"
      "cannot be read.");
  CLI::App* keygen = app.add_subcommand("keygen", "make a signing key pair, NAME.key and NAME.pub");
  keygen->add_option("NAME", keyName, "the key files' name, without .key or .pub")->required();
  keygen->add_option("--comment", keyComment, "the signer's name in signed packages (default: NAME's base name)");
  keygen->add_flag("-W,--no-password", noPassword, "store the secret key without a password");
  keygen->footer(
      "The files are minisign's formats. The password is asked twice on the terminal,\n"
      "or taken from " KEY_PASSWORD_VARIABLE ". Neither file may exist yet.\n"
      "Exit codes: 0 written; 2 a file exists, cannot be written, or no password.");
  CLI::App* extract = app.add_subcommand("extract", "write a package's files into a directory");
  extract->add_option("FILE", file, "the package")->required();
  extract->add_option("DIR", directory, "where to write them (default: the current directory)");
  bool force = false;
  extract->add_flag("--force", force, "extract a damaged package too: the files that decode cleanly");
  extract->footer(
      "A damaged package is refused and nothing is written, unless --force is given.\n"
      "Exit codes: 0 every file written and decoded cleanly; 1 the package is damaged,\n"
      "a name was refused, a stream was damaged, a file could not be written; 2 the\n"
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

  // A word where the command goes that names none: the command line parser
  // would only say that a command is required.
  std::string names;
  std::vector<CLI::App*> commands = app.get_subcommands({});
  for (size_t i = 0; i < commands.size(); ++i)
    names += (i == 0 ? "" : i + 1 == commands.size() ? " and " : ", ") + commands[i]->get_name();
  if (argc > 1 && argv[1][0] != '-' &&
      std::none_of(commands.begin(), commands.end(), [&](CLI::App* c) { return c->get_name() == argv[1]; })) {
    fprintf(stderr, "vorn-pack: unknown command %s: the commands are %s (see vorn-pack --help)\n",
            vorn::trace::Quoted(argv[1]).c_str(), names.c_str());
    return PACK_EXIT_UNREADABLE;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? PACK_EXIT_OK : PACK_EXIT_UNREADABLE;
  }
  if (build->parsed()) {
    if (jobs == 0) {
      const char* fromEnvironment = getenv("VORN_JOBS");
      std::string error;
      if (fromEnvironment == nullptr || *fromEnvironment == '\0') {
        jobs = ProcessorCount();
      } else if (!vornpack::ParseJobs(fromEnvironment, jobs, error)) {
        fprintf(stderr, "vorn-pack: VORN_JOBS: %s\n", Readable(error).c_str());
        return PACK_EXIT_UNREADABLE;
      }
    }
    return Build(manifest, output, stub, arch, fullyStatic, level, jobs, strict, signKey,
                 argc > 0 ? argv[0] : nullptr);
  }
  if (keygen->parsed()) return vornpack::KeygenCommand(keyName, keyComment, noPassword);
  if (list->parsed()) return vornpack::ListCommand(file);
  if (verify->parsed()) return vornpack::VerifySignedCommand(file, verifyKey);
  if (script->parsed()) return vornpack::ScriptCommand(file, destination, decline);
  return vornpack::ExtractCommand(file, directory, force);
}
