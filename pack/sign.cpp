#include "pack/sign.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "pack/examine.h"
#include "startup/signedhash.h"
#include "startup/verify.h"

namespace vornpack {
namespace {

const char kSignatureComment[] = "untrusted comment: signature from vorn-pack secret key\n";
const size_t kCopyBlock = 1u << 20;

int32_t ReadAtFd(void* handle, uint64_t offset, void* buffer, uint32_t count) {
  int fd = *static_cast<int*>(handle);
  uint8_t* p = static_cast<uint8_t*>(buffer);
  for (uint32_t done = 0; done < count;) {
    ssize_t n = pread(fd, p + done, count - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    done += uint32_t(n);
  }
  return 0;
}

std::string Base64(const uint8_t* bytes, size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(strlen(out.c_str()));
  return out;
}

// A signature file's last three lines: the signature ("ED", key id, Ed25519
// over the hash), the trusted comment, the global signature over both.
std::string SignatureLines(const SecretKey& key, const uint8_t hash[SIGNATURE_HASH_SIZE], const std::string& comment) {
  uint8_t sig[2 + 8 + SIGNATURE_BYTES];
  memcpy(sig, "ED", 2);
  memcpy(sig + 2, key.keyId, 8);
  crypto_sign_detached(sig + 10, nullptr, hash, SIGNATURE_HASH_SIZE, key.secret);
  std::vector<uint8_t> global(sig + 10, sig + 10 + SIGNATURE_BYTES);
  global.insert(global.end(), comment.begin(), comment.end());
  uint8_t globalSig[SIGNATURE_BYTES];
  crypto_sign_detached(globalSig, nullptr, global.data(), global.size(), key.secret);
  return Base64(sig, sizeof sig) + "\ntrusted comment: " + comment + "\n" + Base64(globalSig, sizeof globalSig) + "\n";
}

// A trusted comment's value: no tabs, line breaks or other control characters.
std::string CommentValue(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += c < 0x20 || c == 0x7F ? ' ' : char(c);
  return out;
}

// The architecture of the ELF program image at the file's start.
std::string Architecture(int fd) {
  uint8_t header[20];
  if (ReadAtFd(&fd, 0, header, sizeof header) != 0 || memcmp(header, "\x7f" "ELF", 4) != 0) return "unknown";
  switch (header[18] | header[19] << 8) {
    case 3: return "i386";
    case 40: return "arm";
    case 62: return "x86_64";
    case 183: return "aarch64";
    case 243: return "riscv64";
    default: return "elf-" + std::to_string(header[18] | header[19] << 8);
  }
}

time_t SigningTime() {
  const char* epoch = getenv("SOURCE_DATE_EPOCH");
  if (epoch && *epoch) {
    char* end = nullptr;
    long long value = strtoll(epoch, &end, 10);
    if (*end == '\0' && value >= 0) return time_t(value);
  }
  return time(nullptr);
}

// The file offset of the chain start word of a complete chain, or false.
bool FindChainStart(const ChainSource* source, uint64_t& startWord) {
  ChainWalk walk;
  ChainRecord record;
  if (BeginChainWalk(&walk, source) != 0) return false;
  int32_t result;
  while ((result = NextChainRecord(&walk, &record)) == CHAIN_RECORD) {
  }
  startWord = walk.linkPosition;
  return result == CHAIN_END && walk.link == TAG_CHAIN_END;
}

// Copies [from, to) of `in` to `out`, feeding each block to `visit`.
template <typename Visit>
bool CopyRange(int in, int out, uint64_t from, uint64_t to, std::vector<uint8_t>& block, Visit visit) {
  while (from < to) {
    uint32_t count = uint32_t(to - from < block.size() ? to - from : block.size());
    if (ReadAtFd(&in, from, block.data(), count) != 0) return false;
    visit(block.data(), count);
    if (out >= 0)
      for (uint32_t done = 0; done < count;) {
        ssize_t n = write(out, block.data() + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += uint32_t(n);
      }
    from += count;
  }
  return true;
}

struct SignJob {
  int in = -1;
  uint64_t size = 0, startWord = 0;
  std::string text;  // the block's text
  uint8_t footer[SIGNATURE_FOOTER_SIZE];
  uint8_t trailer[TRAILER_SIZE];  // the new one, CRC still to come
};

// The signed hash of the signed file to be (startup/signedhash.h): over
// everything but the block's text and the trailer's CRC.
bool HashSignedFile(SignJob& job, uint8_t hash[SIGNATURE_HASH_SIZE]) {
  SignedHasher hasher;
  SignedHashBegin(&hasher);
  auto feed = [&](const uint8_t* p, uint32_t n) { SignedHashUpdate(&hasher, p, n); };
  std::vector<uint8_t> block(kCopyBlock);
  if (!CopyRange(job.in, -1, 0, job.startWord, block, feed)) return false;
  feed(job.footer, sizeof job.footer);
  if (!CopyRange(job.in, -1, job.startWord, job.size - TRAILER_SIZE, block, feed)) return false;
  feed(job.trailer, TRAILER_CRC_OFFSET);
  feed(job.trailer + TRAILER_CRC_OFFSET + 2, TRAILER_SIZE - TRAILER_CRC_OFFSET - 2);
  SignedHashFinish(&hasher, hash);
  return true;
}

// Writes the signed file into `out`; `wholeHash` gets the BLAKE2b hash of
// all of it, for the detached signature.
bool WriteSignedFile(SignJob& job, int out, uint8_t wholeHash[SIGNATURE_HASH_SIZE], std::string& error) {
  PackageChecker* checker = CreatePackageChecker();
  if (!checker) {
    error = "out of memory";
    return false;
  }
  BuildCrcTable(checker);
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, SIGNATURE_HASH_SIZE);
  auto feed = [&](const uint8_t* p, uint32_t n) {
    UpdateCrc(checker, p, n);
    crypto_generichash_update(&state, p, n);
  };
  std::vector<uint8_t> block(kCopyBlock);
  std::string inner = job.text + std::string(reinterpret_cast<char*>(job.footer), sizeof job.footer);
  bool ok = CopyRange(job.in, out, 0, job.startWord, block, feed);
  if (ok) {
    feed(reinterpret_cast<const uint8_t*>(inner.data()), uint32_t(inner.size()));
    ok = write(out, inner.data(), inner.size()) == ssize_t(inner.size());
  }
  ok = ok && CopyRange(job.in, out, job.startWord, job.size - TRAILER_SIZE, block, feed);
  job.trailer[TRAILER_CRC_OFFSET] = uint8_t(checker->crc);
  job.trailer[TRAILER_CRC_OFFSET + 1] = uint8_t(checker->crc >> 8);
  ReleasePackageChecker(checker);
  crypto_generichash_update(&state, job.trailer, TRAILER_SIZE);
  crypto_generichash_final(&state, wholeHash, SIGNATURE_HASH_SIZE);
  ok = ok && write(out, job.trailer, TRAILER_SIZE) == ssize_t(TRAILER_SIZE);
  if (!ok) error = std::string("cannot write the signed package: ") + strerror(errno);
  return ok;
}

// Writes `text` to `path` through a temporary file beside it and a rename.
bool ReplaceFile(const std::string& path, const std::string& text, std::string& error) {
  std::string temp = path + ".tmp-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    error = "cannot create a file beside '" + path + "': " + strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, 0644) == 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
  ok = close(fd) == 0 && ok;
  ok = ok && rename(name.data(), path.c_str()) == 0;
  if (!ok) {
    error = "cannot write '" + path + "': " + strerror(errno);
    unlink(name.data());
  }
  return ok;
}

// Fills the job for `path`: its chain start, the block's text (its
// signature lines still a placeholder of the right length), the footer and
// the new trailer.
bool PrepareJob(const std::string& path, SignJob& job, const std::string& publicKeyText, std::string& comment,
                const std::string& signer, std::string& title, std::string& error) {
  ChainSource source{&job.in, job.size, ReadAtFd};
  PackageSignature existing;
  if (LocatePackageSignature(&source, &existing) != SIGNATURE_NONE) {
    error = "the package is signed already";
    return false;
  }
  if (!FindChainStart(&source, job.startWord)) {
    error = "the package's record chain does not reach its start word";
    return false;
  }
  PackageView view;
  std::string viewError;
  if (!OpenPackageView(path, view, viewError)) {
    error = viewError;
    return false;
  }
  title = view.haveTitle ? Printable(view.title) : "";
  ClosePackageView(view);
  comment = "timestamp:" + std::to_string(int64_t(SigningTime())) + "\tsigner:" + CommentValue(signer) +
            "\ttitle:" + CommentValue(title) + "\tarch:" + Architecture(job.in);
  uint8_t zeroHash[SIGNATURE_HASH_SIZE] = {};
  SecretKey placeholder;
  job.text = publicKeyText + kSignatureComment + SignatureLines(placeholder, zeroHash, comment);
  if (job.text.size() > SIGNATURE_TEXT_MAX) {
    error = "the signature's comment is too long (a shorter title or signer name)";
    return false;
  }
  uint64_t newSize = job.size + job.text.size() + SIGNATURE_FOOTER_SIZE;
  if (newSize > 0xFFFFFFFFull) {
    error = "the signed package does not fit 32-bit offsets (more than 4 GiB)";
    return false;
  }
  uint32_t length = uint32_t(job.text.size()), covered = uint32_t(newSize - TRAILER_SIZE);
  for (int i = 0; i < 4; i++) job.footer[i] = uint8_t(length >> (8 * i));
  memcpy(job.footer + 4, SIGNATURE_MARK, SIGNATURE_MARK_SIZE);
  if (ReadAtFd(&job.in, job.size - TRAILER_SIZE, job.trailer, TRAILER_SIZE) != 0) {
    error = "cannot read the trailer";
    return false;
  }
  for (int i = 0; i < 4; i++) job.trailer[TRAILER_LENGTH_OFFSET + i] = uint8_t(covered >> (8 * i));
  return true;
}

}  // namespace

bool SignerOf(const std::string& keyPath, const SecretKey& key, std::string& signer, std::string& error) {
  std::string base = keyPath.substr(keyPath.find_last_of('/') + 1);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".key") == 0) base.resize(base.size() - 4);
  std::string pubPath = keyPath.size() > 4 && keyPath.compare(keyPath.size() - 4, 4, ".key") == 0
                            ? keyPath.substr(0, keyPath.size() - 4) + ".pub"
                            : keyPath + ".pub";
  PublicKey pub;
  std::string ignored;
  if (access(pubPath.c_str(), F_OK) == 0 && ReadPublicKey(pubPath, pub, ignored)) {
    if (memcmp(pub.keyId, key.keyId, 8) != 0 || memcmp(pub.key, key.secret + 32, 32) != 0) {
      error = "'" + pubPath + "' is not the public key of '" + keyPath + "'";
      return false;
    }
    signer = pub.comment;
    return true;
  }
  bool minisignDefault = key.comment.rfind("minisign ", 0) == 0;
  signer = minisignDefault || key.comment.empty() ? base : key.comment;
  return true;
}

bool SignPackage(const std::string& path, const SecretKey& key, const std::string& signer, std::string& error) {
  if (sodium_init() < 0) {
    error = "libsodium cannot start";
    return false;
  }
  SignJob job;
  job.in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (job.in < 0 || fstat(job.in, &info) != 0) {
    error = "cannot read '" + path + "': " + strerror(errno);
    if (job.in >= 0) close(job.in);
    return false;
  }
  job.size = uint64_t(info.st_size);
  std::string comment, title;
  std::string pubText = PublicKeyText(key.keyId, key.secret + 32, signer);
  bool ok = PrepareJob(path, job, pubText, comment, signer, title, error);
  uint8_t hash[SIGNATURE_HASH_SIZE], wholeHash[SIGNATURE_HASH_SIZE];
  if (ok && !HashSignedFile(job, hash)) ok = false, error = "cannot read '" + path + "'";
  if (ok) job.text = pubText + kSignatureComment + SignatureLines(key, hash, comment);
  std::filesystem::path out(path);
  std::string pattern = (out.parent_path().empty() ? std::filesystem::path(".") : out.parent_path()) /
                        ("." + out.filename().string() + ".XXXXXX");
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  int fd = ok ? mkstemp(temp.data()) : -1;
  if (ok && fd < 0) ok = false, error = "cannot create a file beside '" + path + "': " + strerror(errno);
  if (ok) ok = WriteSignedFile(job, fd, wholeHash, error);
  if (ok && fchmod(fd, info.st_mode & 07777) != 0) ok = false, error = std::string("chmod: ") + strerror(errno);
  if (fd >= 0 && close(fd) != 0 && ok) ok = false, error = std::string("close: ") + strerror(errno);
  close(job.in);
  std::string detached;
  if (ok) {
    std::string fileComment = "timestamp:" + TrustedCommentField(comment, "timestamp") +
                              "\tfile:" + CommentValue(out.filename().string()) + "\ttitle:" + CommentValue(title) +
                              "\tarch:" + TrustedCommentField(comment, "arch");
    detached = kSignatureComment + SignatureLines(key, wholeHash, fileComment);
    ok = ReplaceFile(path + ".minisig", detached, error);
  }
  if (ok && rename(temp.data(), path.c_str()) != 0)
    ok = false, error = "cannot rename into '" + path + "': " + strerror(errno);
  if (!ok && fd >= 0) unlink(temp.data());
  return ok;
}

int32_t ReadSignature(const std::string& path, PackageSignature& signature, bool& opened) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  opened = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (!opened) {
    if (fd >= 0) close(fd);
    return signature.state = SIGNATURE_UNREADABLE;
  }
  ChainSource source{&fd, uint64_t(info.st_size), ReadAtFd};
  if (LocatePackageSignature(&source, &signature) == SIGNATURE_PRESENT) CheckPackageSignature(&source, &signature);
  close(fd);
  return signature.state;
}

std::string DescribeSignature(const PackageSignature& signature) {
  switch (signature.state) {
    case SIGNATURE_NONE:
      return "not signed";
    case SIGNATURE_VALID: {
      std::string when = TrustedCommentField(signature.trustedComment, "timestamp");
      char stamp[32] = "";
      time_t t = time_t(strtoll(when.c_str(), nullptr, 10));
      struct tm utc {};
      if (!when.empty() && gmtime_r(&t, &utc)) strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", &utc);
      return "signed by " + Printable(TrustedCommentField(signature.trustedComment, "signer")) + " (key " +
             SignatureKeyIdText(signature.keyId) + ") at " + stamp + ", title " +
             Printable(TrustedCommentField(signature.trustedComment, "title")) + ", " +
             TrustedCommentField(signature.trustedComment, "arch") + ": valid";
    }
    case SIGNATURE_MALFORMED:
      return "signature not valid: its block cannot be read";
    case SIGNATURE_MISMATCH:
      return "signature not valid: it does not match the package (key " + SignatureKeyIdText(signature.keyId) + ")";
    default:
      return "signature not valid: the file cannot be read";
  }
}

int VerifySignedCommand(const std::string& path, const std::string& keyPath) {
  PublicKey expected;
  std::string error;
  if (!keyPath.empty() && !ReadPublicKey(keyPath, expected, error)) {
    fprintf(stderr, "vorn-pack: %s\n", error.c_str());
    return PACK_EXIT_UNREADABLE;
  }
  int exitCode = PACK_EXIT_OK;
  std::string outcome = DescribeVerification(path, exitCode);
  fprintf(exitCode == PACK_EXIT_OK ? stdout : stderr, "%s: %s\n", path.c_str(), outcome.c_str());
  if (exitCode == PACK_EXIT_UNREADABLE) return exitCode;
  PackageSignature signature;
  bool opened = false;
  ReadSignature(path, signature, opened);
  bool bad = signature.state != SIGNATURE_NONE && signature.state != SIGNATURE_VALID;
  fprintf(bad ? stderr : stdout, "%s: %s\n", path.c_str(), DescribeSignature(signature).c_str());
  if (bad) exitCode = PACK_EXIT_DAMAGED;
  if (!keyPath.empty() && exitCode == PACK_EXIT_OK) {
    bool byKey = signature.state == SIGNATURE_VALID && memcmp(signature.keyId, expected.keyId, 8) == 0 &&
                 memcmp(signature.publicKey, expected.key, 32) == 0;
    if (!byKey) {
      fprintf(stderr, "%s: not signed by the key in %s (key %s)\n", path.c_str(), keyPath.c_str(),
              SignatureKeyIdText(expected.keyId).c_str());
      exitCode = PACK_EXIT_DAMAGED;
    }
  }
  return exitCode;
}

}  // namespace vornpack
