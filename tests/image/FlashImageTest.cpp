#include <string>
#include <vector>

#include "ImageFileFixture.h"
#include "image/FlashImage.h"
#include "platform/InOutError.h"
#include "settings/Settings.h"

namespace morvane {
namespace {

using FlashImageTest = ImageFileTest;

TEST_F(FlashImageTest, ReadBackBufferStartsZeroAtBaseZero) {
  EXPECT_EQ(ReadBase, 0u);
  EXPECT_TRUE(
      std::all_of(ReadBackImage.begin(), ReadBackImage.end(), [](uint8_t b) { return b == 0; }));
}

// The same content tells the three readers apart by their messages: the HEX reader stops at
// the end record of line 1, the S-record reader counts both lines, the binary reader the bytes.
TEST_F(FlashImageTest, ExtensionChoosesTheReader) {
  const std::string content = ":00000001FF\nS9";
  const std::string hex = "..erledigt, nach 1 Zeilen";
  const std::string srec = "..erledigt, nach 2 Zeilen";
  const std::string bin = " gelesen. 14 Bytes";
  struct Case {
    std::string name;
    std::string expected;  // a binary load's message begins with the path
  };
  const std::vector<Case> cases = {
      {"app.hex", hex},  {"APP.HEX", hex}, {"app.Hex", hex}, {"app.s19", srec},
      {"APP.S19", srec}, {"app.bin", bin}, {"App.BiN", bin}, {"v1.2.app.hex", hex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, content);
    std::string message;
    EXPECT_TRUE(LoadImageFile(path, message));
    EXPECT_EQ(message, c.expected == bin ? path + bin : c.expected);
  }
}

TEST_F(FlashImageTest, OtherExtensionsAreRefusedWithoutTouchingTheImage) {
  for (const std::string name :
       {"app.srec", "app.ihx", "app.s28", "app", "app.hex.txt", "v1.hex/app", "app.", ".hex.bak"}) {
    SCOPED_TRACE(name);
    const std::string path = PathFor(name);
    std::string message = "alt";
    EXPECT_FALSE(LoadImageFile(path, message));
    EXPECT_EQ(message, "...falsche Datei-Endung");
  }
  EXPECT_TRUE(ImageIs(kMarker));
}

TEST_F(FlashImageTest, BinaryFillsFromIndexZeroWhateverFlashSays) {
  IniRec.Flash = 0x08000000;
  const std::string path = Write("app.bin", std::string("\x01\x02\xFF\x04", 4));
  std::string message;
  ASSERT_TRUE(LoadBinary(path, message));
  EXPECT_EQ(message, path + " gelesen. 4 Bytes");
  EXPECT_EQ(ImageBytes(0, 4), (std::vector<uint8_t>{1, 2, 0xFF, 4}));
  EXPECT_TRUE(ImageIs(0xFF, 4));
}

TEST_F(FlashImageTest, BinaryLengthLimits) {
  struct Case {
    const char* what;
    uint32_t fleng;
    uint32_t length;
    bool loads;
    std::string message;  // for a load, the text after the path
  };
  const std::vector<Case> cases = {
      {"exactly FLENG", 0x40000, 0x40000, true, " gelesen. 262144 Bytes"},
      {"one byte over FLENG", 0x40000, 0x40001, false, "Datei ist zu groß für diesen Chip"},
      {"whole image", 0xFFFFFFFF, ImageSize, true, " gelesen. 2097152 Bytes"},
      {"one byte over the image", 0xFFFFFFFF, ImageSize + 1, false, "Datei ist zu groß"},
      {"over the image and FLENG", 0x10, ImageSize + 1, false, "Datei ist zu groß"},
      {"FLENG compared unsigned", 0x80000000, 10, true, " gelesen. 10 Bytes"},
      {"empty file", 0x40000, 0, true, " gelesen. 0 Bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlashImage.fill(kMarker);
    IniRec.FLeng = c.fleng;
    std::string data(c.length, '\0');
    for (uint32_t i = 0; i < c.length; ++i) data[i] = static_cast<char>(i % 251);
    const std::string path = Write("app.bin", data);
    std::string message;
    EXPECT_EQ(LoadImageFile(path, message), c.loads);
    EXPECT_EQ(message, c.loads ? path + c.message : c.message);
    if (c.loads) {
      EXPECT_EQ(ImageBytes(0, c.length), std::vector<uint8_t>(data.begin(), data.end()));
      EXPECT_TRUE(ImageIs(0xFF, c.length));
    } else {
      EXPECT_TRUE(ImageIs(0xFF));
    }
  }
}

TEST_F(FlashImageTest, MissingBinaryLeavesTheImage) {
  for (const std::string name : {"missing.BIN", "missing.hex"}) {
    SCOPED_TRACE(name);
    std::string message;
    EXPECT_FALSE(LoadImageFile(PathFor(name), message));
    EXPECT_EQ(message, "keine Datei");
  }
  std::filesystem::create_directory(dir_ / "folder.bin");
  std::string message;
  EXPECT_FALSE(LoadImageFile(PathFor("folder.bin"), message));
  EXPECT_EQ(message, "keine Datei");
  EXPECT_TRUE(ImageIs(kMarker));
}

}  // namespace
}  // namespace morvane
