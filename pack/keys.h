// Signing keys in minisign's file formats.
//
// NAME.pub: "untrusted comment: TEXT", then base64 of "Ed", the 8-byte key id
// and the 32-byte Ed25519 public key.
// NAME.key: "untrusted comment: TEXT", then base64 of "Ed", the key
// derivation ("Sc" for scrypt, two zero bytes for none), "B2", a 32-byte salt,
// the u64 opslimit and memlimit, and 104 bytes: the key id, the 64-byte
// secret key and a 32-byte BLAKE2b checksum of "Ed", key id and secret key.
// With "Sc" those 104 bytes are XORed with the scrypt output of the password.
#pragma once

#include <cstdint>
#include <string>

namespace vornpack {

// The environment variable that gives a secret key's password where no
// terminal can be asked (CI). It is read, never shown.
#define KEY_PASSWORD_VARIABLE "VORN_KEY_PASSWORD"

struct PublicKey {
  uint8_t keyId[8] = {};
  uint8_t key[32] = {};
  std::string comment;  // the untrusted comment
};

struct SecretKey {
  uint8_t keyId[8] = {};
  uint8_t secret[64] = {};  // libsodium's form: the private half, then the public key
  std::string comment;
  ~SecretKey();
};

// Reads a public key file. False with `error` when it is not one.
bool ReadPublicKey(const std::string& path, PublicKey& key, std::string& error);
// Reads a secret key file; a password-protected key gets its password from
// KEY_PASSWORD_VARIABLE or, without it, from the terminal without echo.
bool ReadSecretKey(const std::string& path, SecretKey& key, std::string& error);
// Writes NAME.key (mode 0600) and NAME.pub, both created exclusively: an
// existing file is an error and is left as it is. With `password` the secret
// key is protected by one, asked twice on the terminal or taken from
// KEY_PASSWORD_VARIABLE. `comment` becomes the public key's comment, the
// signer's name in packages signed with it.
bool GenerateKeyPair(const std::string& name, const std::string& comment, bool password, std::string& error);
// The public key file's text for a key.
std::string PublicKeyText(const uint8_t keyId[8], const uint8_t key[32], const std::string& comment);
// The key id as minisign prints it.
std::string KeyIdText(const uint8_t keyId[8]);

int KeygenCommand(const std::string& name, const std::string& comment, bool withoutPassword);

}  // namespace vornpack
