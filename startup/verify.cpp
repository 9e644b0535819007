// The package integrity check. The file is read once, front to back, through
// the checker's 2048-byte steps, 128 of them read at once, so that a large
// package costs few system calls. The CRC folds sixteen-byte blocks with
// carry-less multiplication where the processor has it, two or four blocks to
// an instruction where it has the 256- or 512-bit form, and otherwise runs
// eight bytes a step through the tables.
#include "startup/verify.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define VERIFY_CAN_FOLD 1
#else
#define VERIFY_CAN_FOLD 0
#endif

#include "package/records.h"
#include "platform/crtio.h"

PackageChecker* CreatePackageChecker(void) {
  PackageChecker* checker = static_cast<PackageChecker*>(calloc(1, sizeof(PackageChecker)));
  if (checker == nullptr) return nullptr;
  checker->crc = 0;
  checker->file = nullptr;
  checker->readBuffer = static_cast<uint8_t*>(malloc(CHECKER_BUFFER_SIZE));
  return checker;
}

void ReleasePackageChecker(PackageChecker* checker) {
  if (checker == nullptr) return;
  free(checker->readBuffer);
  checker->readBuffer = nullptr;
  free(checker);
}

// The skip tables. Carrying a register through zero bytes is linear in the
// register, so the sixteen single-bit registers are carried through
// CRC_SKIP_BYTES zero bytes (eight a step: only the first two lookups of a
// step see anything but zeros) and every entry is the XOR of its bits' results.
static void BuildCrcSkip(PackageChecker* checker) {
  const uint16_t(*t)[256] = checker->crcTable;
  uint16_t bitResult[16];
  for (int bit = 0; bit < 16; bit++) {
    uint32_t reg = 1u << bit;
    for (int step = 0; step < CRC_SKIP_BYTES / 8; step++) reg = t[7][reg >> 8] ^ t[6][reg & 0xFF];
    bitResult[bit] = static_cast<uint16_t>(reg);
  }
  for (uint32_t n = 0; n < 256; n++) {
    uint16_t high = 0, low = 0;
    for (int bit = 0; bit < 8; bit++) {
      if (n & (1u << bit)) {
        high ^= bitResult[bit + 8];
        low ^= bitResult[bit];
      }
    }
    checker->crcSkip[0][n] = high;
    checker->crcSkip[1][n] = low;
  }
}

// Entry n of the first table: a 16-bit register starting at 0 takes the
// eight bits of n, most significant first. The further tables carry each
// entry through one more zero byte.
void BuildCrcTable(PackageChecker* checker) {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t reg = 0;
    for (int bit = 7; bit >= 0; bit--) {
      uint32_t dataBit = (n >> bit) & 1u;
      uint32_t topBit = (reg >> 15) & 1u;
      reg = (reg << 1) & 0xFFFFu;
      if (topBit != dataBit) reg ^= CRC_POLYNOMIAL;
    }
    checker->crcTable[0][n] = static_cast<uint16_t>(reg);
  }
  for (int k = 1; k < CRC_SLICES; k++) {
    for (uint32_t n = 0; n < 256; n++) {
      uint16_t prev = checker->crcTable[k - 1][n];
      checker->crcTable[k][n] =
          static_cast<uint16_t>(((prev << 8) & 0xFFFFu) ^ checker->crcTable[0][prev >> 8]);
    }
  }
  BuildCrcSkip(checker);
  checker->crc = 0;
}

void UpdateCrcBytewise(PackageChecker* checker, const uint8_t* bytes, uint32_t length) {
  uint32_t crc = checker->crc;
  const uint16_t* table = checker->crcTable[0];
  for (uint32_t i = 0; i < length; i++) {
    uint32_t index = (crc >> 8) ^ bytes[i];
    crc = ((crc << 8) & 0xFFFFu) ^ table[index];
  }
  checker->crc = static_cast<uint16_t>(crc);
}

// Eight bytes a step: the running CRC folds into the first two bytes of the
// step, and each byte's share is looked up in the table for the number of
// bytes that follow it within the step. The six lookups that do not depend on
// the running CRC overlap with the two that do; the bytes are loaded one by
// one, which costs fewer instructions than shifting them out of a word.
static inline uint32_t CrcStep(const uint16_t (*t)[256], uint32_t crc, const uint8_t* p) {
  uint32_t rest = t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  return t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ rest;
}

// A block of 2048 bytes runs as two lanes of 1024 whose steps overlap: the
// first lane from the running CRC, the second from 0. The first lane's result,
// carried through the second lane's length by the skip tables, XORed with the
// second lane's, is the CRC over the whole block.
void UpdateCrcSliced(PackageChecker* checker, const uint8_t* bytes, uint32_t length) {
  uint32_t crc = checker->crc;
  const uint16_t(*t)[256] = checker->crcTable;
  for (; length >= 2 * CRC_SKIP_BYTES; bytes += 2 * CRC_SKIP_BYTES, length -= 2 * CRC_SKIP_BYTES) {
    uint32_t first = crc, second = 0;
    for (uint32_t at = 0; at < CRC_SKIP_BYTES; at += 8) {
      first = CrcStep(t, first, bytes + at);
      second = CrcStep(t, second, bytes + CRC_SKIP_BYTES + at);
    }
    crc = checker->crcSkip[0][first >> 8] ^ checker->crcSkip[1][first & 0xFF] ^ second;
  }
  for (; length >= 16; bytes += 16, length -= 16) {
    crc = CrcStep(t, crc, bytes);
    crc = CrcStep(t, crc, bytes + 8);
  }
  if (length >= 8) {
    crc = CrcStep(t, crc, bytes);
    bytes += 8;
    length -= 8;
  }
  checker->crc = static_cast<uint16_t>(crc);
  UpdateCrcBytewise(checker, bytes, length);
}

bool CanFoldCrc(void) {
#if VERIFY_CAN_FOLD
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#else
  return false;
#endif
}

bool CanFoldCrcWide(void) {
#if VERIFY_CAN_FOLD
  return CanFoldCrc() && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw");
#else
  return false;
#endif
}

bool CanFoldCrc256(void) {
#if VERIFY_CAN_FOLD
  return CanFoldCrc() && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

void UpdateCrc(PackageChecker* checker, const uint8_t* bytes, uint32_t length) {
  if (CanFoldCrcWide())
    UpdateCrcFoldedWide(checker, bytes, length);
  else if (CanFoldCrc256())
    UpdateCrcFolded256(checker, bytes, length);
  else if (CanFoldCrc())
    UpdateCrcFolded(checker, bytes, length);
  else
    UpdateCrcSliced(checker, bytes, length);
}

// The folded form. Values are polynomials over GF(2), bit i the coefficient
// of x^i, and P = x^16 + 0xA097. A message of n bytes, the first byte's top
// bit the highest term, is a polynomial M of degree below 8n, and its CRC from
// a running value c is (c * x^(8n) + M) * x^16 mod P: c is XORed into the
// first two bytes and the CRC from 0 taken over the result.
//
// Sixteen bytes loaded most significant first are R = H * x^64 + L. Followed
// by D more bits of message, they add R * x^D to it, and
//   R * x^D = H * x^(D+64) + L * x^D == H * (x^(D+64) mod P) + L * (x^D mod P)
// modulo P: two carry-less products of a 64-bit half by a 16-bit constant,
// 79 bits at most, which XORed into the sixteen bytes D bits further on leave
// the remainder of the whole message unchanged. Eight registers take eight
// consecutive blocks and each jumps 1024 bits a step; then each is carried
// to the end of the last one, and the blocks still left are folded in one by
// one, 128 bits a jump. The one register R left has no message behind it, and
// the CRC is R * x^16 mod P, reduced in three steps:
//   R * x^16 == H * (x^80 mod P) + L * x^16 = T, below x^80;
//   T = Th * x^64 + Tl == Th * (x^64 mod P) + Tl = V, below x^64;
//   V mod P by Barrett: with mu = x^64 div P (degree 48) and A = V div x^16,
//   Q = (A * mu) div x^48 is exactly V div P. (x^64 = mu * P + r puts
//   (V - Q * P) * x^48 at E * P + A * r + (V mod x^16) * x^48, where E is
//   A * mu mod x^48: every term is below x^64, so V - Q * P is below x^16.)
//   The remainder is the low 16 bits of V + Q * 0xA097, since Q * x^16 has
//   none there.
// The constants are worked out by the compiler from the polynomial.

// x^power mod P.
static constexpr uint64_t PowerModPolynomial(uint32_t power) {
  uint32_t reg = 1;
  for (uint32_t i = 0; i < power; i++) {
    reg <<= 1;
    if (reg & 0x10000u) reg ^= 0x10000u | CRC_POLYNOMIAL;
  }
  return reg;
}

// x^64 div P, by long division one dividend bit at a time.
static constexpr uint64_t BarrettQuotient(void) {
  uint64_t quotient = 0;
  uint32_t reg = 0;
  for (int bit = 64; bit >= 0; bit--) {
    reg = (reg << 1) | (bit == 64 ? 1u : 0u);
    if (reg & 0x10000u) {
      reg ^= 0x10000u | CRC_POLYNOMIAL;
      quotient |= uint64_t(1) << bit;
    }
  }
  return quotient;
}

#define FOLD_LANES 8
#define FOLD_STEP_BYTES (FOLD_LANES * 16)

// For a jump of D bits: x^(D+64) mod P for the high half, x^D mod P for the
// low half.
struct FoldConstants {
  uint64_t high, low;
};
static constexpr FoldConstants FoldConstantsFor(uint32_t bits) {
  return {PowerModPolynomial(bits + 64), PowerModPolynomial(bits)};
}
static constexpr FoldConstants kFoldStep = FoldConstantsFor(FOLD_STEP_BYTES * 8);
// kFoldJoin[k - 1] carries a register k blocks on.
static constexpr FoldConstants kFoldJoin[FOLD_LANES - 1] = {
    FoldConstantsFor(128 * 1), FoldConstantsFor(128 * 2), FoldConstantsFor(128 * 3),
    FoldConstantsFor(128 * 4), FoldConstantsFor(128 * 5), FoldConstantsFor(128 * 6),
    FoldConstantsFor(128 * 7)};
static constexpr uint64_t kPowerModPolynomial80 = PowerModPolynomial(80);
static constexpr uint64_t kPowerModPolynomial64 = PowerModPolynomial(64);
static constexpr uint64_t kBarrettQuotient = BarrettQuotient();
static_assert(PowerModPolynomial(16) == CRC_POLYNOMIAL);
static_assert(kBarrettQuotient >> 48 == 1, "x^64 div P has degree 48");

#if VERIFY_CAN_FOLD
#define FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

FOLD_TARGET static inline __m128i LoadConstants(FoldConstants k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

// Sixteen bytes as one value, the first byte the most significant.
FOLD_TARGET static inline __m128i LoadBlock(const uint8_t* p) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// The register carried the jump that `k` was made for.
FOLD_TARGET static inline __m128i FoldRegister(__m128i r, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(r, k, 0x11), _mm_clmulepi64_si128(r, k, 0x00));
}

// R * x^16 mod P for the last register.
FOLD_TARGET static uint16_t ReduceRegister(__m128i r) {
  __m128i k80 = _mm_cvtsi64_si128(static_cast<long long>(kPowerModPolynomial80));
  __m128i t = _mm_xor_si128(_mm_clmulepi64_si128(r, k80, 0x01), _mm_slli_si128(_mm_move_epi64(r), 2));
  __m128i k64 = _mm_cvtsi64_si128(static_cast<long long>(kPowerModPolynomial64));
  __m128i v = _mm_xor_si128(_mm_clmulepi64_si128(t, k64, 0x01), _mm_move_epi64(t));
  uint64_t value = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
  __m128i a = _mm_cvtsi64_si128(static_cast<long long>(value >> 16));
  __m128i mu = _mm_cvtsi64_si128(static_cast<long long>(kBarrettQuotient));
  __m128i product = _mm_clmulepi64_si128(a, mu, 0x00);
  uint64_t quotient = static_cast<uint64_t>(_mm_cvtsi128_si64(product)) >> 48 |
                      static_cast<uint64_t>(_mm_extract_epi64(product, 1)) << 16;
  __m128i q = _mm_cvtsi64_si128(static_cast<long long>(quotient));
  __m128i p = _mm_cvtsi64_si128(CRC_POLYNOMIAL);
  return static_cast<uint16_t>(value ^
                               static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_clmulepi64_si128(q, p, 0x00))));
}

// Fewer than FOLD_STEP_BYTES bytes, and the bytes behind the last whole
// block, go through the tables.
FOLD_TARGET void UpdateCrcFolded(PackageChecker* checker, const uint8_t* bytes, uint32_t length) {
  if (length < FOLD_STEP_BYTES) {
    UpdateCrcSliced(checker, bytes, length);
    return;
  }
  // Step 1: the first eight blocks, the running CRC in the first two bytes.
  __m128i x0 = _mm_xor_si128(LoadBlock(bytes),
                             _mm_set_epi64x(static_cast<long long>(uint64_t(checker->crc) << 48), 0));
  __m128i x1 = LoadBlock(bytes + 16), x2 = LoadBlock(bytes + 32), x3 = LoadBlock(bytes + 48);
  __m128i x4 = LoadBlock(bytes + 64), x5 = LoadBlock(bytes + 80), x6 = LoadBlock(bytes + 96);
  __m128i x7 = LoadBlock(bytes + 112);
  bytes += FOLD_STEP_BYTES;
  length -= FOLD_STEP_BYTES;
  // Step 2: each register onto the block eight further on.
  const __m128i step = LoadConstants(kFoldStep);
  for (; length >= FOLD_STEP_BYTES; bytes += FOLD_STEP_BYTES, length -= FOLD_STEP_BYTES) {
    x0 = _mm_xor_si128(FoldRegister(x0, step), LoadBlock(bytes));
    x1 = _mm_xor_si128(FoldRegister(x1, step), LoadBlock(bytes + 16));
    x2 = _mm_xor_si128(FoldRegister(x2, step), LoadBlock(bytes + 32));
    x3 = _mm_xor_si128(FoldRegister(x3, step), LoadBlock(bytes + 48));
    x4 = _mm_xor_si128(FoldRegister(x4, step), LoadBlock(bytes + 64));
    x5 = _mm_xor_si128(FoldRegister(x5, step), LoadBlock(bytes + 80));
    x6 = _mm_xor_si128(FoldRegister(x6, step), LoadBlock(bytes + 96));
    x7 = _mm_xor_si128(FoldRegister(x7, step), LoadBlock(bytes + 112));
  }
  // Step 3: the eight registers joined onto the last.
  __m128i r = _mm_xor_si128(x7, FoldRegister(x6, LoadConstants(kFoldJoin[0])));
  r = _mm_xor_si128(r, FoldRegister(x5, LoadConstants(kFoldJoin[1])));
  r = _mm_xor_si128(r, FoldRegister(x4, LoadConstants(kFoldJoin[2])));
  r = _mm_xor_si128(r, FoldRegister(x3, LoadConstants(kFoldJoin[3])));
  r = _mm_xor_si128(r, FoldRegister(x2, LoadConstants(kFoldJoin[4])));
  r = _mm_xor_si128(r, FoldRegister(x1, LoadConstants(kFoldJoin[5])));
  r = _mm_xor_si128(r, FoldRegister(x0, LoadConstants(kFoldJoin[6])));
  // Step 4: the whole blocks left, one at a time; then the CRC and the tail.
  const __m128i one = LoadConstants(kFoldJoin[0]);
  for (; length >= 16; bytes += 16, length -= 16) r = _mm_xor_si128(FoldRegister(r, one), LoadBlock(bytes));
  checker->crc = ReduceRegister(r);
  UpdateCrcSliced(checker, bytes, length);
}

// The wide form: the same folding, four blocks to a 64-byte register and one
// instruction for the four. Each of four registers jumps 2048 bits a step;
// then they are joined onto the last, which takes the 64-byte units left;
// each of its four blocks is carried to the end of the fourth (the fourth by
// no distance at all: H * (x^64 mod P) + L), and their XOR is the one 16-byte
// register of the folded form, which takes it from there.
#define WIDE_TARGET __attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,sse4.1")))
#define WIDE_STEP_BYTES 256

WIDE_TARGET static inline __m512i LoadWideConstants(FoldConstants k) {
  const long long high = static_cast<long long>(k.high), low = static_cast<long long>(k.low);
  return _mm512_set4_epi64(high, low, high, low);
}

// Four consecutive blocks, each with its first byte the most significant.
WIDE_TARGET static inline __m512i LoadWideBlocks(const uint8_t* p) {
  const long long high = 0x0001020304050607, low = 0x08090A0B0C0D0E0F;  // bytes 15 down to 0
  return _mm512_shuffle_epi8(_mm512_loadu_si512(p), _mm512_set4_epi64(high, low, high, low));
}

// The four blocks of `r` carried the jump `k` was made for, XORed onto `next`.
WIDE_TARGET static inline __m512i FoldWideRegister(__m512i r, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(r, k, 0x11), _mm512_clmulepi64_epi128(r, k, 0x00),
                                   next, 0x96);
}

// The four blocks of `z` as one 16-byte register at the end of the last.
WIDE_TARGET static inline __m128i JoinWideRegister(__m512i z) {
  const FoldConstants k0 = kFoldJoin[2], k1 = kFoldJoin[1], k2 = kFoldJoin[0];
  const FoldConstants k3 = {kPowerModPolynomial64, 1};
  const __m512i k = _mm512_set_epi64(static_cast<long long>(k3.high), static_cast<long long>(k3.low),
                                     static_cast<long long>(k2.high), static_cast<long long>(k2.low),
                                     static_cast<long long>(k1.high), static_cast<long long>(k1.low),
                                     static_cast<long long>(k0.high), static_cast<long long>(k0.low));
  z = _mm512_xor_si512(_mm512_clmulepi64_epi128(z, k, 0x11), _mm512_clmulepi64_epi128(z, k, 0x00));
  // The masked extracts name their fill value; the plain ones leave it
  // undefined, which the compiler warns about.
  const __m128i zero = _mm_setzero_si128();
  __m128i r = _mm_xor_si128(_mm512_mask_extracti32x4_epi32(zero, 0xF, z, 0),
                            _mm512_mask_extracti32x4_epi32(zero, 0xF, z, 1));
  return _mm_xor_si128(r, _mm_xor_si128(_mm512_mask_extracti32x4_epi32(zero, 0xF, z, 2),
                                        _mm512_mask_extracti32x4_epi32(zero, 0xF, z, 3)));
}

// Fewer than WIDE_STEP_BYTES bytes go to the folded form.
WIDE_TARGET void UpdateCrcFoldedWide(PackageChecker* checker, const uint8_t* bytes, uint32_t length) {
  if (length < WIDE_STEP_BYTES) {
    UpdateCrcFolded(checker, bytes, length);
    return;
  }
  // Step 1: the first sixteen blocks, the running CRC in the first two bytes.
  const __m512i crc =
      _mm512_set_epi64(0, 0, 0, 0, 0, 0, static_cast<long long>(uint64_t(checker->crc) << 48), 0);
  __m512i z0 = _mm512_xor_si512(LoadWideBlocks(bytes), crc);
  __m512i z1 = LoadWideBlocks(bytes + 64), z2 = LoadWideBlocks(bytes + 128), z3 = LoadWideBlocks(bytes + 192);
  bytes += WIDE_STEP_BYTES;
  length -= WIDE_STEP_BYTES;
  // Step 2: each register onto the four blocks sixteen further on.
  const __m512i step = LoadWideConstants(FoldConstantsFor(WIDE_STEP_BYTES * 8));
  for (; length >= WIDE_STEP_BYTES; bytes += WIDE_STEP_BYTES, length -= WIDE_STEP_BYTES) {
    z0 = FoldWideRegister(z0, step, LoadWideBlocks(bytes));
    z1 = FoldWideRegister(z1, step, LoadWideBlocks(bytes + 64));
    z2 = FoldWideRegister(z2, step, LoadWideBlocks(bytes + 128));
    z3 = FoldWideRegister(z3, step, LoadWideBlocks(bytes + 192));
  }
  // Step 3: the four registers joined onto the last, then the 64-byte units left.
  const __m512i one = LoadWideConstants(FoldConstantsFor(512));
  __m512i z = FoldWideRegister(z0, LoadWideConstants(FoldConstantsFor(3 * 512)), z3);
  z = FoldWideRegister(z1, LoadWideConstants(FoldConstantsFor(2 * 512)), z);
  z = FoldWideRegister(z2, one, z);
  for (; length >= 64; bytes += 64, length -= 64) z = FoldWideRegister(z, one, LoadWideBlocks(bytes));
  // Step 4: one 16-byte register, the whole blocks left, the CRC and the tail.
  __m128i r = JoinWideRegister(z);
  const __m128i block = LoadConstants(kFoldJoin[0]);
  for (; length >= 16; bytes += 16, length -= 16) r = _mm_xor_si128(FoldRegister(r, block), LoadBlock(bytes));
  checker->crc = ReduceRegister(r);
  UpdateCrcSliced(checker, bytes, length);
}

// The 256-bit form: the same folding, two blocks to a 32-byte register. Each
// of eight registers jumps 2048 bits a step; then they are joined onto the
// last, which takes the 32-byte units left; its first block is carried one
// block on onto its second, which gives the one 16-byte register of the
// folded form.
#define WIDE256_TARGET __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))
#define WIDE256_STEP_BYTES 256
static constexpr FoldConstants kFold256Step = FoldConstantsFor(WIDE256_STEP_BYTES * 8);
// kFold256Join[k - 1] carries a register k 32-byte units on.
static constexpr FoldConstants kFold256Join[7] = {FoldConstantsFor(256 * 1), FoldConstantsFor(256 * 2),
                                                  FoldConstantsFor(256 * 3), FoldConstantsFor(256 * 4),
                                                  FoldConstantsFor(256 * 5), FoldConstantsFor(256 * 6),
                                                  FoldConstantsFor(256 * 7)};

WIDE256_TARGET static inline __m256i LoadConstants256(FoldConstants k) {
  const long long high = static_cast<long long>(k.high), low = static_cast<long long>(k.low);
  return _mm256_set_epi64x(high, low, high, low);
}

// Two consecutive blocks, each with its first byte the most significant.
WIDE256_TARGET static inline __m256i LoadBlocks256(const uint8_t* p) {
  const __m256i reverse = _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4,
                                          5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), reverse);
}

// The two blocks of `r` carried the jump `k` was made for, XORed onto `next`.
WIDE256_TARGET static inline __m256i FoldRegister256(__m256i r, __m256i k, __m256i next) {
  return _mm256_xor_si256(
      _mm256_xor_si256(_mm256_clmulepi64_epi128(r, k, 0x11), _mm256_clmulepi64_epi128(r, k, 0x00)), next);
}

// Fewer than WIDE256_STEP_BYTES bytes go to the folded form.
WIDE256_TARGET void UpdateCrcFolded256(PackageChecker* checker, const uint8_t* bytes, uint32_t length) {
  if (length < WIDE256_STEP_BYTES) {
    UpdateCrcFolded(checker, bytes, length);
    return;
  }
  // Step 1: the first sixteen blocks, the running CRC in the first two bytes.
  const __m256i crc = _mm256_set_epi64x(0, 0, static_cast<long long>(uint64_t(checker->crc) << 48), 0);
  __m256i y[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; i++) y[i] = LoadBlocks256(bytes + 32 * i);
  y[0] = _mm256_xor_si256(y[0], crc);
  bytes += WIDE256_STEP_BYTES;
  length -= WIDE256_STEP_BYTES;
  // Step 2: each register onto the two blocks sixteen further on.
  const __m256i step = LoadConstants256(kFold256Step);
  for (; length >= WIDE256_STEP_BYTES; bytes += WIDE256_STEP_BYTES, length -= WIDE256_STEP_BYTES) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++) y[i] = FoldRegister256(y[i], step, LoadBlocks256(bytes + 32 * i));
  }
  // Step 3: the eight registers joined onto the last, then the 32-byte units left.
  __m256i z = y[7];
#pragma GCC unroll 8
  for (int i = 6; i >= 0; i--) z = FoldRegister256(y[i], LoadConstants256(kFold256Join[6 - i]), z);
  const __m256i one = LoadConstants256(kFold256Join[0]);
  for (; length >= 32; bytes += 32, length -= 32) z = FoldRegister256(z, one, LoadBlocks256(bytes));
  // Step 4: one 16-byte register, the whole block left, the CRC and the tail.
  const __m128i block = LoadConstants(kFoldJoin[0]);
  __m128i r = _mm_xor_si128(FoldRegister(_mm256_castsi256_si128(z), block), _mm256_extracti128_si256(z, 1));
  for (; length >= 16; bytes += 16, length -= 16) r = _mm_xor_si128(FoldRegister(r, block), LoadBlock(bytes));
  checker->crc = ReduceRegister(r);
  UpdateCrcSliced(checker, bytes, length);
}
#else
void UpdateCrcFolded256(PackageChecker* checker, const uint8_t* bytes, uint32_t length) {
  UpdateCrcSliced(checker, bytes, length);
}
void UpdateCrcFolded(PackageChecker* checker, const uint8_t* bytes, uint32_t length) {
  UpdateCrcSliced(checker, bytes, length);
}
void UpdateCrcFoldedWide(PackageChecker* checker, const uint8_t* bytes, uint32_t length) {
  UpdateCrcSliced(checker, bytes, length);
}
#endif

// Opens the program's file "rb"; a name that does not already end in a dot
// and three characters is retried with ".EXE" appended. Returns nullptr when
// neither can be opened.
static FILE* OpenProgramFile(const char* programName) {
  FILE* file = CrtOpen(programName, "rb");
  if (file != nullptr) return file;
  size_t length = strlen(programName);
  if (length >= 4 && programName[length - 4] == '.') return nullptr;
  char* withExtension = static_cast<char*>(malloc(length + 5));
  if (withExtension == nullptr) return nullptr;
  memcpy(withExtension, programName, length);
  memcpy(withExtension + length, ".EXE", 5);
  file = CrtOpen(withExtension, "rb");
  free(withExtension);
  return file;
}

static uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bytes read at a time into `block` when it could be had: large enough that
// the reads cost few system calls, small enough that the block stays in the
// processor's cache between the read that fills it and the CRC over it.
#define READ_BLOCK_SIZE (256u * 1024u)

// Runs the CRC over the first `covered` bytes of the checker's file until a
// read returns nothing. Each request asks for 2048 bytes, or for the bytes
// still missing when fewer are missing; with a `block`, 128 such steps are
// read at once and the CRC runs over all of them in one pass (the CRC does
// not depend on how its bytes are split).
static void ReadCoveredBytes(PackageChecker* checker, uint64_t covered, uint8_t* block) {
  uint64_t missing = covered;
  uint8_t* buffer = block != nullptr ? block : checker->readBuffer;
  size_t size = block != nullptr ? READ_BLOCK_SIZE : CHECKER_BUFFER_SIZE;
  for (;;) {
    size_t request = missing < size ? size_t(missing) : size;
    size_t got = CrtRead(buffer, 1, request, checker->file);
    if (got == 0) break;
    UpdateCrc(checker, buffer, uint32_t(got));
    missing -= got;
  }
}

// Closes the checker's file.
static void CloseCheckedFile(PackageChecker* checker) {
  CrtClose(checker->file);
  checker->file = nullptr;
}

int32_t VerifyPackage(PackageChecker* checker, const char* programName) {
  if (checker == nullptr || checker->readBuffer == nullptr) return VERIFY_NO_BUFFER;
  if (programName == nullptr) return VERIFY_NO_NAME;

  checker->file = OpenProgramFile(programName);
  if (checker->file == nullptr) return VERIFY_SKIPPED;

  CrtSeek(checker->file, 0, SEEK_END);
  long fileSize = CrtTell(checker->file);
  if (fileSize < 0) fileSize = 0;

  // The trailer, if there is one. A file shorter than the trailer cannot be
  // positioned there; its read then returns nothing and matches nothing.
  CrtSeek(checker->file, fileSize - long(TRAILER_SIZE), SEEK_SET);
  size_t got = CrtRead(checker->readBuffer, 1, TRAILER_SIZE, checker->file);
  bool signatureMatched = got >= TRAILER_SIGNATURE_COMPARED &&
                          memcmp(checker->readBuffer, TRAILER_SIGNATURE, TRAILER_SIGNATURE_COMPARED) == 0;
  uint64_t covered = signatureMatched ? uint64_t(fileSize) - TRAILER_SIZE : uint64_t(fileSize);

  if (covered == 0) {
    CloseCheckedFile(checker);
    return VERIFY_SKIPPED;
  }

  BuildCrcTable(checker);
  CrtSeek(checker->file, 0, SEEK_SET);
  // Read once from front to back: the system may read ahead further.
  posix_fadvise(fileno(checker->file), 0, 0, POSIX_FADV_SEQUENTIAL);
  uint8_t* block = static_cast<uint8_t*>(malloc(READ_BLOCK_SIZE));
  ReadCoveredBytes(checker, covered, block);
  free(block);

  got = CrtRead(checker->readBuffer, 1, TRAILER_SIZE, checker->file);
  CloseCheckedFile(checker);

  if (!signatureMatched || got != TRAILER_SIZE) return VERIFY_CORRUPT;
  const uint8_t* trailer = checker->readBuffer;
  uint16_t storedCrc = uint16_t(trailer[TRAILER_CRC_OFFSET] | trailer[TRAILER_CRC_OFFSET + 1] << 8);
  uint32_t storedLength = ReadLe32(trailer + TRAILER_LENGTH_OFFSET);
  if (storedCrc != checker->crc || uint64_t(storedLength) != covered) return VERIFY_CORRUPT;
  return VERIFY_VALID;
}
