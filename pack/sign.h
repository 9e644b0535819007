// Signing a built package: the signature block in front of its chain start
// word (startup/signature.h tells the layout) and a detached minisign
// signature over the whole finished file beside it.
#pragma once

#include <cstdint>
#include <string>

#include "pack/keys.h"
#include "startup/signature.h"

namespace vornpack {

// The signer's name that a key signs with: the comment of the public key
// file beside the secret key (NAME.pub for NAME.key), else the secret key's
// own comment unless it is minisign's default, else the file's base name.
// False with `error` when NAME.pub is there but belongs to another key.
bool SignerOf(const std::string& keyPath, const SecretKey& key, std::string& signer, std::string& error);

// Signs the finished, unsigned package at `path` in place (through a
// temporary file and a rename): adds the signature block, writes a new
// covered length and CRC, and writes `path`.minisig. The signing time is
// SOURCE_DATE_EPOCH when set, else now. False with `error`; then `path` is
// unchanged.
bool SignPackage(const std::string& path, const SecretKey& key, const std::string& signer, std::string& error);

// The signature of the package at `path`, located and checked. Returns the
// SIGNATURE_ state; false in `opened` when the file cannot be read.
int32_t ReadSignature(const std::string& path, PackageSignature& signature, bool& opened);
// One line about a checked signature: "not signed", "signed by S (key K) at
// T: valid", "signature not valid: ...".
std::string DescribeSignature(const PackageSignature& signature);

// `vorn-pack verify`: the CRC check, then the signature; with `keyPath` the
// exit code is 0 only when the package is intact and validly signed by it.
int VerifySignedCommand(const std::string& path, const std::string& keyPath);

}  // namespace vornpack
