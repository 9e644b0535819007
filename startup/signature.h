// A package's embedded signature and the installer's check of it.
//
// A signed package carries a signature block directly in front of its chain
// start word, where every reader of the chain takes it for the end of the
// program image:
//
//   program image | signature text | u32 text length | "VornSig1" | 0x98765432 | records | trailer
//
// The signature text is the signer's public key file followed by a signature
// file, both as minisign writes them (six lines, each ending in a line feed).
// The signature is minisign's prehashed one ("ED"): Ed25519 over the 64-byte
// BLAKE2b hash of the list of the signed bytes' chunk hashes (see
// startup/signedhash.h), the signed bytes being every byte of the file in
// order except the signature text itself and the trailer's two CRC bytes
// (the CRC is written after signing, over the whole file, block included).
// So the program image, the block's length and mark, the chain start word,
// every record and the trailer's mark, covered length and free text are
// signed. The trusted comment binds the signing time, the signer's name,
// the package's title and the program image's architecture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "package/records.h"

#define SIGNATURE_MARK "VornSig1"
#define SIGNATURE_MARK_SIZE 8u
#define SIGNATURE_FOOTER_SIZE (4u + SIGNATURE_MARK_SIZE)  // text length and mark
#define SIGNATURE_TEXT_MAX 8192u
#define SIGNATURE_KEY_ID_SIZE 8u
#define SIGNATURE_PUBLIC_KEY_SIZE 32u
#define SIGNATURE_BYTES 64u
#define SIGNATURE_HASH_SIZE 64u

// Where a package's signature stands, from LocatePackageSignature and
// CheckPackageSignature.
enum {
  SIGNATURE_NONE = 0,       // no block in front of the chain start word
  SIGNATURE_PRESENT = 1,    // a block was found and parsed; not checked yet
  SIGNATURE_MALFORMED = 2,  // a block's mark is there, but its text cannot be read as a signature
  SIGNATURE_VALID = 3,      // the signature matches the signed bytes and its trusted comment
  SIGNATURE_MISMATCH = 4,   // the signature does not match
  SIGNATURE_UNREADABLE = 5, // the file could not be read
};

struct PackageSignature {
  int32_t state = SIGNATURE_NONE;
  uint64_t fileSize = 0;
  uint64_t textOffset = 0;  // file offset of the signature text
  uint32_t textLength = 0;
  uint8_t keyId[SIGNATURE_KEY_ID_SIZE] = {};  // as stored: little-endian
  uint8_t publicKey[SIGNATURE_PUBLIC_KEY_SIZE] = {};
  uint8_t signature[SIGNATURE_BYTES] = {};
  uint8_t globalSignature[SIGNATURE_BYTES] = {};
  std::string trustedComment;  // behind "trusted comment: "
  std::string publicKeyText;   // the public key file's two lines
};

// Finds and parses the signature block of the package behind `source`.
// Returns SIGNATURE_NONE, SIGNATURE_PRESENT, SIGNATURE_MALFORMED or
// SIGNATURE_UNREADABLE, also left in signature->state.
int32_t LocatePackageSignature(const ChainSource* source, PackageSignature* signature);
// Hashes the signed bytes of a located signature's file in one streaming
// pass, then checks both of minisign's signatures with the embedded key.
// Returns SIGNATURE_VALID, SIGNATURE_MISMATCH or SIGNATURE_UNREADABLE, also
// left in signature->state.
int32_t CheckPackageSignature(const ChainSource* source, PackageSignature* signature);
// The same in two halves, so that the caller can do other work meanwhile:
// Begin starts up to `workers` threads hashing chunks (none for a located
// state other than SIGNATURE_PRESENT: then it returns nullptr); End hashes
// what is left on the calling thread, waits for the threads and checks.
// `source`'s ReadAt must then be safe to call from several threads at once.
struct SignatureCheck;
SignatureCheck* BeginPackageSignatureCheck(const ChainSource* source, PackageSignature* signature, int workers);
int32_t EndPackageSignatureCheck(SignatureCheck* check);

// The key id as minisign prints it: 16 upper-case hex digits.
std::string SignatureKeyIdText(const uint8_t keyId[SIGNATURE_KEY_ID_SIZE]);

// The signature of the package file at `hostPath`, located and checked.
// Returns the SIGNATURE_ state; false in `opened` when the file cannot be
// read.
int32_t ReadFileSignature(const std::string& hostPath, PackageSignature& signature, bool& opened);
// One line about a checked signature, as vorn-pack and the installer's own
// command line print it: "not signed", "signed by S (key K) at T, title X,
// ARCH: valid", "signature not valid: ...". `printable` shows a package text
// (code page 850) on a terminal.
std::string DescribeSignature(const PackageSignature& signature, std::string (*printable)(std::string_view));
// A field of a trusted comment ("signer", "title", "timestamp", "arch"), or
// "" when it has none. Fields are separated by tabs, each "name:value".
std::string TrustedCommentField(const std::string& comment, const char* name);

// Decodes a public key as minisign writes it (base64 of "Ed", the key id and
// the 32-byte key). False when `base64` is not one.
bool DecodeMinisignPublicKey(const std::string& base64, uint8_t keyId[SIGNATURE_KEY_ID_SIZE],
                             uint8_t publicKey[SIGNATURE_PUBLIC_KEY_SIZE]);

// The installer's check (startup/trust.cpp), run once at start after the CRC
// check. Its outcome is 0 or these flags:
#define OWN_SIGNATURE_ACCEPTED 0  // unsigned without a policy, or signed and valid (and trusted)
#define OWN_SIGNATURE_MISMATCH 1  // signed, but the signature does not match: treat as corrupt
#define OWN_SIGNATURE_REFUSED 2   // a trust policy exists and this package does not satisfy it
// Checks the program's own file: Start locates the signature and, for a
// signed package, starts hashing it on threads beside the caller's CRC
// check; Finish completes the check and returns the outcome. A mismatch is
// told on standard error. The policy is every file of /etc/vorn/trusted-keys
// and $XDG_CONFIG_HOME/vorn/trusted-keys (default
// ~/.config/vorn/trusted-keys) that exists; with none, an unsigned package
// is accepted as before.
void StartOwnSignatureCheck(const char* programName);
int32_t FinishOwnSignatureCheck(const char* programName);
// The text of the trust refusal's message box, set by CheckOwnSignature when
// it returns OWN_SIGNATURE_REFUSED.
const char* TrustRefusalText(void);
// Adds "Signed by SIGNER, key KEYID" to the message list when the package's
// signature was checked and is valid; nothing otherwise.
void AddSignerLine(void);

// The key that signed the program's own file, once its signature was checked
// and found valid; every field empty for an unsigned package.
struct OwnSigner {
  std::string name;       // the trusted comment's signer, printable ASCII
  std::string keyId;      // 16 upper-case hex digits
  std::string publicKey;  // the public key's base64 line
};
OwnSigner OwnPackageSigner(void);
// The signer pinned to a destination: when the record of the destination
// (its drive path) names the key of the package installed there, and this
// package is unsigned or signed by another key, asks before anything is
// written ("Install it anyway?", No by default). An unattended run does not
// ask: it goes on only with --allow-signer-change, and otherwise ends with
// EXIT_UNTRUSTED, the question and the refusal said. Returns 1 to go on
// (also with no record, or a record without a signer); 0 when the user
// answered No: the wizard has been ended with EXIT_UNTRUSTED, nothing
// written.
int AcceptPinnedSigner(const char* drivePath);
