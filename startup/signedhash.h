// The hash that a package's embedded signature signs, as a stream: the
// signed bytes are cut into consecutive chunks of SIGNED_HASH_CHUNK bytes
// (the last one shorter), each chunk is hashed with BLAKE2b-512, and the
// signed hash is BLAKE2b-512 over those chunk hashes one after the other.
// The chunks can be hashed apart, on several processors, and give the same.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstdint>

#define SIGNED_HASH_CHUNK (4u << 20)
#define SIGNED_HASH_SIZE 64u

struct SignedHasher {
  crypto_generichash_blake2b_state root;
  crypto_generichash_blake2b_state chunk;
  uint64_t inChunk;  // bytes of the current chunk so far; 0: none begun
};

void SignedHashBegin(SignedHasher* hasher);
void SignedHashUpdate(SignedHasher* hasher, const uint8_t* bytes, size_t count);
void SignedHashFinish(SignedHasher* hasher, uint8_t out[SIGNED_HASH_SIZE]);
