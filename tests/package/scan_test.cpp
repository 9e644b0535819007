// The package scan: the backward walk over crafted record chains, what it
// puts into the catalogue and the wizard, and where it stops on damage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "package/catalogue.h"
#include "platform/crtio.h"
#include "platform/pmwin.h"
#include "startup/context.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/tembo.h"
#include "wizard/wizard.h"

namespace {

using e2e::ChainBuilder;
using Items = std::vector<std::string>;

// The Ctrl-Z (0x1A) marks where the shown text ends. The three bytes from it onward stay in the
// record, so the stored payload is longer than the line the wizard displays.
const std::string Intro = "Welcome to the test product\x1a\r\n";
const std::string Licence = "First licence line\r\nSecond licence line\r\n\x1a\r\n";
const char* const DefaultIntro = "This will install the software on your PC";
const char* const Prompt = "Read the license above and press next to accept";

// A whole package: title, introduction, licence, default directory, then
// for each description an info and a data record.
ChainBuilder Package(const std::vector<std::string>& descriptions) {
  // Each info record goes in front of its data record. The backward scan therefore meets the data
  // first, opens an entry for it, and then names that entry from the info record.
  ChainBuilder b;
  b.Text(TAG_TITLE, "Test Product 1.0").Record(TAG_INTRO, Intro).Record(TAG_LICENCE, Licence);
  b.Text(TAG_DEFAULT_DIR, "\\APPS\\TEST");
  // Stamps count up in package order, so with four files the first gets 1000 and the last 1003.
  // This lets a test tell from the stamp which info record filled an entry.
  uint32_t stamp = 1000;
  for (const std::string& d : descriptions) b.FileInfo(stamp++, d).StoredData("data of " + d);
  return b;
}

// A null title and an empty one are different results: a description without a bang gives null,
// one that ends at the bang or right behind the kind letter gives "".
struct EntryWant {
  const char* name;  // nullptr: none
  char kind;
  const char* title;  // nullptr: none
};

class ScanTest : public WizardTest {
 protected:
  // A failed ASSERT in here leaves only this helper, which keeps a null pointer out of
  // EXPECT_STREQ. The calling test goes on, so one call can fail while later entries are still
  // checked. The caller must make sure that Catalogue is set.
  void ExpectEntry(int index, const EntryWant& want) {
    const CatalogueEntry& e = Catalogue->entries[index];
    if (want.name) {
      ASSERT_NE(e.name, nullptr) << index;
      EXPECT_STREQ(e.name, want.name) << index;
    } else {
      EXPECT_EQ(e.name, nullptr) << index;
    }
    EXPECT_EQ(e.kindLetter, want.kind) << index;
    if (want.title) {
      ASSERT_NE(e.objectTitle, nullptr) << index;
      EXPECT_STREQ(e.objectTitle, want.title) << index;
    } else {
      EXPECT_EQ(e.objectTitle, nullptr) << index;
    }
  }
  // The offsets in the catalogue count from the start of the file, program image included, so they
  // can be applied to the whole package file directly. An offset beyond the file's end makes
  // substr throw, while a length that is too great just gives a shorter string.
  std::string FileBytes(uint32_t offset, uint32_t length) {
    return e2e::ReadFile(dir / "package.bin").substr(offset, length);
  }
};

TEST_F(ScanTest, FourFilesAreCataloguedInReversePackageOrder) {
  OpenWizard(Package({"ONE.EXE!PFirst program", "TWO.TXT!TRead me", "THREE.INF!HHelp", "FOUR.CMD!VCommand"}));
  ASSERT_NE(Catalogue, nullptr);
  EXPECT_EQ(Catalogue->lastEntryIndex, 3);
  ExpectEntry(0, {"FOUR.CMD", 'V', "Command"});
  ExpectEntry(1, {"THREE.INF", 'H', "Help"});
  ExpectEntry(2, {"TWO.TXT", 'T', "Read me"});
  ExpectEntry(3, {"ONE.EXE", 'P', "First program"});
  for (int i = 0; i < 4; ++i) {
    const CatalogueEntry& e = Catalogue->entries[i];
    // Entry 0 is the last file of the package, with stamp 1003, and entry 3 the first, with stamp
    // 1000.
    EXPECT_EQ(e.timeStamp, 1003 - i);
    std::string payload = FileBytes(e.dataOffset, e.dataLength);
    // StoredData puts five bytes in front of the text, and dataOffset points at those, not at the
    // text; hence the substr(5).
    EXPECT_EQ(payload.substr(5), "data of " + std::string(i == 0   ? "FOUR.CMD!VCommand"
                                                          : i == 1 ? "THREE.INF!HHelp"
                                                          : i == 2 ? "TWO.TXT!TRead me"
                                                                   : "ONE.EXE!PFirst program"));
  }
  EXPECT_STREQ(Catalogue->titleText, "Test Product 1.0");
  // The length is that of the payload, not of the string: 16 characters and the zero byte make 17.
  // The default directory below likewise has 10 characters and a length of 11.
  EXPECT_EQ(Catalogue->titleLength, 17u);
  EXPECT_EQ(FileBytes(Catalogue->titleOffset, Catalogue->titleLength), std::string("Test Product 1.0\0", 17));
  EXPECT_EQ(FileBytes(Catalogue->defaultDirOffset, Catalogue->defaultDirLength),
            std::string("\\APPS\\TEST\0", 11));
  // The offset and length cover the introduction as stored, Ctrl-Z and line end included, although
  // the control further down shows only the part in front of the Ctrl-Z.
  EXPECT_EQ(FileBytes(Catalogue->introOffset, Catalogue->introLength), Intro);
  EXPECT_EQ(FileBytes(Catalogue->licenceOffset, Catalogue->licenceLength), Licence);
  EXPECT_EQ(ControlText(IDC_INTRO), "Welcome to the test product");
  EXPECT_EQ(ControlText(IDC_PROMPT), Prompt);
  EXPECT_EQ(Context->progressPercent, 10);
  EXPECT_EQ(ListItems(), (Items{"First licence line", "Second licence line"}));
  EXPECT_EQ(TopIndex(), 0) << "the licence is shown from its first line";
}

TEST_F(ScanTest, DescriptionsSplitAtTheFirstBang) {
  // The entries run backwards against this list: "lower!pTitle" becomes entry 0 and "BARE.DAT"
  // entry 4.
  OpenWizard(Package({"BARE.DAT", "TWO!T!Bangs!", "EMPTY!", "KIND!D", "lower!pTitle"}));
  EXPECT_EQ(Catalogue->lastEntryIndex, 4);
  ExpectEntry(4, {"BARE.DAT", 0, nullptr});
  // Only the first bang separates. The letter behind it is the kind, and everything after that is
  // title, so the second bang opens the title instead of being dropped.
  ExpectEntry(3, {"TWO", 'T', "!Bangs!"});
  // With nothing behind the bang the kind is zero, yet the title is an empty string and not null
  // as for BARE.DAT.
  ExpectEntry(2, {"EMPTY", 0, ""});
  ExpectEntry(1, {"KIND", 'D', ""});
  ExpectEntry(0, {"lower", 'p', "Title"});
}

struct TextCase {
  const char* label;
  ChainBuilder chain;
  std::string intro;   // the introduction line afterwards
  std::string prompt;  // the prompt line afterwards
  LONG percent;
  Items items;
};

TEST_F(ScanTest, IntroductionAndLicenceTexts) {
  std::vector<TextCase> cases;
  cases.push_back({"no records at all", ChainBuilder(), DefaultIntro, "", 0, {}});
  // The prompt and the 10 percent depend on the introduction, not on the licence: here the licence
  // fills the list, but the prompt stays empty and the progress stays 0.
  cases.push_back({"no introduction",
                   ChainBuilder().Text(TAG_TITLE, "T").Record(TAG_LICENCE, "L1\r\nL2\r\n\x1a\r\n"),
                   DefaultIntro,
                   "",
                   0,
                   {"L1", "L2"}});
  // The last payload byte gives way to the terminator, so of the six bytes in "Hello!" five are
  // shown.
  cases.push_back({"introduction without Ctrl-Z loses its last byte",
                   ChainBuilder().Record(TAG_INTRO, "Hello!"),
                   "Hello",
                   Prompt,
                   10,
                   {}});
  cases.push_back({"introduction cut at its Ctrl-Z",
                   ChainBuilder().Record(TAG_INTRO, "Hi\x1a more\r\n"),
                   "Hi",
                   Prompt,
                   10,
                   {}});
  // The same loss hits the final line feed here. The second line then has no complete line end,
  // and its carriage return stays in the item as "two\r".
  cases.push_back({"licence without Ctrl-Z ends in a carriage return",
                   ChainBuilder().Record(TAG_LICENCE, "one\r\ntwo\r\n"),
                   DefaultIntro,
                   "",
                   0,
                   {"one", "two\r"}});
  cases.push_back({"licence with an empty line",
                   ChainBuilder().Record(TAG_LICENCE, "a\r\n\r\nb\r\n\x1a\r\n"),
                   DefaultIntro,
                   "",
                   0,
                   {"a", "", "b"}});
  // An empty introduction still counts as one: the control is emptied instead of keeping the
  // default text, and the prompt and progress are set.
  cases.push_back({"empty introduction payload", ChainBuilder().Record(TAG_INTRO, ""), "", Prompt, 10, {}});
  for (TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    OpenWizard(c.chain);
    EXPECT_EQ(ControlText(IDC_INTRO), c.intro);
    EXPECT_EQ(ControlText(IDC_PROMPT), c.prompt);
    EXPECT_EQ(Context->progressPercent, c.percent);
    EXPECT_EQ(ListItems(), c.items);
    EXPECT_EQ(Catalogue->lastEntryIndex, NO_ENTRY);
    // Each case needs a fresh fixture. The framework's own SetUp serves the first pass and its
    // TearDown the state left by the last SetUp here, so the order must be TearDown, then SetUp.
    TearDown();
    SetUp();
  }
}

// An info payload's last byte is the description's terminator: it is made a
// zero byte whatever it holds, so a description without one loses its last
// character rather than running on.
TEST_F(ScanTest, DescriptionEndsOneByteBeforeThePayloadEnd) {
  struct Case {
    const char* label;
    std::string description;  // the payload behind the time stamp, as stored
    EntryWant want;
  };
  const Case cases[] = {
      {"terminated", std::string("A.TXT!TTitle\0", 13), {"A.TXT", 'T', "Title"}},
      {"last title byte taken", "A.TXT!TTitleX", {"A.TXT", 'T', "Title"}},
      {"last name byte taken", "NAME.TXTZ", {"NAME.TXT", 0, nullptr}},
      {"only the terminator", std::string(1, 'Q'), {"", 0, nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The first four bytes are the time stamp, lowest byte first, so 01 02 03 04 must come out as
    // 0x04030201.
    std::string payload = "\x01\x02\x03\x04" + c.description;
    ChainBuilder chain = Package({});
    // The data record behind the info is read first and opens entry 0, which the info record then
    // names.
    chain.Record(TAG_FILE_INFO, payload).StoredData("x");
    OpenWizard(chain);
    ASSERT_EQ(Catalogue->lastEntryIndex, 0);
    ExpectEntry(0, c.want);
    EXPECT_EQ(Catalogue->entries[0].timeStamp, 0x04030201);
    TearDown();
    SetUp();
  }
}

// A data record opens a new entry only when the entry at hand already has a
// name: data records in a row (read from the end) leave one entry, holding
// the data record nearest to the info record in front of them.
TEST_F(ScanTest, DataRecordsInARowShareOneEntry) {
  ChainBuilder chain = Package({});
  // Read from the end, "third" opens entry 0, "second" and then "first" replace its data position
  // because it has no name yet, and the info record finally names it.
  chain.FileInfo(5, "ONE.TXT!TOne").StoredData("first").StoredData("second").StoredData("third");
  OpenWizard(chain);
  ASSERT_EQ(Catalogue->lastEntryIndex, 0);
  ExpectEntry(0, {"ONE.TXT", 'T', "One"});
  const CatalogueEntry& e = Catalogue->entries[0];
  EXPECT_EQ(FileBytes(e.dataOffset, e.dataLength).substr(5), "first");

  // With names in between, each data record has an entry of its own.
  TearDown();
  SetUp();
  // The orphan opens entry 0, but the data of B.TXT takes its place before any name arrives. Once
  // B.TXT is named, the data of A.TXT has to open entry 1.
  OpenWizard(Package({"A.TXT!TA", "B.TXT!TB"}).StoredData("orphan"));
  ASSERT_EQ(Catalogue->lastEntryIndex, 1);
  ExpectEntry(0, {"B.TXT", 'T', "B"});
  EXPECT_EQ(FileBytes(Catalogue->entries[0].dataOffset, Catalogue->entries[0].dataLength).substr(5), "data of B.TXT!TB");
  ExpectEntry(1, {"A.TXT", 'T', "A"});
}

TEST_F(ScanTest, TitleWithoutZeroByteEndsAtThePayload) {
  // Record stores the bytes as given, without the zero byte that Text adds. Unlike a description,
  // the title must keep its last character.
  OpenWizard(ChainBuilder().Record(TAG_TITLE, "No terminator"));
  ASSERT_NE(Catalogue->titleText, nullptr);
  EXPECT_STREQ(Catalogue->titleText, "No terminator");
}

TEST_F(ScanTest, InfoRecordLastInTheChainFillsEntryZero) {
  // The info record is met while no entry is open and must start entry 0 itself. That entry then
  // has a name, so the data of A.EXE moves on to entry 1.
  OpenWizard(Package({"A.EXE!PA"}).FileInfo(77, "LAST.TXT!TLast"));
  ASSERT_EQ(Catalogue->lastEntryIndex, 1);
  ExpectEntry(0, {"LAST.TXT", 'T', "Last"});
  EXPECT_EQ(Catalogue->entries[0].timeStamp, 77);
  ExpectEntry(1, {"A.EXE", 'P', "A"});
}

struct StopCase {
  const char* label;
  ChainBuilder chain;
  int lastEntry;  // entries read before the stop
  // The title is the first record of the package and so the last one read; finding it would mean
  // that the scan had passed the damage.
  bool titleRead;
};

// Every damaged chain ends the scan where the damage is; what lies behind it
// (read first) stays in the catalogue, nothing in front of it is read.
TEST_F(ScanTest, DamagedChainsEndTheScan) {
  std::vector<StopCase> cases;
  // B lies behind the unknown record and is read before it, giving entry 0. A lies in front and
  // must not appear, so the last index stays 0.
  cases.push_back({"unknown tag",
                   Package({"A!PA"}).Record(0x55555555u, "xx").FileInfo(1, "B!PB").StoredData("b"), 0,
                   false});
  cases.push_back({"chain end tag as a record",
                   Package({"A!PA"}).Record(TAG_CHAIN_END, "").FileInfo(1, "B!PB").StoredData("b"), 0,
                   false});
  // The third argument replaces the link that Record would work out. A record takes at least 8
  // bytes, its tag and its link, so 7 is just too small.
  cases.push_back(
      {"link smaller than a record", Package({"A!PA"}).Record(TAG_TITLE, "", 7), NO_ENTRY, false});
  // A link of zero would leave the reader where it stands, so it has to end the scan for the scan
  // to end at all.
  cases.push_back({"link of zero", Package({"A!PA"}).Record(TAG_TITLE, "", 0), NO_ENTRY, false});
  cases.push_back(
      {"link in front of the file", Package({"A!PA"}).Record(TAG_TITLE, "x", 0x7FFFFFF0), NO_ENTRY, false});
  cases.push_back(
      {"link of all ones", Package({"A!PA"}).Record(TAG_TITLE, "x", 0xFFFFFFFFll), NO_ENTRY, false});
  // Three bytes cannot hold the four-byte stamp. The data record "c" has already opened entry 0,
  // which is why the last index is 0 and not NO_ENTRY.
  cases.push_back({"info payload shorter than its time stamp",
                   Package({"A!PA"}).Record(TAG_FILE_INFO, "abc").StoredData("c"), 0, false});
  cases.push_back({"link into the program image", Package({"A!PA"}).Raw("").Record(TAG_FILE_DATA, "d", 40),
                   NO_ENTRY, false});
  for (StopCase& c : cases) {
    SCOPED_TRACE(c.label);
    OpenWizard(c.chain);
    EXPECT_EQ(Catalogue->lastEntryIndex, c.lastEntry);
    EXPECT_EQ(Catalogue->titleText != nullptr, c.titleRead);
    // The introduction lies in front of the damage in each of these chains, so the dialog must
    // still show its default line.
    EXPECT_EQ(ControlText(IDC_INTRO), DefaultIntro);
    TearDown();
    SetUp();
  }
}

// A chain right at the start of the file: the first record begins at offset 4,
// just behind the chain start word, and is still read.
TEST_F(ScanTest, ChainAtTheVeryStartOfTheFile) {
  ChainBuilder only;
  only.Record(TAG_TITLE, std::string("T\0", 2));
  std::string path = dir / "package.bin";
  e2e::WritePackageWithImage(path, "", only.chain);
  // The package file must be open in Context before the dialog is loaded, because the catalogue is
  // expected to be filled as soon as WinLoadDlg returns.
  Context->packageFile = CrtOpen(path.c_str(), "rb");
  wizard = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WizardDialogProc, 0, DLG_WIZARD, nullptr);
  ASSERT_NE(Catalogue, nullptr);
  EXPECT_EQ(Catalogue->lastEntryIndex, NO_ENTRY);
  EXPECT_STREQ(Catalogue->titleText, "T");
}

TEST_F(ScanTest, AFortyFirstFileIsNeverWrittenBeyondTheTable) {
  std::vector<std::string> descriptions;
  // Five more files than the table holds. Reading starts at F45 for entry 0, so entry 39 is F6,
  // and F5 down to F1 find no room.
  for (int i = 1; i <= 45; ++i)
    descriptions.push_back("F" + std::to_string(i) + "!PFile " + std::to_string(i));
  OpenWizard(Package(descriptions));
  ASSERT_EQ(Catalogue->lastEntryIndex, 39);
  ExpectEntry(0, {"F45", 'P', "File 45"});
  ExpectEntry(39, {"F6", 'P', "File 6"});
  EXPECT_STREQ(Catalogue->titleText, "Test Product 1.0") << "the records in front are still read";
  EXPECT_EQ(ControlText(IDC_INTRO), "Welcome to the test product");
}

TEST_F(ScanTest, AllocationFailureEndsTheScan) {
  // The fault has to be set and reloaded before the wizard opens, since the scan runs during the
  // opening. The data of B has then opened entry 0, the name for it cannot be allocated, and
  // neither A nor the title is reached.
  setenv("VORN_FAULTS", "entry-name", 1);
  vorn::faults::Reload();
  OpenWizard(Package({"A!PA", "B!PB"}));
  EXPECT_EQ(Catalogue->lastEntryIndex, 0);
  EXPECT_EQ(Catalogue->entries[0].name, nullptr);
  EXPECT_NE(Catalogue->entries[0].dataOffset, 0u) << "the data record behind the info was read";
  EXPECT_EQ(Catalogue->titleText, nullptr);
  EXPECT_EQ(ControlText(IDC_INTRO), DefaultIntro);
}

// Damaged chains of every kind, made by overwriting words of a real chain
// with links, tags and noise: the scan always ends, never writes beyond the
// table, and leaves every entry either empty or whole.
TEST_F(ScanTest, RandomlyDamagedChainsStayInsideTheTable) {
  OpenWizard(ChainBuilder());
  std::vector<std::string> descriptions;
  for (int i = 0; i < 6; ++i)
    descriptions.push_back("F" + std::to_string(i) + "!TTitle " + std::to_string(i));
  const std::vector<uint8_t> original = Package(descriptions).chain;
  // Values at the edges of the link checks: 7 and 8 lie around the smallest record, 11 and 12
  // around an info record that holds just its four-byte stamp. The tags can turn a record into
  // another kind or end the chain early.
  const uint32_t words[] = {0,
                            1,
                            7,
                            8,
                            11,
                            12,
                            0xFFFFFFFFu,
                            TAG_TITLE,
                            TAG_INTRO,
                            TAG_LICENCE,
                            TAG_FILE_INFO,
                            TAG_FILE_DATA,
                            TAG_CHAIN_END,
                            0x80000000u};
  // The fixed seed makes the rounds repeat, so the round number in a failure message leads back to
  // the same damage.
  std::mt19937 random(20261220);
  std::string path = dir / "damaged.bin";
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> chain = original;
    int damages = 1 + (int)(random() % 4);
    for (int d = 0; d < damages; ++d) {
      // Subtracting 3 keeps all four bytes of the word inside the chain. The position need not be
      // the start of a word, so tags, links and payloads can be hit in part.
      size_t at = random() % (chain.size() - 3);
      uint32_t value =
          random() % 3 == 0 ? (uint32_t)random() : words[random() % (sizeof words / sizeof words[0])];
      if (random() % 4 == 0) value = (uint32_t)(random() % 64);
      for (int k = 0; k < 4; ++k) chain[at + (size_t)k] = (uint8_t)(value >> (8 * k));
    }
    // One chain in five or so is also cut short, possibly to nothing, so that the scan starts from
    // bytes that were never a link.
    if (random() % 5 == 0) chain.resize(random() % chain.size());
    e2e::WritePackageWithImage(path, std::string(random() % 16, 'I'), chain);
    FILE* file = CrtOpen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Each round scans into a catalogue of its own, apart from the one that belongs to the open
    // dialog, and releases it at the end.
    InstallCatalogue* catalogue = CreateCatalogue();
    ASSERT_NE(catalogue, nullptr);
    ScanPackage(catalogue, file);
    CrtClose(file);
    int32_t last = catalogue->lastEntryIndex;
    EXPECT_TRUE(last == NO_ENTRY || (last >= 0 && last < PACKAGE_MAX_FILES)) << "round " << round;
    for (int i = 0; i < PACKAGE_MAX_FILES; ++i) {
      const CatalogueEntry& e = catalogue->entries[i];
      if (last == NO_ENTRY || i > last) {
        EXPECT_EQ(e.name, nullptr) << "round " << round << " entry " << i;
      }
      // A title may not exist without a name. An entry with a data position but no name is
      // allowed, since the scan may stop between a data record and its info record.
      if (!e.name) {
        EXPECT_EQ(e.objectTitle, nullptr) << "round " << round << " entry " << i;
      }
    }
    ReleaseCatalogue(catalogue);
  }
}

// A package whose one file holds 2.5 GB of data (a hole in a sparse file):
// the scan moves over it by a single seek, and offsets beyond 2^31 come out
// whole.
TEST_F(ScanTest, HugeFileDataIsPassedOverBySeeking) {
  // 2,621,440,000 bytes: more than 2^31, so a signed 32-bit value would turn negative, but with
  // the 8 added for the link still below 2^32.
  const uint64_t dataLength = 2500ull * 1024 * 1024;
  std::string head;
  e2e::PutU32(head, TAG_CHAIN_END);
  std::string info;
  e2e::PutU32(info, 4242);
  info += std::string("BIG.DAT!UBig\0", 13);
  e2e::PutU32(head, TAG_FILE_INFO);
  head += info;
  e2e::PutU32(head, (uint32_t)info.size() + 8);
  // The start word takes 4 bytes and the info record 25 (a payload of 17 and two words), so the
  // data record starts at 29 and its payload at 33.
  const uint64_t dataStart = head.size();
  e2e::PutU32(head, TAG_FILE_DATA);
  std::string tail;
  e2e::PutU32(tail, (uint32_t)(dataLength + 8));
  tail += std::string(50, 'T');  // the trailer is not read by the scan
  std::string path = dir / "huge.bin";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(head.data(), 1, head.size(), f);
  // Seeking past the end and writing only the tail leaves the payload as a hole, so the test need
  // not write 2.5 GB.
  ASSERT_EQ(fseeko(f, (off_t)(dataStart + 4 + dataLength), SEEK_SET), 0);
  fwrite(tail.data(), 1, tail.size(), f);
  fclose(f);
  Context->packageFile = CrtOpen(path.c_str(), "rb");
  wizard = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WizardDialogProc, 0, DLG_WIZARD, nullptr);
  ASSERT_NE(Catalogue, nullptr);
  ASSERT_EQ(Catalogue->lastEntryIndex, 0);
  ExpectEntry(0, {"BIG.DAT", 'U', "Big"});
  EXPECT_EQ(Catalogue->entries[0].timeStamp, 4242);
  EXPECT_EQ(Catalogue->entries[0].dataOffset, dataStart + 4);
  EXPECT_EQ(Catalogue->entries[0].dataLength, dataLength);
}

}  // namespace
