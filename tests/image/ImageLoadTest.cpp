// The command line's loader: files as toolchains write them, and the ranges they give.
#include <gmock/gmock.h>

#include <cstring>
#include <ostream>

#include "ImageFileFixture.h"
#include "image/ImageLoad.h"
#include "platform/Crc32.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace morvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kFLeng = 0x20000;

std::string Hex2(unsigned v) {
  static const char d[] = "0123456789ABCDEF";
  return {d[(v >> 4) & 0xF], d[v & 0xF]};
}

// One Intel HEX record with its checksum.
std::string HexRecord(unsigned type, unsigned offset, const std::vector<uint8_t>& data) {
  unsigned sum = static_cast<unsigned>(data.size()) + (offset >> 8) + (offset & 0xFF) + type;
  // Appended, not ":" + a temporary: GCC 12 warns of an overlapping copy there in Release
  // builds (-Wrestrict), which is none.
  std::string line = ":";
  line += Hex2(static_cast<unsigned>(data.size())) + Hex2(offset >> 8) + Hex2(offset & 0xFF) +
          Hex2(type);
  for (uint8_t b : data) {
    line += Hex2(b);
    sum += b;
  }
  return line + Hex2((0x100 - (sum & 0xFF)) & 0xFF) + "\n";
}

std::string Upper(unsigned upper16) {
  return HexRecord(4, 0, {static_cast<uint8_t>(upper16 >> 8), static_cast<uint8_t>(upper16)});
}

const std::string kHexEnd = ":00000001FF\n";

// One S3 record (four address bytes) with its checksum.
std::string S3(uint32_t address, const std::vector<uint8_t>& data) {
  const unsigned count = static_cast<unsigned>(data.size()) + 5;
  unsigned sum = count;
  std::string line = "S3" + Hex2(count);
  for (int shift = 24; shift >= 0; shift -= 8) {
    line += Hex2((address >> shift) & 0xFF);
    sum += (address >> shift) & 0xFF;
  }
  for (uint8_t b : data) {
    line += Hex2(b);
    sum += b;
  }
  return line + Hex2(~sum & 0xFF) + "\n";
}

std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

class ImageLoadTest : public ImageFileTest {
 protected:
  TImageLoadOptions options{kFlash, kFLeng, 0};
  TImageLoadResult result;
  std::string message;

  bool Load(const std::string& name, const std::string& content) {
    return LoadToolchainImage(Write(name, content), options, result, message);
  }
};

// --- HEX and S-records at flash addresses
// ---------------------------------------------------------

struct AddressCase {
  const char* name;
  const char* file;
  std::string content;
  bool loads;
  bool flashAddresses;
  TImageRanges ranges;  // when it loads
  std::string message;  // when it does not
};

void PrintTo(const AddressCase& c, std::ostream* os) {
  *os << c.name;
}

class AddressTest : public ImageLoadTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressTest, TakesTheFileWhereItsAddressesSay) {
  const AddressCase& c = GetParam();
  EXPECT_EQ(Load(c.file, c.content), c.loads) << message;
  if (!c.loads) {
    EXPECT_EQ(message, c.message);
    EXPECT_TRUE(ImageIs(kMarker)) << "a refused file leaves the image as it was";
    return;
  }
  EXPECT_EQ(result.FlashAddresses, c.flashAddresses);
  EXPECT_EQ(result.Ranges, c.ranges);
  // Each range holds the bytes 0x10, 0x11, ... of its records; the rest is erased.
  uint32_t from = 0;
  for (const TImageRange& r : c.ranges) {
    EXPECT_TRUE(ImageIs(0xFF, from, r.Start));
    EXPECT_EQ(ImageBytes(r.Start, r.End - r.Start), Bytes(r.End - r.Start, 0x10));
    from = r.End;
  }
  EXPECT_TRUE(ImageIs(0xFF, from));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressTest,
    ::testing::Values(
        AddressCase{"HexAtTheFlashStart",
                    "fw.hex",
                    Upper(0x0800) + HexRecord(0, 0, Bytes(16, 0x10)) + kHexEnd,
                    true,
                    true,
                    {{0, 16}},
                    ""},
        AddressCase{"HexBehindABootLoader",
                    "app.hex",
                    Upper(0x0800) + HexRecord(0, 0x4000, Bytes(8, 0x10)) +
                        HexRecord(0, 0x4008, Bytes(8, 0x18)) + kHexEnd,
                    true,
                    true,
                    {{0x4000, 0x4010}},
                    ""},
        AddressCase{"HexAtTheLastFlashByte",
                    "end.hex",
                    Upper(0x0801) + HexRecord(0, 0xFFFF, {0x10}) + kHexEnd,
                    true,
                    true,
                    {{0x1FFFF, 0x20000}},
                    ""},
        AddressCase{"HexBelowAndInTheFlash",
                    "mixed.hex",
                    HexRecord(0, 0x0100, Bytes(4, 0x10)) + Upper(0x0800) +
                        HexRecord(0, 0, Bytes(4, 0x10)) + kHexEnd,
                    false,
                    false,
                    {},
                    "Zeile 1: Adresse 00000100 liegt ausserhalb des Flash ($08000000 bis "
                    "$0801FFFF)"},
        AddressCase{"HexInAndBeyondTheFlash",
                    "beyond.hex",
                    Upper(0x0800) + HexRecord(0, 0, Bytes(4, 0x10)) + Upper(0x0802) +
                        HexRecord(0, 0x0010, Bytes(4, 0x10)) + kHexEnd,
                    false,
                    false,
                    {},
                    "Zeile 4: Adresse 08020010 liegt ausserhalb des Flash ($08000000 bis "
                    "$0801FFFF)"},
        // The first byte outside is the one past the flash, in the middle of the record.
        AddressCase{"HexRecordAcrossTheFlashEnd",
                    "across.hex",
                    Upper(0x0801) + HexRecord(0, 0xFFFC, Bytes(8, 0x10)) + kHexEnd,
                    false,
                    false,
                    {},
                    "Zeile 2: Adresse 08020000 liegt ausserhalb des Flash ($08000000 bis "
                    "$0801FFFF)"},
        // Option bytes behind the flash in an otherwise sound file are no flash either.
        AddressCase{"HexWithOptionBytes",
                    "options.hex",
                    Upper(0x0800) + HexRecord(0, 0, Bytes(4, 0x10)) + Upper(0x1FFF) +
                        HexRecord(0, 0xF800, {0xAA, 0x55}) + kHexEnd,
                    false,
                    false,
                    {},
                    "Zeile 4: Adresse 1FFFF800 liegt ausserhalb des Flash ($08000000 bis "
                    "$0801FFFF)"},
        AddressCase{
            "HexOffsetsAsBefore",
            "offsets.hex",
            HexRecord(0, 0x0000, Bytes(4, 0x10)) + HexRecord(0, 0x0200, Bytes(4, 0x10)) + kHexEnd,
            true,
            false,
            {{0, 4}, {0x200, 0x204}},
            ""},
        AddressCase{"HexOffsetsBeyondTheImageAsBefore",
                    "far.hex",
                    Upper(0x0030) + HexRecord(0, 0, Bytes(4, 0x10)) + kHexEnd,
                    false,
                    false,
                    {},
                    "ausserhalb: 00300000"},
        AddressCase{"HexChecksumAsBefore",
                    "sum.hex",
                    Upper(0x0800) + ":0400000010111213B7\n" + kHexEnd,
                    false,
                    false,
                    {},
                    "Prüfsummenfehler auf Zeile 2 psum=01"},
        AddressCase{"SRecordAtFlashAddresses",
                    "fw.srec",
                    "S00600004844521B\n" + S3(kFlash, Bytes(16, 0x10)) +
                        S3(kFlash + 0x3000, Bytes(4, 0x10)) + "S70508000000F2\n",
                    true,
                    true,
                    {{0, 16}, {0x3000, 0x3004}},
                    ""},
        AddressCase{"SRecordBelowAndInTheFlash",
                    "mixed.s19",
                    S3(kFlash, Bytes(4, 0x10)) + S3(0x0000F000, Bytes(4, 0x10)),
                    false,
                    false,
                    {},
                    "Zeile 2: Adresse 0000F000 liegt ausserhalb des Flash ($08000000 bis "
                    "$0801FFFF)"},
        AddressCase{"SRecordOffsetsBeyondTheImageAsBefore",
                    "far.s19",
                    S3(0x00001000, Bytes(4, 0x10)) + S3(0x00200000, Bytes(4, 0x10)),
                    false,
                    false,
                    {},
                    "Fehler in Zeile 2: Adresse 200000 ist ausserhalb Ladebereich"}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

// The window refuses every byte there (its bound is FLASH); here offsets and addresses are one.
TEST_F(ImageLoadTest, AFlashAtZeroTakesTheFileWithoutSayingSo) {
  options.Flash = 0;
  ASSERT_TRUE(Load("zero.hex", HexRecord(0, 0x10, Bytes(4, 0x10)) + kHexEnd)) << message;
  EXPECT_EQ(result.Ranges, (TImageRanges{{0x10, 0x14}}));
  EXPECT_FALSE(result.FlashAddresses);
  EXPECT_EQ(FlashImage[0x10], 0x10);
  EXPECT_FALSE(
      Load("far.hex", HexRecord(0, 0x10, {1}) + Upper(0x0002) + HexRecord(0, 0, {1}) + kHexEnd));
  EXPECT_EQ(message,
            "Zeile 3: Adresse 00020000 liegt ausserhalb des Flash ($00000000 bis $0001FFFF)");
}

TEST_F(ImageLoadTest, AFlashBeyondTheImageBufferIsRefusedAtItsEnd) {
  options.FLeng = 0x400000;  // 4 MiB, twice the image
  EXPECT_FALSE(Load("big.hex", Upper(0x0820) + HexRecord(0, 0, {1, 2, 3, 4}) + kHexEnd));
  EXPECT_EQ(message, "Zeile 2: Adresse 08200000 liegt hinter den 2 MiB, die das Image fasst");
}

// Files of offsets load exactly as the window loads them.
TEST_F(ImageLoadTest, OffsetFilesLoadAsTheWindowLoadsThem) {
  IniRec.Flash = kFlash;
  IniRec.FLeng = kFLeng;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.hex", HexRecord(0, 0, Bytes(32, 0)) + Upper(0x0001) + HexRecord(0, 0x10, {9}) + kHexEnd},
      {"b.hex", HexRecord(2, 0, {0x10, 0x00}) + HexRecord(0, 4, {1, 2, 3}) + kHexEnd},
      {"c.hex", HexRecord(0, 0, {1, 2}) + "\n" + kHexEnd},
      {"d.hex", HexRecord(0, 0, {1, 2})},
      {"e.s19", "S0030000FC\nS1060010010203E3\n" + S3(0x100, {7, 8})},
      {"f.s19", S3(0x1FFFF0, Bytes(32, 0))},
  };
  for (const auto& [name, content] : files) {
    const std::string path = Write(name, content);
    std::string windowMessage;
    FlashImage.fill(kMarker);
    const bool windowLoads = LoadImageFile(path, windowMessage);
    const std::vector<uint8_t> windowImage(FlashImage.begin(), FlashImage.end());
    FlashImage.fill(kMarker);
    const bool loads = LoadToolchainImage(path, options, result, message);
    EXPECT_EQ(loads, windowLoads) << name;
    EXPECT_EQ(message, windowMessage) << name;
    if (windowLoads) {
      EXPECT_FALSE(result.FlashAddresses) << name;
      EXPECT_TRUE(std::equal(windowImage.begin(), windowImage.end(), FlashImage.begin())) << name;
    }
  }
}

// --- the ranges the file gave ------------------------------------------------------------------

TEST_F(ImageLoadTest, RangesHoldExplicitErasedBytesAndJoinTouchingRecords) {
  ASSERT_TRUE(Load("ff.hex", Upper(0x0800) + HexRecord(0, 0x0000, std::vector<uint8_t>(16, 0x44)) +
                                 HexRecord(0, 0x0010, std::vector<uint8_t>(16, 0xFF)) +
                                 HexRecord(0, 0x0040, {0xFF, 0xFF}) + HexRecord(0, 0x0008, {0x01}) +
                                 kHexEnd))
      << message;
  EXPECT_EQ(result.Ranges, (TImageRanges{{0, 0x20}, {0x40, 0x42}}));
  EXPECT_EQ(FlashImage[0x08], 0x01) << "the later record wins, as in the window";
}

TEST(JoinRangesTest, SortsJoinsAndDropsEmptyRanges) {
  EXPECT_EQ(JoinRanges({{0x40, 0x50}, {0, 0x10}, {0x10, 0x18}, {0x45, 0x60}, {0x70, 0x70}}),
            (TImageRanges{{0, 0x18}, {0x40, 0x60}}));
  EXPECT_TRUE(JoinRanges({}).empty());
}

// --- extensions ----------------------------------------------------------------------------------

TEST_F(ImageLoadTest, SRecordsUnderEveryExtensionToolchainsUse) {
  const std::string records = S3(kFlash + 0x20, {1, 2, 3, 4});
  for (const char* name : {"a.srec", "b.SREC", "c.s28", "d.S37", "e.mot", "f.Mot", "g.s19"}) {
    FlashImage.fill(kMarker);
    EXPECT_TRUE(Load(name, records)) << name << ": " << message;
    EXPECT_EQ(result.Ranges, (TImageRanges{{0x20, 0x24}})) << name;
  }
  for (const char* name : {"a.ihx", "b.s", "c.sre", "noextension", "d.elf.txt"}) {
    FlashImage.fill(kMarker);
    EXPECT_FALSE(Load(name, records)) << name;
    EXPECT_EQ(message, "...falsche Datei-Endung") << name;
    EXPECT_TRUE(ImageIs(kMarker)) << name;
  }
}

// --- binaries at an offset ---------------------------------------------------------------------

struct BinaryCase {
  const char* name;
  uint32_t offset;
  uint32_t length;
  bool loads;
  std::string message;
};

void PrintTo(const BinaryCase& c, std::ostream* os) {
  *os << c.name;
}

class BinaryAtTest : public ImageLoadTest, public ::testing::WithParamInterface<BinaryCase> {};

TEST_P(BinaryAtTest, PlacesTheFileAtTheOffset) {
  const BinaryCase& c = GetParam();
  options.BinaryOffset = c.offset;
  std::string content(c.length, '\x44');
  if (c.length > 0) content.back() = '\xFF';  // an explicit erased byte still counts
  const std::string path = Write("fw.bin", content);
  EXPECT_EQ(LoadToolchainImage(path, options, result, message), c.loads) << message;
  if (!c.loads) {
    EXPECT_EQ(message, c.message);
    return;
  }
  EXPECT_EQ(message, path + " gelesen. " + std::to_string(c.length) + " Bytes");
  EXPECT_TRUE(ImageIs(0xFF, 0, c.offset));
  EXPECT_TRUE(ImageIs(0x44, c.offset, c.offset + c.length - (c.length > 0)));
  EXPECT_TRUE(ImageIs(0xFF, c.offset + c.length - (c.length > 0)));
  if (c.length == 0)
    EXPECT_TRUE(result.Ranges.empty());
  else
    EXPECT_EQ(result.Ranges, (TImageRanges{{c.offset, c.offset + c.length}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryAtTest,
    ::testing::Values(
        BinaryCase{"AtZero", 0, 0x100, true, ""},
        BinaryCase{"BehindABootLoader", 0x4000, 0x1000, true, ""},
        BinaryCase{"UpToTheFlashEnd", 0x1F000, 0x1000, true, ""},
        BinaryCase{"Empty", 0x4000, 0, true, ""},
        BinaryCase{"OneByteBeyondTheFlash", 0x1F000, 0x1001, false,
                   "Datei ist zu groß für diesen Chip: ab Offset 0001F000 reicht sie bis 00020000"},
        BinaryCase{"TooLargeAtZeroAsBefore", 0, kFLeng + 1, false,
                   "Datei ist zu groß für diesen Chip"}),
    [](const ::testing::TestParamInfo<BinaryCase>& info) { return std::string(info.param.name); });

// --- what the loader read ------------------------------------------------------------------------

// The CRC-32 of every byte of the file, taken in the pass that loaded it: also of what a HEX file
// holds behind its end record, which the reader does not look at.
TEST_F(ImageLoadTest, TheFileCrcCoversEveryByteOfTheFile) {
  std::string large = Upper(0x0800);
  for (unsigned block = 0; block < 0x1000; ++block)
    large += HexRecord(0, (block * 16) & 0xFFFF, Bytes(16, static_cast<uint8_t>(block)));
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"fw.hex", Upper(0x0800) + HexRecord(0, 0, Bytes(16, 0x10)) + kHexEnd},
      {"tail.hex", Upper(0x0800) + HexRecord(0, 0, Bytes(16, 0x10)) + kHexEnd + "Rest\r\n"},
      {"blocks.hex", large + kHexEnd},  // beyond the reader's block of 64 KiB
      {"fw.srec", S3(kFlash, Bytes(8, 0x10)) + "S70500000000FA\n"},
      {"fw.bin", std::string("\x01\x02\xFF\x00\x7F", 5)},
      {"empty.bin", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load(c.name, c.content)) << message;
    EXPECT_EQ(result.FileCrc32,
              Crc32(reinterpret_cast<const uint8_t*>(c.content.data()), c.content.size()));
  }
}

#ifndef _WIN32
// A FIFO or a device under an image's name is only looked at: opening it could wait for ever.
TEST_F(ImageLoadTest, AFifoOrADeviceIsNoImage) {
  for (const char* name : {"fifo.hex", "fifo.s19", "fifo.elf", "fifo.bin"}) {
    SCOPED_TRACE(name);
    const std::string path = PathFor(name);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(LoadToolchainImage(path, options, result, message));
    EXPECT_EQ(message, path + " ist keine gewöhnliche Datei");
    EXPECT_TRUE(ImageIs(kMarker));
  }
  const std::string device = PathFor("zero.bin");
  if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0)
    GTEST_SKIP() << "cannot make a device node here (not the superuser?)";
  EXPECT_FALSE(LoadToolchainImage(device, options, result, message));
  EXPECT_EQ(message, device + " ist keine gewöhnliche Datei");
}
#endif

}  // namespace
}  // namespace morvane
