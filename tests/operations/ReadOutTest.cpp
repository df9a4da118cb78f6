#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "OperationsFixture.h"
#include "platform/InOutError.h"

namespace morvane {
namespace {

using ::testing::ElementsAre;

class ReadOutTest : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    IniRec.FLeng = 0x2000;
    view.readOutFile = TempFile("out.bin");
  }
  void ConnectWithPattern() {
    Connect();
    auto& flash = chip->Flash();
    for (size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<uint8_t>(i ^ (i >> 8));
  }
  static void WriteBackup(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // Files in the folder of path, to see that no temporary file stayed beside it.
  static size_t FilesBeside(const std::string& path) {
    const auto folder = std::filesystem::path(path).parent_path();
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                             std::filesystem::directory_iterator()));
  }
  std::vector<uint8_t> FlashPrefix(size_t n) {
    return std::vector<uint8_t>(chip->Flash().begin(),
                                chip->Flash().begin() + static_cast<long>(n));
  }
};

struct EndCase {
  std::string field;
  uint32_t last;  // V
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << '"' << c.field << '"';
}

class ReadOutEndTest : public ReadOutTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ReadOutEndTest, ReadsBlocksUpToTheEndAndWritesEndPlusOneBytes) {
  const EndCase& c = GetParam();
  view.readOutEnd = c.field;
  ConnectWithPattern();
  auto ops = Operations();
  ops.AusleseButtonClick();

  EXPECT_TRUE(ops.Succeeded());
  std::vector<std::string> expected = {"T:verbinde.."};
  for (uint32_t offset = 0; offset <= c.last; offset += 256) {
    char text[32];
    std::snprintf(text, sizeof text, "T:lese $%08X", 0x08000000 + offset);
    expected.insert(expected.end(), {text, "R"});
  }
  char done[64];
  std::snprintf(done, sizeof done, "T:gelesen bis $%08X, fertig nach N ms.", c.last);
  expected.insert(expected.end(), {done, "R"});
  EXPECT_EQ(view.StatusEvents(), expected);
  EXPECT_EQ(ReadFileBytes(view.readOutFile), FlashPrefix(size_t{c.last} + 1));
  EXPECT_EQ(CountSent({0x11, 0xEE}), c.last / 256 + 1);
}

INSTANTIATE_TEST_SUITE_P(Fields, ReadOutEndTest,
                         ::testing::Values(EndCase{"bis 1000", 0x1000},  // 17 reads, 0x1001 bytes
                                           EndCase{"bis 0", 0x1FFF},     // FLENG - 1
                                           EndCase{"bis 200000",
                                                   0x1FFF},        // beyond the buffer: FLENG - 1
                                           EndCase{"3ff", 0x3FF},  // lower case, without the word
                                           EndCase{"BIS $0000 04FF h", 0x4FF}));

class RedFieldTest : public ReadOutTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RedFieldTest, TurnsTheFieldRedWithoutFileOrChip) {
  view.readOutEnd = GetParam();
  Connect();
  auto ops = Operations();
  ops.AusleseButtonClick();
  EXPECT_TRUE(view.readOutRed);
  EXPECT_FALSE(ops.Succeeded());
  EXPECT_FALSE(std::filesystem::exists(view.readOutFile));
  EXPECT_TRUE(chip->HostByteValues().empty());
  EXPECT_THAT(view.events, ElementsAre("Button:5", "Dialog", "Window"));
}

INSTANTIATE_TEST_SUITE_P(Fields, RedFieldTest,
                         ::testing::Values("bis", "bis xyz", "bis 123456789", ""));

TEST(ParseReadOutEndTest, SkipsThreeCharactersOnlyWhenTheWordIsThere) {
  uint32_t n = 0;
  ASSERT_TRUE(ParseReadOutEnd("ab bis 10", n));
  EXPECT_EQ(n, 0xB10u);  // "AB " skipped; of "BIS" the B counts as a digit
  ASSERT_TRUE(ParseReadOutEnd("0003ffff", n));
  EXPECT_EQ(n, 0x3FFFFu);
  ASSERT_TRUE(ParseReadOutEnd("bis FFFFFFFF", n));
  EXPECT_EQ(n, 0xFFFFFFFFu);
}

// A failed read-out never touches the file the user chose (a backup stays a backup) and leaves
// no temporary file beside it; the status texts are those of the failure.
TEST_F(ReadOutTest, FailureLeavesTheChosenFileAsItWas) {
  struct Case {
    const char* name;
    sim::Fault fault;
    int faults;
    const char* text;
  };
  const Case cases[] = {
      {"no answer to the sync", {sim::FaultKind::Silence, 0x7F, 0, 1}, 10, "keine Verbindung."},
      {"NACK midway", {sim::FaultKind::Nack, 0x11, 0, 3}, 1, "00000200 NAK auf Lesekommando "},
  };
  const std::vector<uint8_t> backup(8192, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBackup(view.readOutFile, backup);
    view.readOutEnd = "bis 3FF";
    view.text.clear();
    ConnectWithPattern();
    for (int n = 1; n <= c.faults; ++n) {
      sim::Fault fault = c.fault;
      fault.occurrence += n - 1;
      chip->InjectFault(fault);
    }
    auto ops = Operations();
    ops.AusleseButtonClick();
    EXPECT_FALSE(ops.Succeeded());
    EXPECT_EQ(view.text, c.text);
    EXPECT_EQ(ReadFileBytes(view.readOutFile), backup);
    EXPECT_EQ(FilesBeside(view.readOutFile), 1u);
  }
}

TEST_F(ReadOutTest, CompletedReadReplacesTheChosenFile) {
  WriteBackup(view.readOutFile, std::vector<uint8_t>(8192, 0x5A));
  view.readOutEnd = "bis 3FF";
  ConnectWithPattern();
  auto ops = Operations();
  ops.AusleseButtonClick();
  EXPECT_TRUE(ops.Succeeded());
  EXPECT_EQ(ReadFileBytes(view.readOutFile), FlashPrefix(0x400));
  EXPECT_EQ(FilesBeside(view.readOutFile), 1u);
}

TEST_F(ReadOutTest, CancelledDialogDoesNothing) {
  view.cancelDialog = true;
  Connect();
  auto ops = Operations();
  ops.AusleseButtonClick();
  EXPECT_THAT(view.events, ElementsAre("Button:5", "Dialog"));
  EXPECT_FALSE(std::filesystem::exists(view.readOutFile));
}

TEST_F(ReadOutTest, FileThatCannotBeCreatedLeavesAsInOutErrorBeforeTheChip) {
  view.readOutFile = TempFile("no-such-folder/out.bin");
  Connect();
  auto ops = Operations();
  EXPECT_THROW(ops.AusleseButtonClick(), EInOutError);
  EXPECT_TRUE(chip->HostByteValues().empty());
}

// A range that the front end names: exactly its bytes, the last block as short as it needs, the
// end field not asked; texts in offsets where the range starts at FLASH, in addresses elsewhere.
struct RangeCase {
  const char* name;
  uint32_t first, last;
  std::vector<uint8_t> lengthFrame;  // of the last Read Memory: N - 1 and its complement
  size_t framesOfThatLength;
  size_t reads;
  std::string text;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadOutRangeTest : public ReadOutTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ReadOutRangeTest, ReadsExactlyTheRange) {
  const RangeCase& c = GetParam();
  view.readOutEnd = "xyz";  // would turn the field red, were it asked
  view.readOutOptions.range = true;
  view.readOutOptions.first = c.first;
  view.readOutOptions.last = c.last;
  ConnectWithPattern();
  auto ops = Operations();
  ops.AusleseButtonClick();

  ASSERT_TRUE(ops.Succeeded()) << view.text;
  EXPECT_FALSE(view.readOutRed);
  EXPECT_EQ(WithoutTimes(view.text), c.text);
  const uint32_t count = c.last - c.first + 1;
  EXPECT_EQ(ops.ReadOutBytes(), count);
  EXPECT_EQ(ReadBase, c.first);
  EXPECT_EQ(CountSent({0x11, 0xEE}), c.reads);
  EXPECT_EQ(CountSent(c.lengthFrame), c.framesOfThatLength);
  const std::vector<uint8_t> file = ReadFileBytes(view.readOutFile);
  ASSERT_EQ(file.size(), count);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), ReadBackImage.begin()));
  if (c.first >= 0x08000000 && c.last < 0x08000000 + IniRec.FLeng) {
    EXPECT_TRUE(
        std::equal(file.begin(), file.end(), chip->Flash().begin() + (c.first - 0x08000000)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ReadOutRangeTest,
    ::testing::Values(RangeCase{"FromFlash",
                                0x08000000,
                                0x080002FF,
                                {0xFF, 0x00},
                                3,
                                3,
                                "gelesen bis $000002FF, fertig nach N ms."},
                      RangeCase{"ShortLastBlock",
                                0x08000000,
                                0x08000104,
                                {0x04, 0xFB},
                                1,
                                2,
                                "gelesen bis $00000104, fertig nach N ms."},
                      RangeCase{"InsideTheFlash",
                                0x08000123,
                                0x08000222,
                                {0xFF, 0x00},
                                1,
                                1,
                                "gelesen $08000123 bis $08000222, fertig nach N ms."},
                      // The last 16 bytes of system memory: a whole block would run into the option
                      // bytes, which the chip refuses.
                      RangeCase{"EndOfSystemMemory",
                                0x1FFFF7F0,
                                0x1FFFF7FF,
                                {0x0F, 0xF0},
                                1,
                                1,
                                "gelesen $1FFFF7F0 bis $1FFFF7FF, fertig nach N ms."},
                      RangeCase{"OneByte",
                                0x08000000,
                                0x08000000,
                                {0x00, 0xFF},
                                1,
                                1,
                                "gelesen bis $00000000, fertig nach N ms."}),
    [](const auto& info) { return std::string(info.param.name); });

// For a front end that hands the bytes on itself: no dialog, no file, the bytes in ReadBackImage.
TEST_F(ReadOutTest, WithoutAFileTheBytesStayInTheReadBackImage) {
  view.readOutOptions = {true, 0x08000010, 0x0800001F, false};
  ConnectWithPattern();
  auto ops = Operations();
  ops.AusleseButtonClick();
  ASSERT_TRUE(ops.Succeeded()) << view.text;
  EXPECT_EQ(std::count(view.events.begin(), view.events.end(), "Dialog"), 0);
  EXPECT_EQ(FilesBeside(view.readOutFile), 0u);
  EXPECT_EQ(ReadBase, 0x08000010u);
  EXPECT_TRUE(
      std::equal(ReadBackImage.begin(), ReadBackImage.begin() + 16, chip->Flash().begin() + 0x10));
}

TEST_F(ReadOutTest, ARangeThatEndsBeforeItStartsSendsNothing) {
  for (const auto& [first, last] :
       {std::pair<uint32_t, uint32_t>{0x08000100, 0x080000FF}, {0x08000000, 0x08200000}}) {
    view.readOutOptions = {true, first, last, true};
    ConnectWithPattern();
    auto ops = Operations();
    ops.AusleseButtonClick();
    EXPECT_FALSE(ops.Succeeded());
    EXPECT_THAT(view.text, ::testing::StartsWith("ungültiger Lesebereich $"));
    EXPECT_TRUE(chip->HostByteValues().empty());
    EXPECT_FALSE(std::filesystem::exists(view.readOutFile));
  }
}

// The default end follows FLENG; past the 2 MiB buffer (or wrapped by a FLENG of 0) it is cut
// at the buffer's end and said so.
TEST(ReadOutLastOffsetTest, NeverPastTheBuffer) {
  struct Case {
    uint32_t fleng, number, last;
    bool clamped;
  };
  for (const Case c : {Case{0x40000, 0, 0x3FFFF, false}, Case{0x40000, 0x1000, 0x1000, false},
                       Case{0x40000, 0x200000, 0x3FFFF, false}, Case{0x200000, 0, 0x1FFFFF, false},
                       Case{0x400000, 0, 0x1FFFFF, true}, Case{0, 0, 0x1FFFFF, true},
                       Case{0x400000, 0x1FFFFF, 0x1FFFFF, false}}) {
    IniRec.FLeng = c.fleng;
    bool clamped = !c.clamped;
    EXPECT_EQ(ReadOutLastOffset(c.number, clamped), c.last) << std::hex << c.fleng;
    EXPECT_EQ(clamped, c.clamped) << std::hex << c.fleng;
  }
}

}  // namespace
}  // namespace morvane
