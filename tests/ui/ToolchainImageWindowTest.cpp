// The window keeps the readers that take offsets only: a GCC build's files are refused there as
// before, and the chip is left as it was.
#include "MainFormFixture.h"
#include "tests/support/Firmware.h"

namespace morvane::testing {
namespace {

class ToolchainImageWindowTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    Write("default.cfp", Config(115200, 1, 1, 4, "", ""));
    std::fill(chip_->Flash().begin(), chip_->Flash().end(), uint8_t{0x33});
  }
  void AutoWith(const std::string& file) {
    TypeOver(Find<QLineEdit>("HexDateiEdit"), QString::fromStdString(file));
    Click("AutoButton");
  }
  bool ChipUntouched() const {
    return chip_->Erases().empty() && std::all_of(chip_->Flash().begin(), chip_->Flash().end(),
                                                  [](uint8_t b) { return b == 0x33; });
  }
};

TEST_F(ToolchainImageWindowTest, AHexFileAtFlashAddressesIsRefusedAtItsFirstByte) {
  MORVANE_REQUIRE_FIRMWARE();
  Start();
  AutoWith(FirmwareFile("image.hex"));
  EXPECT_EQ(Status(), "ausserhalb: 08000000");
  EXPECT_TRUE(ChipUntouched());
}

TEST_F(ToolchainImageWindowTest, ElfAndSrecAreNoFilesOfTheWindow) {
  MORVANE_REQUIRE_FIRMWARE();
  Start();
  for (const char* name : {"image.elf", "image.srec"}) {
    AutoWith(FirmwareFile(name));
    EXPECT_EQ(Status(), "...falsche Datei-Endung") << name;
  }
  EXPECT_TRUE(ChipUntouched());
}

}  // namespace
}  // namespace morvane::testing
