#include "pack/keys.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pack/examine.h"
#include "platform/dos/hostfile.h"
#include "startup/signature.h"

namespace vornpack {
namespace {

const char kUntrusted[] = "untrusted comment: ";
const size_t kKeynumSkSize = 8 + 64 + 32;
const size_t kSecretKeySize = 2 + 2 + 2 + 32 + 8 + 8 + kKeynumSkSize;  // 158
const size_t kPasswordMax = 1024;

// Bytes that held a secret: cleared whatever happens.
struct Wiped {
  std::vector<uint8_t> bytes;
  explicit Wiped(size_t n) : bytes(n) {}
  ~Wiped() { sodium_memzero(bytes.data(), bytes.size()); }
};
struct WipedText {
  std::string text;
  ~WipedText() { sodium_memzero(text.data(), text.size()); }
};

uint64_t Le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = v << 8 | p[i];
  return v;
}
void PutLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = uint8_t(v >> (8 * i));
}

std::string Base64(const uint8_t* bytes, size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(strlen(out.c_str()));
  return out;
}

// The two lines of a key file: the comment (without its prefix) and the
// base64 line.
bool ReadKeyLines(const std::string& path, std::string& comment, std::string& base64, std::string& error) {
  WipedText text;
  std::string reason;
  if (!vorn::host::ReadWholeFile(path, text.text, {.maxBytes = 64u << 10}, &reason)) {
    error = "cannot read '" + path + "': " + reason;
    return false;
  }
  std::vector<std::string_view> lines = vorn::host::Lines(text.text);
  if (lines.size() < 2 || lines[0].substr(0, strlen(kUntrusted)) != kUntrusted) {
    error = "'" + path + "' is not a minisign key file (no untrusted comment line)";
    return false;
  }
  comment = std::string(lines[0].substr(strlen(kUntrusted)));
  base64 = std::string(lines[1]);
  while (!base64.empty() && (base64.back() == '\r' || base64.back() == ' ')) base64.pop_back();
  return true;
}

// The 32-byte checksum minisign keeps beside the secret key.
void KeyChecksum(const uint8_t* keyId, const uint8_t* secret, uint8_t out[32]) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 32);
  crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>("Ed"), 2);
  crypto_generichash_update(&state, keyId, 8);
  crypto_generichash_update(&state, secret, 64);
  crypto_generichash_final(&state, out, 32);
}

// Reads one line from the terminal with echo off. False without a terminal.
bool AskTerminal(const std::string& prompt, WipedText& out) {
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  struct termios saved {};
  bool haveModes = tcgetattr(tty, &saved) == 0;
  if (haveModes) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  if (write(tty, prompt.data(), prompt.size()) < 0) { /* the prompt is a courtesy */
  }
  out.text.clear();
  char c;
  while (out.text.size() <= kPasswordMax) {
    ssize_t n = read(tty, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    out.text += c;
  }
  if (!out.text.empty() && out.text.back() == '\r') out.text.pop_back();
  if (haveModes) tcsetattr(tty, TCSAFLUSH, &saved);
  close(tty);
  sodium_memzero(&c, sizeof c);
  return true;
}

// The password: KEY_PASSWORD_VARIABLE, else asked on the terminal (twice
// when `confirm`). False with `error` when neither can give one.
bool ObtainPassword(const std::string& prompt, bool confirm, WipedText& password, std::string& error) {
  if (const char* given = getenv(KEY_PASSWORD_VARIABLE)) {
    password.text = given;
  } else {
    if (!AskTerminal(prompt, password)) {
      error = "the key needs a password: no terminal to ask it on, and " KEY_PASSWORD_VARIABLE " is not set";
      return false;
    }
    if (confirm) {
      WipedText again;
      if (!AskTerminal("The same password again: ", again) || again.text != password.text) {
        error = "the two passwords differ";
        return false;
      }
    }
  }
  if (password.text.empty()) {
    error = "the password is empty (use -W for a key without one)";
    return false;
  }
  if (password.text.size() > kPasswordMax) {
    error = "the password is longer than 1024 bytes";
    return false;
  }
  return true;
}

// XORs the key id, secret key and checksum with the scrypt stream of the
// password.
bool ApplyPassword(uint8_t* keynumSk, const uint8_t* salt, uint64_t opslimit, uint64_t memlimit,
                   const WipedText& password, std::string& error) {
  Wiped stream(kKeynumSkSize);
  if (crypto_pwhash_scryptsalsa208sha256(stream.bytes.data(), kKeynumSkSize, password.text.data(),
                                         password.text.size(), salt, opslimit, size_t(memlimit)) != 0) {
    error = "the key's password derivation failed (not enough memory for its scrypt limits?)";
    return false;
  }
  for (size_t i = 0; i < kKeynumSkSize; i++) keynumSk[i] ^= stream.bytes[i];
  return true;
}

// Creates `path` exclusively, without following a link, and writes `text`.
bool WriteNewFile(const std::string& path, const std::string& text, mode_t mode, std::string& error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    error = "cannot create '" + path + "': " + strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, mode) == 0;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  if (close(fd) != 0) ok = false;
  if (!ok) {
    error = "cannot write '" + path + "': " + strerror(errno);
    unlink(path.c_str());
  }
  return ok;
}

}  // namespace

SecretKey::~SecretKey() { sodium_memzero(secret, sizeof secret); }

std::string KeyIdText(const uint8_t keyId[8]) { return SignatureKeyIdText(keyId); }

std::string PublicKeyText(const uint8_t keyId[8], const uint8_t key[32], const std::string& comment) {
  uint8_t bytes[42];
  memcpy(bytes, "Ed", 2);
  memcpy(bytes + 2, keyId, 8);
  memcpy(bytes + 10, key, 32);
  return std::string(kUntrusted) + comment + "\n" + Base64(bytes, sizeof bytes) + "\n";
}

bool ReadPublicKey(const std::string& path, PublicKey& key, std::string& error) {
  std::string base64;
  if (!ReadKeyLines(path, key.comment, base64, error)) return false;
  if (!DecodeMinisignPublicKey(base64, key.keyId, key.key)) {
    error = "'" + path + "' is not a minisign public key (an Ed25519 key in base64)";
    return false;
  }
  return true;
}

bool ReadSecretKey(const std::string& path, SecretKey& key, std::string& error) {
  if (sodium_init() < 0) {
    error = "libsodium cannot start";
    return false;
  }
  WipedText base64;
  if (!ReadKeyLines(path, key.comment, base64.text, error)) return false;
  Wiped bytes(kSecretKeySize);
  size_t length = 0;
  if (sodium_base642bin(bytes.bytes.data(), kSecretKeySize, base64.text.data(), base64.text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != kSecretKeySize || memcmp(bytes.bytes.data(), "Ed", 2) != 0 ||
      memcmp(bytes.bytes.data() + 4, "B2", 2) != 0) {
    error = "'" + path + "' is not a minisign secret key";
    return false;
  }
  uint8_t* p = bytes.bytes.data();
  uint8_t* keynumSk = p + 54;
  bool encrypted = memcmp(p + 2, "Sc", 2) == 0;
  if (!encrypted && (p[2] != 0 || p[3] != 0)) {
    error = "'" + path + "': unknown key derivation";
    return false;
  }
  if (encrypted) {
    WipedText password;
    if (!ObtainPassword("Password for " + path + ": ", false, password, error)) return false;
    if (!ApplyPassword(keynumSk, p + 6, Le64(p + 38), Le64(p + 46), password, error)) return false;
  }
  // minisign leaves the checksum of a key without a password all zero; the
  // key's two halves must still belong together: what it signs, its public
  // half verifies.
  uint8_t checksum[32], zero[32] = {}, probe[64];
  KeyChecksum(keynumSk, keynumSk + 8, checksum);
  bool checked = sodium_memcmp(checksum, keynumSk + 72, 32) == 0 || (!encrypted && sodium_memcmp(zero, keynumSk + 72, 32) == 0);
  const uint8_t message[] = "vorn-pack key check";
  crypto_sign_detached(probe, nullptr, message, sizeof message, keynumSk + 8);
  if (!checked || crypto_sign_verify_detached(probe, message, sizeof message, keynumSk + 8 + 32) != 0) {
    error = encrypted ? "wrong password for '" + path + "'" : "'" + path + "' is damaged (its checksum differs)";
    return false;
  }
  memcpy(key.keyId, keynumSk, 8);
  memcpy(key.secret, keynumSk + 8, 64);
  return true;
}

bool GenerateKeyPair(const std::string& name, const std::string& comment, bool password, std::string& error) {
  if (sodium_init() < 0) {
    error = "libsodium cannot start";
    return false;
  }
  std::string keyPath = name + ".key", pubPath = name + ".pub";
  if (access(keyPath.c_str(), F_OK) == 0 || access(pubPath.c_str(), F_OK) == 0) {
    error = "'" + keyPath + "' or '" + pubPath + "' exists already; nothing was written";
    return false;
  }
  WipedText secretPassword;
  if (password && !ObtainPassword("Password for the new key " + keyPath + ": ", true, secretPassword, error))
    return false;
  Wiped bytes(kSecretKeySize);
  uint8_t* p = bytes.bytes.data();
  uint8_t* keynumSk = p + 54;
  uint8_t publicKey[32];
  memcpy(p, "Ed", 2);
  memcpy(p + 4, "B2", 2);
  randombytes_buf(keynumSk, 8);
  crypto_sign_keypair(publicKey, keynumSk + 8);
  KeyChecksum(keynumSk, keynumSk + 8, keynumSk + 72);
  std::string pubText = PublicKeyText(keynumSk, publicKey, comment);
  if (password) {
    memcpy(p + 2, "Sc", 2);
    randombytes_buf(p + 6, 32);
    PutLe64(p + 38, crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE);
    PutLe64(p + 46, crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE);
    if (!ApplyPassword(keynumSk, p + 6, Le64(p + 38), Le64(p + 46), secretPassword, error)) return false;
  }
  WipedText keyText;
  keyText.text = std::string(kUntrusted) + (password ? "minisign encrypted secret key" : "minisign secret key") +
                 "\n" + Base64(p, kSecretKeySize) + "\n";
  if (!WriteNewFile(pubPath, pubText, 0644, error)) return false;
  if (!WriteNewFile(keyPath, keyText.text, 0600, error)) {
    unlink(pubPath.c_str());
    return false;
  }
  return true;
}

int KeygenCommand(const std::string& name, const std::string& comment, bool withoutPassword) {
  std::string error;
  for (unsigned char c : comment)
    if (c < 0x20 || c == 0x7F) {
      fprintf(stderr, "vorn-pack: the comment must be one line without control characters\n");
      return PACK_EXIT_UNREADABLE;
    }
  std::string base = name.substr(name.find_last_of('/') + 1);
  if (!GenerateKeyPair(name, comment.empty() ? base : comment, !withoutPassword, error)) {
    fprintf(stderr, "vorn-pack: %s\n", error.c_str());
    return PACK_EXIT_UNREADABLE;
  }
  PublicKey key;
  if (!ReadPublicKey(name + ".pub", key, error)) {
    fprintf(stderr, "vorn-pack: %s\n", error.c_str());
    return PACK_EXIT_UNREADABLE;
  }
  printf("%s.key, %s.pub: key %s\n", name.c_str(), name.c_str(), KeyIdText(key.keyId).c_str());
  return PACK_EXIT_OK;
}

}  // namespace vornpack
