#include "startup/signature.h"

#include <pthread.h>
#include <sodium.h>

#include <atomic>

#include <cstdio>
#include <cstring>
#include <vector>

#include "startup/signedhash.h"


namespace {

// A chain longer than this is taken for a damaged one: no block is sought.
const uint32_t kMaxChainRecords = 100000;
const size_t kHashBlock = 64u << 10;
const char kUntrustedPrefix[] = "untrusted comment: ";
const char kTrustedPrefix[] = "trusted comment: ";

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

// The value of a base64 digit (RFC 4648's standard alphabet), or -1.
int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes padded base64 of exactly `expected` bytes. (libsodium's decoder
// lives beside its start-up code, which would bring every one of its
// algorithms into the installer program.)
bool DecodeBase64(const std::string& text, uint8_t* out, size_t expected) {
  size_t padded = (expected + 2) / 3 * 4;
  if (text.size() != padded) return false;
  size_t produced = 0;
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '=') {
      // Padding only at the end, and only as much as the length needs.
      for (size_t j = i; j < text.size(); j++)
        if (text[j] != '=') return false;
      break;
    }
    int digit = Base64Digit(text[i]);
    if (digit < 0) return false;
    bits = bits << 6 | uint32_t(digit);
    count += 6;
    if (count >= 8) {
      count -= 8;
      if (produced == expected) return false;
      out[produced++] = uint8_t(bits >> count);
    }
  }
  return produced == expected && (bits & ((1u << count) - 1)) == 0;
}

// Splits the text into its six lines, each of which must end in a line feed.
bool SplitLines(const std::string& text, std::vector<std::string>& lines) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines.size() == 6;
}

// Parses the public key file and the signature file of a block's text.
bool ParseSignatureText(const std::string& text, PackageSignature* signature) {
  std::vector<std::string> lines;
  if (!SplitLines(text, lines)) return false;
  if (!StartsWith(lines[0], kUntrustedPrefix) || !StartsWith(lines[2], kUntrustedPrefix) ||
      !StartsWith(lines[4], kTrustedPrefix))
    return false;
  if (!DecodeMinisignPublicKey(lines[1], signature->keyId, signature->publicKey)) return false;
  uint8_t sig[2 + SIGNATURE_KEY_ID_SIZE + SIGNATURE_BYTES];
  if (!DecodeBase64(lines[3], sig, sizeof sig) || memcmp(sig, "ED", 2) != 0) return false;
  if (memcmp(sig + 2, signature->keyId, SIGNATURE_KEY_ID_SIZE) != 0) return false;
  memcpy(signature->signature, sig + 2 + SIGNATURE_KEY_ID_SIZE, SIGNATURE_BYTES);
  if (!DecodeBase64(lines[5], signature->globalSignature, SIGNATURE_BYTES)) return false;
  signature->trustedComment = lines[4].substr(strlen(kTrustedPrefix));
  signature->publicKeyText = lines[0] + "\n" + lines[1] + "\n";
  return true;
}

}  // namespace

void SignedHashBegin(SignedHasher* hasher) {
  crypto_generichash_blake2b_init(&hasher->root, nullptr, 0, SIGNED_HASH_SIZE);
  hasher->inChunk = 0;
}

void SignedHashUpdate(SignedHasher* hasher, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    if (hasher->inChunk == 0) crypto_generichash_blake2b_init(&hasher->chunk, nullptr, 0, SIGNED_HASH_SIZE);
    size_t room = size_t(SIGNED_HASH_CHUNK - hasher->inChunk), step = count < room ? count : room;
    crypto_generichash_blake2b_update(&hasher->chunk, bytes, step);
    hasher->inChunk += step;
    bytes += step;
    count -= step;
    if (hasher->inChunk == SIGNED_HASH_CHUNK) {
      uint8_t digest[SIGNED_HASH_SIZE];
      crypto_generichash_blake2b_final(&hasher->chunk, digest, sizeof digest);
      crypto_generichash_blake2b_update(&hasher->root, digest, sizeof digest);
      hasher->inChunk = 0;
    }
  }
}

void SignedHashFinish(SignedHasher* hasher, uint8_t out[SIGNED_HASH_SIZE]) {
  if (hasher->inChunk > 0) {
    uint8_t digest[SIGNED_HASH_SIZE];
    crypto_generichash_blake2b_final(&hasher->chunk, digest, sizeof digest);
    crypto_generichash_blake2b_update(&hasher->root, digest, sizeof digest);
    hasher->inChunk = 0;
  }
  crypto_generichash_blake2b_final(&hasher->root, out, SIGNED_HASH_SIZE);
}

// A check under way: the signed bytes as up to three file ranges, their
// chunks handed out one at a time to whoever hashes (worker threads and, at
// the end, the caller), each chunk's hash in its place.
struct SignatureCheck {
  const ChainSource* source;
  PackageSignature* signature;
  uint64_t from[3], to[3];
  uint64_t total, chunks;
  std::vector<uint8_t> digests;
  std::atomic<uint64_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<pthread_t> threads;
};

namespace {

// Hashes chunk k of the signed bytes into its place; false when a read fails.
bool HashChunk(SignatureCheck* check, uint64_t k, std::vector<uint8_t>& block) {
  uint64_t begin = k * SIGNED_HASH_CHUNK, end = begin + SIGNED_HASH_CHUNK < check->total ? begin + SIGNED_HASH_CHUNK : check->total;
  crypto_generichash_blake2b_state state;
  crypto_generichash_blake2b_init(&state, nullptr, 0, SIGNED_HASH_SIZE);
  uint64_t rangeStart = 0;  // where the range begins in the signed bytes
  for (int r = 0; r < 3; r++) {
    uint64_t length = check->to[r] - check->from[r];
    uint64_t lo = begin > rangeStart ? begin : rangeStart, hi = end < rangeStart + length ? end : rangeStart + length;
    for (uint64_t at = lo; at < hi;) {
      uint32_t count = uint32_t(hi - at < block.size() ? hi - at : block.size());
      if (check->source->ReadAt(check->source->handle, check->from[r] + (at - rangeStart), block.data(), count) != 0)
        return false;
      crypto_generichash_blake2b_update(&state, block.data(), count);
      at += count;
    }
    rangeStart += length;
  }
  crypto_generichash_blake2b_final(&state, check->digests.data() + k * SIGNED_HASH_SIZE, SIGNED_HASH_SIZE);
  return true;
}

void HashChunks(SignatureCheck* check) {
  std::vector<uint8_t> block(kHashBlock);
  for (uint64_t k; (k = check->next.fetch_add(1)) < check->chunks;)
    if (!HashChunk(check, k, block)) check->failed = true;
}

void* HashChunksThread(void* check) {
  HashChunks(static_cast<SignatureCheck*>(check));
  return nullptr;
}

}  // namespace

bool DecodeMinisignPublicKey(const std::string& base64, uint8_t keyId[SIGNATURE_KEY_ID_SIZE],
                             uint8_t publicKey[SIGNATURE_PUBLIC_KEY_SIZE]) {
  uint8_t key[2 + SIGNATURE_KEY_ID_SIZE + SIGNATURE_PUBLIC_KEY_SIZE];
  if (!DecodeBase64(base64, key, sizeof key) || memcmp(key, "Ed", 2) != 0) return false;
  memcpy(keyId, key + 2, SIGNATURE_KEY_ID_SIZE);
  memcpy(publicKey, key + 2 + SIGNATURE_KEY_ID_SIZE, SIGNATURE_PUBLIC_KEY_SIZE);
  return true;
}

std::string SignatureKeyIdText(const uint8_t keyId[SIGNATURE_KEY_ID_SIZE]) {
  char text[2 * SIGNATURE_KEY_ID_SIZE + 1];
  for (unsigned i = 0; i < SIGNATURE_KEY_ID_SIZE; i++)
    snprintf(text + 2 * i, 3, "%02X", keyId[SIGNATURE_KEY_ID_SIZE - 1 - i]);
  return text;
}

std::string TrustedCommentField(const std::string& comment, const char* name) {
  std::string key = std::string(name) + ":";
  size_t at = 0;
  while (at <= comment.size()) {
    size_t end = comment.find('\t', at);
    if (end == std::string::npos) end = comment.size();
    if (comment.compare(at, key.size(), key) == 0) return comment.substr(at + key.size(), end - at - key.size());
    at = end + 1;
  }
  return "";
}

int32_t LocatePackageSignature(const ChainSource* source, PackageSignature* signature) {
  *signature = PackageSignature();
  signature->fileSize = source->size;
  ChainWalk walk;
  ChainRecord record;
  if (BeginChainWalk(&walk, source) != 0) return signature->state = SIGNATURE_NONE;
  uint32_t records = 0;
  int32_t result;
  while ((result = NextChainRecord(&walk, &record)) == CHAIN_RECORD)
    if (++records > kMaxChainRecords) return signature->state = SIGNATURE_NONE;
  // Only the chain start word itself, not a record tagged like it, has the
  // block in front.
  if (result != CHAIN_END || walk.link != TAG_CHAIN_END) return signature->state = SIGNATURE_NONE;
  uint64_t startWord = walk.linkPosition;
  if (startWord < SIGNATURE_FOOTER_SIZE) return signature->state = SIGNATURE_NONE;
  uint8_t footer[SIGNATURE_FOOTER_SIZE];
  if (source->ReadAt(source->handle, startWord - SIGNATURE_FOOTER_SIZE, footer, sizeof footer) != 0)
    return signature->state = SIGNATURE_UNREADABLE;
  if (memcmp(footer + 4, SIGNATURE_MARK, SIGNATURE_MARK_SIZE) != 0) return signature->state = SIGNATURE_NONE;
  uint32_t length = Le32(footer);
  if (length > SIGNATURE_TEXT_MAX || length > startWord - SIGNATURE_FOOTER_SIZE)
    return signature->state = SIGNATURE_MALFORMED;
  signature->textOffset = startWord - SIGNATURE_FOOTER_SIZE - length;
  signature->textLength = length;
  std::string text(length, '\0');
  if (length > 0 && source->ReadAt(source->handle, signature->textOffset, text.data(), length) != 0)
    return signature->state = SIGNATURE_UNREADABLE;
  return signature->state = ParseSignatureText(text, signature) ? SIGNATURE_PRESENT : SIGNATURE_MALFORMED;
}

SignatureCheck* BeginPackageSignatureCheck(const ChainSource* source, PackageSignature* signature, int workers) {
  if (signature->state != SIGNATURE_PRESENT) return nullptr;
  // Picks the fastest form of BLAKE2b for this processor; safe to call again.
  if (sodium_init() < 0) return nullptr;
  SignatureCheck* check = new SignatureCheck;
  check->source = source;
  check->signature = signature;
  uint64_t size = source->size, crcAt = size - TRAILER_SIZE + TRAILER_CRC_OFFSET;
  const uint64_t from[3] = {0, signature->textOffset + signature->textLength, crcAt + 2};
  const uint64_t to[3] = {signature->textOffset, crcAt, size};
  check->total = 0;
  for (int r = 0; r < 3; r++) {
    check->from[r] = from[r];
    check->to[r] = to[r];
    check->total += to[r] - from[r];
  }
  check->chunks = (check->total + SIGNED_HASH_CHUNK - 1) / SIGNED_HASH_CHUNK;
  check->digests.resize(check->chunks * SIGNED_HASH_SIZE);
  for (int i = 0; i < workers && uint64_t(i + 1) < check->chunks; i++) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, HashChunksThread, check) != 0) break;
    check->threads.push_back(thread);
  }
  return check;
}

int32_t EndPackageSignatureCheck(SignatureCheck* check) {
  if (check == nullptr) return SIGNATURE_NONE;
  HashChunks(check);
  for (pthread_t thread : check->threads) pthread_join(thread, nullptr);
  PackageSignature* signature = check->signature;
  uint8_t hash[SIGNED_HASH_SIZE];
  crypto_generichash_blake2b(hash, sizeof hash, check->digests.data(), check->digests.size(), nullptr, 0);
  bool failed = check->failed;
  delete check;
  if (failed) return signature->state = SIGNATURE_UNREADABLE;
  if (crypto_sign_ed25519_verify_detached(signature->signature, hash, sizeof hash, signature->publicKey) != 0)
    return signature->state = SIGNATURE_MISMATCH;
  std::vector<uint8_t> global(signature->signature, signature->signature + SIGNATURE_BYTES);
  global.insert(global.end(), signature->trustedComment.begin(), signature->trustedComment.end());
  if (crypto_sign_ed25519_verify_detached(signature->globalSignature, global.data(), global.size(), signature->publicKey) != 0)
    return signature->state = SIGNATURE_MISMATCH;
  return signature->state = SIGNATURE_VALID;
}

int32_t CheckPackageSignature(const ChainSource* source, PackageSignature* signature) {
  if (signature->state != SIGNATURE_PRESENT) return signature->state;
  return EndPackageSignatureCheck(BeginPackageSignatureCheck(source, signature, 0));
}
