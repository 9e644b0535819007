// The installer's check of its own signature and the trust policy an
// administrator sets: /etc/vorn/trusted-keys, $XDG_CONFIG_HOME/vorn/trusted-keys.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extract/record.h"
#include "platform/crtio.h"
#include "platform/hostfile.h"
#include "platform/pmwin.h"
#include "startup/cmdline.h"
#include "startup/context.h"
#include "startup/signature.h"
#include "wizard/wizard.h"

namespace {

const char kUntrustedPrefix[] = "untrusted comment: ";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

struct TrustedKey {
  uint8_t keyId[SIGNATURE_KEY_ID_SIZE];
  uint8_t publicKey[SIGNATURE_PUBLIC_KEY_SIZE];
};

char SignerLine[256];
char RefusalText[512];
const char kSystemPolicy[] = "/etc/vorn/trusted-keys";

// The policy files that exist: the system's, then the user's.
std::vector<std::string> PolicyFiles(void) {
  std::vector<std::string> candidates = {kSystemPolicy};
  const char* config = getenv("XDG_CONFIG_HOME");
  const char* home = getenv("HOME");
  if (config && config[0] == '/')
    candidates.push_back(std::string(config) + "/vorn/trusted-keys");
  else if (home && home[0] == '/')
    candidates.push_back(std::string(home) + "/.config/vorn/trusted-keys");
  std::vector<std::string> present;
  struct stat info;
  for (const std::string& path : candidates)
    if (lstat(path.c_str(), &info) == 0) present.push_back(path);
  return present;
}

// Reads the keys of one policy file: minisign public keys, one a line;
// empty lines, "#" lines and minisign's "untrusted comment:" lines are
// skipped, any other line that is not a key is told on standard error.
// False when the file cannot be read.
bool ReadTrustedKeys(const std::string& path, std::vector<TrustedKey>& keys, std::string& reason) {
  std::string text;
  if (!vorn::host::ReadWholeFile(path, text, {.maxBytes = 1u << 20}, &reason)) return false;
  int number = 0;
  for (std::string_view view : vorn::host::Lines(text)) {
    number++;
    std::string line(view);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#' || StartsWith(line.substr(first), kUntrustedPrefix))
      continue;
    TrustedKey key;
    if (DecodeMinisignPublicKey(line.substr(first), key.keyId, key.publicKey))
      keys.push_back(key);
    else
      fprintf(stderr, "vorn-setup: %s, line %d: not a public key, ignored\n", path.c_str(), number);
  }
  return true;
}

// The signer's name for the message list: printable ASCII, the rest as '?'.
std::string ListableText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
  return out;
}

// Checks the policy against the signature; fills RefusalText when it refuses.
bool PolicyAccepts(const PackageSignature& signature) {
  std::vector<std::string> files = PolicyFiles();
  if (files.empty()) return true;
  std::vector<TrustedKey> keys;
  for (const std::string& path : files) {
    std::string reason;
    if (!ReadTrustedKeys(path, keys, reason)) {
      snprintf(RefusalText, sizeof RefusalText,
               "The list of trusted keys %s cannot be read (%s), so this package cannot be trusted. Nothing "
               "is installed.",
               path.c_str(), reason.c_str());
      return false;
    }
  }
  if (signature.state == SIGNATURE_VALID)
    for (const TrustedKey& key : keys)
      if (memcmp(key.keyId, signature.keyId, sizeof key.keyId) == 0 &&
          memcmp(key.publicKey, signature.publicKey, sizeof key.publicKey) == 0)
        return true;
  const char* why = signature.state == SIGNATURE_NONE    ? "is not signed"
                    : signature.state == SIGNATURE_VALID ? "is signed by a key that is not trusted"
                                                         : "has a signature that does not match";
  snprintf(RefusalText, sizeof RefusalText,
           "This package %s. This computer installs only packages signed by a key listed in %s. Nothing is "
           "installed.",
           why, files.front().c_str());
  return false;
}

}  // namespace

namespace {

FILE* OwnFile = nullptr;
ChainSource OwnSource;
PackageSignature OwnSignature;
SignatureCheck* OwnCheck = nullptr;

// Reads with pread, so that the hashing threads can share the file.
int32_t ReadAtOwnFile(void* handle, uint64_t offset, void* buffer, uint32_t count) {
  int fd = fileno(static_cast<FILE*>(handle));
  uint8_t* p = static_cast<uint8_t*>(buffer);
  for (uint32_t done = 0; done < count;) {
    ssize_t n = pread(fd, p + done, count - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    done += uint32_t(n);
  }
  return 0;
}

// Threads that hash beside the CRC check: one processor is the CRC's.
int HashWorkers(void) {
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  if (processors <= 1) return 0;
  return processors - 1 > 7 ? 7 : int(processors - 1);
}

}  // namespace

void StartOwnSignatureCheck(const char* programName) {
  OwnFile = programName ? CrtOpen(programName, "rb") : nullptr;
  if (OwnFile == nullptr) return;
  OwnSource = ChainSource{OwnFile, 0, ReadAtOwnFile};
  if (CrtSeek(OwnFile, 0, SEEK_END) != 0 || CrtTell(OwnFile) < 0) return;
  OwnSource.size = uint64_t(CrtTell(OwnFile));
  if (LocatePackageSignature(&OwnSource, &OwnSignature) == SIGNATURE_PRESENT)
    OwnCheck = BeginPackageSignatureCheck(&OwnSource, &OwnSignature, HashWorkers());
}

int32_t FinishOwnSignatureCheck(const char* programName) {
  if (OwnCheck != nullptr) EndPackageSignatureCheck(OwnCheck);
  OwnCheck = nullptr;
  if (OwnFile != nullptr) CrtClose(OwnFile);
  OwnFile = nullptr;
  const PackageSignature& signature = OwnSignature;
  int32_t outcome = OWN_SIGNATURE_ACCEPTED;
  if (signature.state == SIGNATURE_VALID) {
    std::string signer = ListableText(TrustedCommentField(signature.trustedComment, "signer"));
    snprintf(SignerLine, sizeof SignerLine, "Signed by %s, key %s", signer.empty() ? "an unnamed signer" : signer.c_str(),
             SignatureKeyIdText(signature.keyId).c_str());
  } else if (signature.state != SIGNATURE_NONE) {
    fprintf(stderr, "vorn-setup: %s: the package's signature does not match its contents\n", programName);
    outcome |= OWN_SIGNATURE_MISMATCH;
  }
  if (!PolicyAccepts(signature)) outcome |= OWN_SIGNATURE_REFUSED;
  return outcome;
}

const char* TrustRefusalText(void) { return RefusalText; }

void AddSignerLine(void) {
  if (SignerLine[0] != '\0') AddMessageLine(SignerLine);
}

OwnSigner OwnPackageSigner(void) {
  OwnSigner signer;
  if (OwnSignature.state != SIGNATURE_VALID) return signer;
  signer.name = ListableText(TrustedCommentField(OwnSignature.trustedComment, "signer"));
  signer.keyId = SignatureKeyIdText(OwnSignature.keyId);
  for (std::string_view line : vorn::host::Lines(OwnSignature.publicKeyText))
    if (!line.empty() && !StartsWith(std::string(line), kUntrustedPrefix)) signer.publicKey = std::string(line);
  return signer;
}

namespace {

// "key K (NAME)", the name cut to fit the question box.
std::string KeyText(const std::string& keyId, const std::string& name) {
  std::string text = "key " + keyId;
  if (!name.empty()) text += " (" + (name.size() > 40 ? name.substr(0, 37) + "..." : name) + ")";
  return text;
}

}  // namespace

int AcceptPinnedSigner(const char* drivePath) {
  InstallRecord record;
  if (drivePath == nullptr || !ReadDestinationRecord(drivePath, record) || record.signerKeyId.empty()) return 1;
  OwnSigner signer = OwnPackageSigner();
  bool same = signer.keyId == record.signerKeyId &&
              (record.signerPublicKey.empty() || signer.publicKey == record.signerPublicKey);
  if (same) return 1;
  std::string question = std::string(drivePath) + " was installed from a package signed by " +
                         KeyText(record.signerKeyId, record.signer) + ". This package is " +
                         (signer.keyId.empty() ? "not signed" : "signed by " + KeyText(signer.keyId, signer.name)) +
                         ". Install it anyway?";
  if (UnattendedRun()) {
    AddMessageLine(question.c_str());
    if (SignerChangeAllowed()) {
      AddMessageLine("Yes: --allow-signer-change was given");
      return 1;
    }
    fprintf(stderr, "vorn: %s No: nothing was installed (--allow-signer-change installs it)\n", question.c_str());
    exit(EXIT_UNTRUSTED);
  }
  if (AskQuestion(WizardWindow, question.c_str())) return 1;
  AddMessageLine("Nothing was installed: the package is not signed by the key of the installation it replaces.");
  WinDestroyPointer(AppPointer);
  AppPointer = NULLHANDLE;
  WinDismissDlg(WizardWindow, EXIT_UNTRUSTED);
  return 0;
}
