// Signing keys and signed packages, with minisign itself as the oracle in
// both directions: its keys sign with vorn-pack, vorn-pack's keys sign with
// it, and it verifies both the detached signature and the embedded one.
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <cstring>
#include <random>

#include "package/records.h"
#include "startup/signature.h"
#include "startup/verify.h"
#include "support.h"

namespace {

using packtest::Quote;

const std::string kEpoch = "SOURCE_DATE_EPOCH=1700000000";

uint32_t Le32(const std::string& s, size_t at) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data()) + at;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The parts of a signed package: the block's text, and the signed bytes
// (everything but that text and the trailer's CRC).
struct SignedParts {
  std::string publicKey, signatureFile, signedBytes;
  size_t textOffset = 0;
};

// What the embedded signature signs: the BLAKE2b-512 hashes of the signed
// bytes' 4 MiB chunks, one after the other (minisign hashes that list).
std::string ChunkHashes(const std::string& bytes) {
  std::string list;
  for (size_t at = 0; at < bytes.size(); at += 4u << 20) {
    size_t n = std::min(bytes.size() - at, size_t(4u << 20));
    uint8_t hash[64];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const uint8_t*>(bytes.data()) + at, n, nullptr, 0);
    list.append(reinterpret_cast<char*>(hash), sizeof hash);
  }
  return list;
}

// Finds the block by the layout the format documents: walk the links to the
// chain start word; in front of it the mark, the text length and the text.
bool SplitSigned(const std::string& file, SignedParts& parts) {
  size_t link = file.size() - 54;
  while (Le32(file, link) != TAG_CHAIN_END) link = link + 4 - Le32(file, link) - 4;
  if (file.compare(link - 8, 8, SIGNATURE_MARK) != 0) return false;
  uint32_t length = Le32(file, link - 12);
  parts.textOffset = link - 12 - length;
  std::string text = file.substr(parts.textOffset, length);
  size_t second = text.find('\n', text.find('\n') + 1) + 1;  // behind the public key's two lines
  parts.publicKey = text.substr(0, second);
  parts.signatureFile = text.substr(second);
  size_t crc = file.size() - TRAILER_SIZE + TRAILER_CRC_OFFSET;
  parts.signedBytes = file.substr(0, parts.textOffset) + file.substr(link - 12, crc - (link - 12)) + file.substr(crc + 2);
  return true;
}

class Signing : public packtest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed (scripts/setup.sh)";
    stub_ = std::string(VORN_PACK_EXE).substr(0, std::string(VORN_PACK_EXE).rfind('/')) + "/vorn-setup";
  }
  // Runs a shell command in the directory with no terminal to ask on.
  int Shell(const std::string& command, std::string* output = nullptr) {
    std::string full = "cd " + Quote(dir_) + " && setsid sh -c " + Quote(command) + " </dev/null 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int status = pclose(pipe);
    if (output) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string BuildSigned(const std::string& out, const std::string& key, int* code, const std::string& env = kEpoch,
                          const std::string& manifest = std::string(VORN_EXAMPLES_DIR) + "/hello.toml") {
    return Pack("build " + Quote(manifest) + " -o " + out + " --stub " + Quote(stub_) + " --level 0" +
                    (key.empty() ? "" : " --sign " + key),
                code, env);
  }
  std::string stub_;
};

TEST_F(Signing, MinisignKeySignsAndMinisignVerifiesBothSignatures) {
  std::string out;
  ASSERT_EQ(Shell("minisign -G -W -p m.pub -s m.key", &out), 0) << out;
  // A file of 9 MiB: the signed bytes make three chunks.
  std::string big(9u << 20, '\0');
  std::mt19937 random(7);
  for (char& c : big) c = char(random());
  Write("BIG.BIN", big);
  Write("LICENCE.TXT", "Licence\n");
  Write("big.toml",
        "title = \"Big 1.0\"\nintro = \"Big\"\nlicence = \"LICENCE.TXT\"\ndefault_dir = '\\APPS\\BIG'\n"
        "[[file]]\nsource = \"BIG.BIN\"\nkind = \"U\"\n");
  int code = 0;
  out = BuildSigned("signed", "m.key", &code, kEpoch, Path("big.toml"));
  ASSERT_EQ(code, 0) << out;
  // The detached signature over the whole file.
  ASSERT_EQ(Shell("minisign -Vm signed -p m.pub", &out), 0) << out;
  EXPECT_NE(out.find("title:Big 1.0"), std::string::npos) << out;
  // The embedded one, over the signed bytes' chunk hashes, with the key it names.
  SignedParts parts;
  ASSERT_TRUE(SplitSigned(Read(Path("signed")), parts));
  std::string minisignPub = Read(Path("m.pub"));
  EXPECT_EQ(parts.publicKey.substr(parts.publicKey.find('\n')), minisignPub.substr(minisignPub.find('\n')));
  Write("embedded.minisig", parts.signatureFile);
  ASSERT_GT(parts.signedBytes.size(), 8u << 20);
  Write("chunk-hashes", ChunkHashes(parts.signedBytes));
  ASSERT_EQ(Shell("minisign -Vm chunk-hashes -p m.pub -x embedded.minisig", &out), 0) << out;
  EXPECT_NE(out.find("signer:minisign public key"), std::string::npos) << out;
  EXPECT_NE(out.find("arch:x86_64"), std::string::npos) << out;
  // The CRC covers the whole file, the block included.
  std::string file = Read(Path("signed"));
  PackageChecker* checker = CreatePackageChecker();
  BuildCrcTable(checker);
  UpdateCrc(checker, reinterpret_cast<const uint8_t*>(file.data()), uint32_t(file.size() - TRAILER_SIZE));
  EXPECT_EQ(checker->crc, uint16_t(uint8_t(file[file.size() - 25]) | uint8_t(file[file.size() - 24]) << 8));
  ReleasePackageChecker(checker);
  EXPECT_EQ(Le32(file, file.size() - 23), file.size() - TRAILER_SIZE);

  // verify names the key; --key accepts only that one.
  ASSERT_EQ(Shell("minisign -G -W -p other.pub -s other.key", &out), 0) << out;
  out = Pack("verify --key m.pub signed", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("2023-11-14 22:13:20 UTC, title Big 1.0, x86_64: valid"), std::string::npos) << out;
  out = Pack("verify --key other.pub signed", &code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("not signed by the key in other.pub"), std::string::npos) << out;
}

TEST_F(Signing, KeygenKeysAreMinisignKeys) {
  struct Case {
    const char* label;
    const char* keygenArgs;
    const char* env;
    const char* minisignPassword;  // what minisign reads on standard input
  };
  const Case cases[] = {
      {"without a password", "-W", "", ""},
      {"with a password from the environment", "", "VORN_KEY_PASSWORD='two words'", "two words\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::system(("rm -f " + Quote(dir_) + "/k.* " + Quote(dir_) + "/f*").c_str());
    int code = 0;
    std::string out = Pack(std::string("keygen k ") + c.keygenArgs + " --comment 'Acme Ltd'", &code, c.env);
    ASSERT_EQ(code, 0) << out;
    struct stat info {};
    ASSERT_EQ(stat(Path("k.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Read(Path("k.pub")).rfind("untrusted comment: Acme Ltd\n", 0), 0u);
    Write("f", "some file\n");
    ASSERT_EQ(Shell(std::string("printf '") + c.minisignPassword + "' | minisign -S -s k.key -m f",
                    &out),
              0)
        << out;
    ASSERT_EQ(Shell("minisign -Vm f -p k.pub", &out), 0) << out;
    // And vorn-pack signs with it, the signer named by the key's comment.
    out = BuildSigned("signed", "k.key", &code, kEpoch + " " + c.env);
    ASSERT_EQ(code, 0) << out;
    ASSERT_EQ(Shell("minisign -Vm signed -p k.pub", &out), 0) << out;
    out = Pack("list signed", &code);
    EXPECT_NE(out.find("signature: signed by Acme Ltd (key "), std::string::npos) << out;
  }
}

TEST_F(Signing, PasswordsAndExistingFilesFailCleanly) {
  std::string out;
  ASSERT_EQ(Shell("printf 'secret\\nsecret\\n' | minisign -G -p m.pub -s m.key", &out), 0) << out;
  int code = 0;
  out = BuildSigned("good", "m.key", &code, kEpoch + " VORN_KEY_PASSWORD=secret");
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(Shell("minisign -Vm good -p m.pub", &out), 0) << out;

  struct Case {
    const char* label;
    std::string command;
    const char* message;
  };
  std::string pack = Quote(VORN_PACK_EXE);
  std::string build = pack + " build " + Quote(std::string(VORN_EXAMPLES_DIR) + "/hello.toml") + " --stub " +
                      Quote(stub_) + " -o out --sign m.key";
  const Case cases[] = {
      {"a wrong password", "VORN_KEY_PASSWORD=wrong " + build, "wrong password for 'm.key'"},
      {"no password and no terminal", build, "no terminal to ask it on, and VORN_KEY_PASSWORD is not set"},
      {"a key that is not one", pack + " build " + Quote(std::string(VORN_EXAMPLES_DIR) + "/hello.toml") +
                                     " -o out --sign m.pub",
       "'m.pub' is not a minisign secret key"},
      {"keygen over an existing key", pack + " keygen m -W", "exists already; nothing was written"},
      {"keygen without -W, password or terminal", pack + " keygen fresh", "no terminal to ask it on"},
      {"keygen with a comment of two lines", pack + " keygen fresh -W --comment \"$(printf 'a\\nb')\"",
       "one line without control characters"},
  };
  std::string keyBefore = Read(Path("m.key")), pubBefore = Read(Path("m.pub"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Shell("unset VORN_KEY_PASSWORD; " + c.command, &out), 2) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(access(Path("out").c_str(), F_OK), -1) << "no package, signed or not";
    EXPECT_EQ(access(Path("out.minisig").c_str(), F_OK), -1);
    EXPECT_EQ(access(Path("fresh.key").c_str(), F_OK), -1);
    EXPECT_EQ(access(Path("fresh.pub").c_str(), F_OK), -1);
  }
  EXPECT_EQ(Read(Path("m.key")), keyBefore);
  EXPECT_EQ(Read(Path("m.pub")), pubBefore);
}

TEST_F(Signing, SignedPackageReadsLikeTheUnsignedOne) {
  std::string out;
  ASSERT_EQ(Shell("minisign -G -W -p m.pub -s m.key", &out), 0) << out;
  int code = 0;
  ASSERT_EQ((BuildSigned("plain", "", &code), code), 0);
  ASSERT_EQ((BuildSigned("signed", "m.key", &code), code), 0);
  std::string plain = Read(Path("plain")), signedFile = Read(Path("signed"));
  // The chain and the trailer's mark and free text are the same bytes; the
  // signed file has only the block more, in front of the chain start word.
  SignedParts parts;
  ASSERT_TRUE(SplitSigned(signedFile, parts));
  std::string stub = Read(stub_);
  EXPECT_EQ(parts.textOffset, stub.size());
  EXPECT_EQ(signedFile.substr(signedFile.size() - (plain.size() - stub.size())).substr(0, plain.size() - stub.size() - 25),
            plain.substr(stub.size(), plain.size() - stub.size() - 25));
  // list and extract see the same package; list adds the signer.
  std::string listPlain = Pack("list plain", &code);
  EXPECT_EQ(code, 0);
  std::string listSigned = Pack("list signed", &code);
  EXPECT_EQ(code, 0) << listSigned;
  auto body = [](const std::string& listing) { return listing.substr(listing.find("\ntitle:")); };
  EXPECT_EQ(body(listPlain), body(listSigned));
  EXPECT_NE(listPlain.find("signature: not signed"), std::string::npos) << listPlain;
  EXPECT_NE(listSigned.find("signature: signed by minisign public key"), std::string::npos) << listSigned;
  ASSERT_EQ((Pack("extract plain a", &code), code), 0);
  ASSERT_EQ((Pack("extract signed b", &code), code), 0);
  EXPECT_EQ(system(("diff -r " + Quote(Path("a")) + " " + Quote(Path("b"))).c_str()), 0);
}

TEST_F(Signing, OlderSignedPackageOfTheSameTitleIsToldByItsTime) {
  std::string out;
  ASSERT_EQ(Shell("minisign -G -W -p m.pub -s m.key", &out), 0) << out;
  int code = 0;
  ASSERT_EQ((BuildSigned("old", "m.key", &code, "SOURCE_DATE_EPOCH=1600000000"), code), 0);
  ASSERT_EQ((BuildSigned("new", "m.key", &code, "SOURCE_DATE_EPOCH=1700000000"), code), 0);
  std::string oldOut = Pack("verify old", &code), newOut = Pack("verify new", &code);
  EXPECT_NE(oldOut.find("at 2020-09-13 12:26:40 UTC, title Hello World 1.0"), std::string::npos) << oldOut;
  EXPECT_NE(newOut.find("at 2023-11-14 22:13:20 UTC, title Hello World 1.0"), std::string::npos) << newOut;
  // The time is signed: the old signature block moved into the new package
  // does not verify.
  SignedParts oldParts, newParts;
  std::string oldFile = Read(Path("old")), newFile = Read(Path("new"));
  ASSERT_TRUE(SplitSigned(oldFile, oldParts));
  ASSERT_TRUE(SplitSigned(newFile, newParts));
  std::string oldText = oldParts.publicKey + oldParts.signatureFile;
  std::string spliced = newFile.substr(0, newParts.textOffset) + oldText +
                        newFile.substr(newParts.textOffset + oldText.size());
  Write("spliced", spliced);
  out = Pack("verify spliced", &code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("signature not valid"), std::string::npos) << out;
}

}  // namespace
