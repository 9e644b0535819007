// Signed packages as the installer meets them: the signer's line in the
// message list, the corrupt-file box for a signature that does not match
// (whatever covered byte changed), and the trust policy that refuses
// unsigned packages and foreign keys before any installer window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {


using e2e::Sandbox;

const char kCorruptText[] =
    "This program file is corrupt, this may be caused by a virus or a download error, Press OK to stop "
    "operations";
const char kMismatchLine[] = "the package's signature does not match its contents";
const char kInstall[] = "click 1\nclick 1\nfill 117 C:\\APPS\\TEST\nclick 1\nclick 6\nclick 1\nclick 1\n";
const char kQuit[] = "click 2\nclick 6\n";

uint32_t Le32(const std::string& s, size_t at) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data()) + at;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Key {
  std::string key, pub, id;
};

// A key pair made with vorn-pack keygen, without a password.
Key MakeKey(const e2e::TempDir& dir, const std::string& name, const std::string& signer) {
  e2e::Run r = e2e::RunProgram({e2e::PackProgram(), "keygen", dir / name, "-W", "--comment", signer});
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  std::string out = r.stdoutText;
  size_t at = out.find("key ");
  return {dir / (name + ".key"), dir / (name + ".pub"), at == std::string::npos ? "" : out.substr(at + 4, 16)};
}

e2e::Manifest Product() {
  e2e::Manifest m;
  m.files = {{"A.TXT", "alpha alpha alpha", "T", "Alpha"}, {"B.EXE", "beta", "P", "Beta"}};
  return m;
}

// The product packed into dir/name, signed with `key` when given.
std::string Build(const e2e::TempDir& dir, const std::string& name, const Key* key,
                  const e2e::Manifest& manifest = Product()) {
  std::string error, out = e2e::BuildPackage(dir, manifest, name, &error);
  EXPECT_FALSE(out.empty()) << error;
  if (key == nullptr) return out;
  e2e::Run r = e2e::RunProgram({e2e::PackProgram(), "build", dir / "src/manifest.toml", "-o", out, "--stub",
                           e2e::SetupProgram(), "--level", "0", "--sign", key->key},
                          {{"SOURCE_DATE_EPOCH", "1700000000"}});
  EXPECT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
  return out;
}

// Where the chain start word of a package lies, and its records' payloads.
struct Layout {
  size_t startWord = 0;
  std::vector<std::pair<uint32_t, size_t>> payloads;  // tag, payload offset; package order
};
Layout LayoutOf(const std::string& file) {
  Layout layout;
  size_t link = file.size() - 54;
  while (Le32(file, link) != 0x98765432u) {
    size_t start = link + 4 - Le32(file, link);
    layout.payloads.insert(layout.payloads.begin(), {Le32(file, start), start + 4});
    link = start - 4;
  }
  layout.startWord = link;
  return layout;
}

size_t PayloadOf(const Layout& layout, uint32_t tag) {
  for (const auto& p : layout.payloads)
    if (p.first == tag) return p.second;
  ADD_FAILURE() << "no record " << std::hex << tag;
  return 0;
}

void Flip(const std::string& path, size_t at, bool reseal = true) {
  std::string bytes = e2e::ReadFile(path);
  bytes[at] = char(bytes[at] ^ 0x01);
  e2e::WriteFile(path, bytes, true);
  if (reseal) e2e::Reseal(path);  // the CRC matches again: only the signature tells
}

// The trace without the message list's signer line.
std::string WithoutSignerLine(const std::string& trace) {
  std::string out;
  for (size_t at = 0; at < trace.size();) {
    size_t end = trace.find('\n', at);
    if (end == std::string::npos) end = trace.size() - 1;
    std::string line = trace.substr(at, end + 1 - at);
    if (line.find("\tSigned by ") == std::string::npos) out += line;
    at = end + 1;
  }
  return out;
}

TEST(SignedPackages, ValidSignatureAddsOnlyTheSignerLine) {
  e2e::TempDir dir;
  Key acme = MakeKey(dir, "acme", "Acme Ltd");
  ASSERT_EQ(acme.id.size(), 16u);
  std::string plain = Build(dir, "plain", nullptr), signedPackage = Build(dir, "signed", &acme);
  // Both run from the same name in the same sandbox.
  Sandbox box;
  std::string at = box.root / "setup";
  e2e::WriteFile(at, e2e::ReadFile(plain), true);
  e2e::Run unsigned_ = e2e::RunSetup(box, at, kQuit);
  e2e::WriteFile(at, e2e::ReadFile(signedPackage), true);
  e2e::Run signed_ = e2e::RunSetup(box, at, kQuit);
  EXPECT_EQ(unsigned_.exitCode, 0) << unsigned_.stderrText;
  EXPECT_EQ(signed_.exitCode, 0) << signed_.stderrText;
  EXPECT_TRUE(signed_.Of("msgbox").empty());
  std::vector<std::string> items = signed_.ListItems(), plainItems = unsigned_.ListItems();
  ASSERT_EQ(items.size(), plainItems.size() + 1);
  EXPECT_EQ(items.back(), "Signed by Acme Ltd, key " + acme.id) << "after the scan's lines";
  EXPECT_EQ(std::vector<std::string>(items.begin(), items.end() - 1), plainItems);
  EXPECT_EQ(WithoutSignerLine(signed_.traceText), unsigned_.traceText) << "the signer line is the only difference";
  EXPECT_EQ(signed_.stderrText, unsigned_.stderrText);
}

TEST(SignedPackages, AChangedCoveredByteGetsTheCorruptFileBox) {
  e2e::TempDir dir;
  Key acme = MakeKey(dir, "acme", "Acme Ltd");
  std::string original = Build(dir, "signed", &acme);
  std::string file = e2e::ReadFile(original);
  Layout layout = LayoutOf(file);
  size_t textLength = Le32(file, layout.startWord - 12);
  size_t text = layout.startWord - 12 - textLength;
  std::string block = file.substr(text, textLength);
  auto lineStart = [&](int n) {
    size_t at = 0;
    for (int i = 0; i < n; i++) at = block.find('\n', at) + 1;
    return text + at;
  };
  struct Case {
    const char* label;
    size_t at;
    bool reseal = true;
  };
  const Case cases[] = {
      {"the program image's last byte", text - 1},
      {"the title", PayloadOf(layout, 0x97979797u)},
      {"the introduction", PayloadOf(layout, 0x12121212u)},
      {"the licence", PayloadOf(layout, 0x13131313u) + 3},
      {"the default directory", PayloadOf(layout, 0x11221122u) + 1},
      {"a file description", PayloadOf(layout, 0x12345677u) + 4},
      {"a file's time stamp", PayloadOf(layout, 0x12345677u)},
      {"a file's data", PayloadOf(layout, 0x12345678u) + 2},
      {"the trailer's covered length", file.size() - 23, false},
      {"the trailer's free text, which the CRC lets pass", file.size() - 5, false},
      {"the signature", lineStart(3) + 20},
      {"the trusted comment", lineStart(4) + 30},
      {"the global signature", lineStart(5) + 20},
      {"the embedded public key", lineStart(1) + 20},
      {"the signature text's length", layout.startWord - 12},
      {"the block's first byte, CRC not resealed", text, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    std::string path = box.root / "setup";
    e2e::WriteFile(path, file, true);
    Flip(path, c.at, c.reseal);
    e2e::Run ok = e2e::RunSetup(box, path, "click 1\n");
    EXPECT_EQ(ok.exitCode, 1) << ok.stderrText;
    std::vector<e2e::Event> boxes = ok.Of("msgbox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0][0], "0x1041");
    EXPECT_EQ(boxes[0][2], kCorruptText);
    EXPECT_FALSE(ok.Has("dialog", {"100"}));
    EXPECT_NE(ok.stderrText.find(kMismatchLine), std::string::npos) << ok.stderrText;
  }
  // Cancel goes on with the package as it is, as for a CRC failure, and the
  // message list names no signer.
  Sandbox box;
  std::string path = box.root / "setup";
  e2e::WriteFile(path, file, true);
  Flip(path, PayloadOf(layout, 0x13131313u) + 3);
  e2e::Run cancel = e2e::RunSetup(box, path, std::string("click 2\n") + kQuit);
  EXPECT_EQ(cancel.exitCode, 0) << cancel.stderrText;
  EXPECT_TRUE(cancel.Has("dialog", {"100"}));
  for (const std::string& item : cancel.ListItems()) EXPECT_EQ(item.find("Signed by"), std::string::npos) << item;
}

TEST(SignedPackages, TrustPolicyRefusesBeforeAnyWindow) {
  e2e::TempDir dir;
  Key acme = MakeKey(dir, "acme", "Acme Ltd"), other = MakeKey(dir, "other", "Someone Else");
  std::string plain = Build(dir, "plain", nullptr), byAcme = Build(dir, "by-acme", &acme);
  std::string byOther = Build(dir, "by-other", &other);
  // The block's mark damaged: the package reads as unsigned.
  std::string stripped = dir / "stripped";
  e2e::WriteFile(stripped, e2e::ReadFile(byAcme), true);
  Flip(stripped, LayoutOf(e2e::ReadFile(stripped)).startWord - 1);

  std::string acmePub = e2e::ReadFile(acme.pub), otherPub = e2e::ReadFile(other.pub);
  std::string acmeLine = acmePub.substr(acmePub.find('\n') + 1);
  struct Case {
    const char* label;
    std::string package;
    const char* policy;  // nullptr: no policy file; "dir": a directory in its place
    std::string policyText;
    const char* refusal;  // nullptr: installs
    std::string signer = "";
  };
  const Case cases[] = {
      {"no policy, unsigned", plain, nullptr, "", nullptr},
      {"no policy, another key", byOther, nullptr, "", nullptr, "Signed by Someone Else, key " + other.id},
      {"trusted key as a public key file", byAcme, "file", acmePub, nullptr, "Signed by Acme Ltd, key " + acme.id},
      {"trusted key among comments and another key", byAcme, "file", "# keys we trust\n\n" + otherPub + acmeLine,
       nullptr, "Signed by Acme Ltd, key " + acme.id},
      {"unsigned", plain, "file", acmePub, "This package is not signed."},
      {"signature block stripped", stripped, "file", acmePub, "This package is not signed."},
      {"a valid signature by another key", byOther, "file", acmePub,
       "This package is signed by a key that is not trusted."},
      {"a policy that lists no key", byAcme, "file", "# nobody yet\nnot a key\n",
       "This package is signed by a key that is not trusted."},
      {"a policy that cannot be read", byAcme, "dir", "", "cannot be read (not a regular file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    std::string policy = box.root / "xdgconfig/vorn/trusted-keys";
    if (c.policy && std::string(c.policy) == "dir")
      e2e::MakeDirs(policy);
    else if (c.policy)
      e2e::WriteFile(policy, c.policyText);
    std::string path = box.root / "setup";
    e2e::WriteFile(path, e2e::ReadFile(c.package), true);
    e2e::Run run = e2e::RunSetup(box, path, kInstall);
    bool installed = e2e::FileExists(box.DriveC() + "/APPS/TEST/A.TXT");
    if (c.refusal) {
      EXPECT_EQ(run.exitCode, 3) << run.stderrText;
      std::vector<e2e::Event> boxes = run.Of("msgbox");
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0][0], "0x0040") << "OK only, an error";
      EXPECT_NE(boxes[0][2].find(c.refusal), std::string::npos) << boxes[0][2];
      EXPECT_NE(boxes[0][2].find("Nothing is installed."), std::string::npos) << boxes[0][2];
      EXPECT_FALSE(run.Has("dialog", {"100"})) << "no installer window";
      EXPECT_FALSE(installed);
      EXPECT_FALSE(e2e::FileExists(box.DriveC() + "/APPS")) << "nothing written";
    } else {
      EXPECT_EQ(run.exitCode, 0) << run.stderrText;
      EXPECT_TRUE(run.Of("msgbox").empty());
      EXPECT_TRUE(installed);
      std::vector<std::string> items = run.ListItems();
      bool named = false;
      for (const std::string& item : items) named = named || item == c.signer;
      if (!c.signer.empty()) {
        EXPECT_TRUE(named) << c.signer;
      }
    }
  }
}

// A package of several hash chunks is hashed on threads beside the CRC
// check; a byte changed in a middle chunk is still caught.
TEST(SignedPackages, LargePackageCheckedInChunks) {
  e2e::TempDir dir;
  Key acme = MakeKey(dir, "acme", "Acme Ltd");
  e2e::Manifest m = Product();
  std::string big(10u << 20, '\0');
  uint32_t x = 12345;
  for (char& c : big) c = char((x = x * 1103515245u + 12345u) >> 24);
  m.files.push_back({"BIG.BIN", big, "U", ""});
  std::string signedPackage = Build(dir, "signed", &acme, m);
  std::string file = e2e::ReadFile(signedPackage);
  ASSERT_GT(file.size(), 10u << 20);
  Sandbox box;
  std::string path = box.root / "setup";
  e2e::WriteFile(path, file, true);
  e2e::Run valid = e2e::RunSetup(box, path, kQuit);
  EXPECT_EQ(valid.exitCode, 0) << valid.stderrText;
  ASSERT_FALSE(valid.ListItems().empty());
  EXPECT_EQ(valid.ListItems().back(), "Signed by Acme Ltd, key " + acme.id);
  Flip(path, file.size() - (6u << 20));
  e2e::Run changed = e2e::RunSetup(box, path, "click 1\n");
  EXPECT_EQ(changed.exitCode, 1) << changed.stderrText;
  EXPECT_NE(changed.stderrText.find(kMismatchLine), std::string::npos) << changed.stderrText;
}

}  // namespace
