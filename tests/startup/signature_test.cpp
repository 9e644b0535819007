// The signature block's reader and check over crafted packages in memory:
// every way a block can be malformed is told apart from an unsigned package
// and from a signature that does not match, and nothing is read outside the
// file.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <functional>
#include <string>

#include "package/records.h"
#include "startup/signature.h"
#include "startup/verify.h"

namespace {

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s += char(v >> (8 * i));
}

std::string Base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(strlen(out.c_str()));
  return out;
}

struct Memory {
  std::string bytes;
  bool failReads = false;
};

int32_t ReadAtMemory(void* handle, uint64_t offset, void* buffer, uint32_t count) {
  Memory* m = static_cast<Memory*>(handle);
  if (m->failReads || offset > m->bytes.size() || count > m->bytes.size() - offset) return 1;
  memcpy(buffer, m->bytes.data() + offset, count);
  return 0;
}

// What a test may change on the way to a signed package.
struct Tweaks {
  std::string sigAlgorithm = "ED";
  bool otherKeyIdInSignature = false;
  std::function<void(std::string& text)> text = {};  // the block's text, after signing
  std::function<void(std::string& file)> file = {};  // the whole file, at the end
  uint32_t frontTag = TAG_TITLE;                     // the first record's tag
};

// image | text | length | mark | start word | record | record | trailer, signed
// as the format says: minisign's ED signature over the signed bytes.
std::string SignedPackage(const Tweaks& t = {}) {
  uint8_t pk[32], sk[64];
  crypto_sign_keypair(pk, sk);
  std::string keyId = "\x01\x02\x03\x04\x05\x06\x07\x08";
  std::string comment = "timestamp:1700000000\tsigner:Test\ttitle:T\tarch:x86_64";
  std::string image = "\x7f" "ELF program image";
  std::string chain;
  Put32(chain, TAG_CHAIN_END);
  std::string title = "Title";
  title += '\0';
  Put32(chain, t.frontTag), chain += title, Put32(chain, uint32_t(title.size() + 8));
  std::string dir = "\\APPS";
  dir += '\0';
  Put32(chain, TAG_DEFAULT_DIR), chain += dir, Put32(chain, uint32_t(dir.size() + 8));
  std::string pubLines = "untrusted comment: test key\n" + Base64("Ed" + keyId + std::string((char*)pk, 32)) + "\n";
  // The text's length is fixed by its parts; sign over a placeholder first.
  auto textWith = [&](const std::string& sig, const std::string& global) {
    std::string sigKeyId = t.otherKeyIdInSignature ? std::string(8, '\x7f') : keyId;
    return pubLines + "untrusted comment: sig\n" + Base64(t.sigAlgorithm + sigKeyId + sig) + "\ntrusted comment: " +
           comment + "\n" + Base64(global) + "\n";
  };
  std::string text = textWith(std::string(64, '\0'), std::string(64, '\0'));
  std::string footer;
  Put32(footer, uint32_t(text.size()));
  footer += SIGNATURE_MARK;
  std::string trailer = TRAILER_SIGNATURE;
  trailer += std::string(2, '\0');  // the CRC, filled in last
  uint32_t covered = uint32_t(image.size() + text.size() + footer.size() + chain.size());
  Put32(trailer, covered);
  trailer += std::string(TRAILER_FREE_SIZE, ' ');
  std::string signedBytes = image + footer + chain + trailer.substr(0, 25) + trailer.substr(27);
  uint8_t hash[64], sig[64], global[64];
  // One chunk: the signed hash is the hash of the chunk's hash.
  uint8_t chunk[64];
  crypto_generichash(chunk, 64, reinterpret_cast<const uint8_t*>(signedBytes.data()), signedBytes.size(), nullptr, 0);
  crypto_generichash(hash, 64, chunk, 64, nullptr, 0);
  crypto_sign_detached(sig, nullptr, hash, 64, sk);
  std::string globalMessage = std::string((char*)sig, 64) + comment;
  crypto_sign_detached(global, nullptr, reinterpret_cast<const uint8_t*>(globalMessage.data()), globalMessage.size(),
                       sk);
  text = textWith(std::string((char*)sig, 64), std::string((char*)global, 64));
  if (t.text) {
    t.text(text);  // a text of another length gets a length field to match
    footer.clear();
    Put32(footer, uint32_t(text.size()));
    footer += SIGNATURE_MARK;
  }
  std::string file = image + text + footer + chain;
  PackageChecker* checker = CreatePackageChecker();
  BuildCrcTable(checker);
  UpdateCrc(checker, reinterpret_cast<const uint8_t*>(file.data()), uint32_t(file.size()));
  trailer[25] = char(checker->crc), trailer[26] = char(checker->crc >> 8);
  ReleasePackageChecker(checker);
  file += trailer;
  if (t.file) t.file(file);
  return file;
}

int32_t Check(Memory& memory) {
  ChainSource source{&memory, memory.bytes.size(), ReadAtMemory};
  PackageSignature signature;
  int32_t located = LocatePackageSignature(&source, &signature);
  if (located != SIGNATURE_PRESENT) return located;
  return CheckPackageSignature(&source, &signature);
}

// Replaces the n-th line (from 0) of the text.
std::function<void(std::string&)> Line(int n, std::function<void(std::string&)> change) {
  return [n, change](std::string& text) {
    size_t at = 0;
    for (int i = 0; i < n; i++) at = text.find('\n', at) + 1;
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    change(line);
    text = text.substr(0, at) + line + text.substr(end);
  };
}

TEST(SignatureBlock, MalformedBlocksAreToldFromUnsignedAndMismatch) {
  ASSERT_GE(sodium_init(), 0);
  struct Case {
    const char* label;
    Tweaks tweaks;
    int32_t expected;
  };
  auto lengthField = [](std::string& file, uint32_t value) {
    size_t link = file.size() - 54;
    while (memcmp(file.data() + link, "\x32\x54\x76\x98", 4) != 0) {
      uint32_t l;
      memcpy(&l, file.data() + link, 4);
      link = link + 4 - l - 4;
    }
    for (int i = 0; i < 4; i++) file[link - 12 + i] = char(value >> (8 * i));
  };
  const Case cases[] = {
      {"intact", {}, SIGNATURE_VALID},
      {"no mark: an unsigned package", {.file = [](std::string& f) { f[f.find(SIGNATURE_MARK)] = 'X'; }},
       SIGNATURE_NONE},
      {"the block in front of a record tagged like the start word", {.frontTag = TAG_CHAIN_END}, SIGNATURE_NONE},
      {"a chain that breaks", {.file = [](std::string& f) { f[f.size() - 54] = 3, f[f.size() - 53] = 0; }},
       SIGNATURE_NONE},
      {"a text length beyond the file's start", {.file = [&](std::string& f) { lengthField(f, 1000); }},
       SIGNATURE_MALFORMED},
      {"a text length over the limit", {.file = [&](std::string& f) { lengthField(f, 0xFFFFFFF0u); }},
       SIGNATURE_MALFORMED},
      {"a text length one short", {.file = [&](std::string& f) {
                                      uint32_t l;
                                      memcpy(&l, f.data() + f.find(SIGNATURE_MARK) - 4, 4);
                                      lengthField(f, l - 1);
                                    }},
       SIGNATURE_MALFORMED},
      {"the last line without its line feed", {.text = [](std::string& t) { t.back() = ' '; }}, SIGNATURE_MALFORMED},
      {"a seventh line", {.text = [](std::string& t) { t = "x\n" + t.substr(t.find('\n') + 1) + "x\n"; }},
       SIGNATURE_MALFORMED},
      {"padding inside the base64", {.text = Line(3, [](std::string& l) { l[10] = '='; })}, SIGNATURE_MALFORMED},
      {"a character outside base64", {.text = Line(5, [](std::string& l) { l[3] = '*'; })}, SIGNATURE_MALFORMED},
      {"a base64 line one digit short", {.text = Line(1, [](std::string& l) { l.erase(4, 1); })}, SIGNATURE_MALFORMED},
      {"the legacy algorithm, which cannot be streamed", {.sigAlgorithm = "Ed"}, SIGNATURE_MALFORMED},
      {"a signature by another key id", {.otherKeyIdInSignature = true}, SIGNATURE_MALFORMED},
      {"no trusted comment line", {.text = Line(4, [](std::string& l) { l[0] = 'T'; })}, SIGNATURE_MALFORMED},
      {"a changed trusted comment", {.text = Line(4, [](std::string& l) { l.back() = '5'; })}, SIGNATURE_MISMATCH},
      {"the untrusted comment changed: not signed, still valid",
       {.text = Line(2, [](std::string& l) { l.back() = 'X'; })}, SIGNATURE_VALID},
      {"a changed record byte", {.file = [](std::string& f) { f[f.find("Title")] = 't'; }}, SIGNATURE_MISMATCH},
      {"a changed CRC: not signed, still valid", {.file = [](std::string& f) { f[f.size() - 25] ^= 1; }},
       SIGNATURE_VALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Memory memory{SignedPackage(c.tweaks)};
    EXPECT_EQ(Check(memory), c.expected);
  }
  Memory failing{SignedPackage(), false};
  ChainSource source{&failing, failing.bytes.size(), ReadAtMemory};
  PackageSignature signature;
  ASSERT_EQ(LocatePackageSignature(&source, &signature), SIGNATURE_PRESENT);
  failing.failReads = true;
  EXPECT_EQ(CheckPackageSignature(&source, &signature), SIGNATURE_UNREADABLE);
}

TEST(SignatureBlock, TrustedCommentFields) {
  const std::string comment = "timestamp:1700000000\tsigner:Acme: Ltd\ttitle:\tarch:x86_64";
  EXPECT_EQ(TrustedCommentField(comment, "timestamp"), "1700000000");
  EXPECT_EQ(TrustedCommentField(comment, "signer"), "Acme: Ltd");
  EXPECT_EQ(TrustedCommentField(comment, "title"), "");
  EXPECT_EQ(TrustedCommentField(comment, "arch"), "x86_64");
  EXPECT_EQ(TrustedCommentField(comment, "file"), "");
  EXPECT_EQ(TrustedCommentField("timestamp:1\tfile:x", "time"), "");
  const uint8_t id[8] = {0x05, 0xb6, 0x44, 0xfd, 0x66, 0x13, 0x43, 0xcf};
  EXPECT_EQ(SignatureKeyIdText(id), "CF431366FD44B605") << "as minisign prints it";
}

}  // namespace
