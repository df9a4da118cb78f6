#include "cli/SlotNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvane::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct SplitCase {
  const char* name;
  std::string text;
  std::string slot;
  std::string device;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.name;
}

class SplitNamedDeviceTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitNamedDeviceTest, SplitsAtAnEqualsSignBeforeAnySeparator) {
  std::string name = "alt", device = "alt";
  EXPECT_EQ(SplitNamedDevice(GetParam().text, name, device), "");
  EXPECT_EQ(name, GetParam().slot);
  EXPECT_EQ(device, GetParam().device);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitNamedDeviceTest,
    ::testing::Values(SplitCase{"Path", "/dev/ttyUSB0", "", "/dev/ttyUSB0"},
                      SplitCase{"NamedPath", "linie1=/dev/serial/by-path/pci-0:2.1-port0", "linie1",
                                "/dev/serial/by-path/pci-0:2.1-port0"},
                      SplitCase{"NamedSim", "oben=sim", "oben", "sim"},
                      SplitCase{"NamedComPort", "links=COM7", "links", "COM7"},
                      SplitCase{"NamedWindowsDevice", "rechts=\\\\.\\COM42", "rechts",
                                "\\\\.\\COM42"},
                      // An equals sign after a separator belongs to the path.
                      SplitCase{"EqualsInAFileName", "./a=b", "", "./a=b"},
                      SplitCase{"EqualsInAFolder", "/dev/by-id/x=y", "", "/dev/by-id/x=y"},
                      SplitCase{"EqualsAfterABackslash", "\\\\.\\a=b", "", "\\\\.\\a=b"},
                      SplitCase{"SecondEqualsInThePath", "n=/dev/a=b", "n", "/dev/a=b"}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(SplitNamedDevice, RefusesAnEmptyNameOrDevice) {
  std::string name, device;
  EXPECT_THAT(SplitNamedDevice("=sim", name, device), HasSubstr("fehlt der Name"));
  EXPECT_THAT(SplitNamedDevice("oben=", name, device), HasSubstr("fehlt das Gerät"));
}

TEST(SlotLabels, NamesNumbersAndPorts) {
  std::vector<std::string> labels;
  EXPECT_EQ(SlotLabels({"sim", "/dev/ttyUSB0", "sim"}, {"", "", ""}, false, labels), "");
  EXPECT_THAT(labels, ElementsAre("sim 1", "/dev/ttyUSB0", "sim 2"));
  // A named slot keeps its name; the unnamed ones of the same device are counted without it.
  EXPECT_EQ(SlotLabels({"sim", "sim", "sim"}, {"", "oben", ""}, false, labels), "");
  EXPECT_THAT(labels, ElementsAre("sim 1", "oben", "sim 2"));
  EXPECT_EQ(SlotLabels({"sim", "sim"}, {"a", "b"}, false, labels), "");
  EXPECT_THAT(labels, ElementsAre("a", "b"));
  EXPECT_EQ(SlotLabels({"3", "4"}, {}, true, labels), "");
  EXPECT_THAT(labels, ElementsAre("COM3", "COM4"));
}

TEST(SlotLabels, RefusesOneNameForTwoSlots) {
  std::vector<std::string> labels;
  EXPECT_THAT(SlotLabels({"sim", "/dev/ttyUSB0"}, {"a", "a"}, false, labels),
              HasSubstr("Name a für mehrere Geräte vergeben"));
  // A name that an unnamed slot already has.
  EXPECT_THAT(SlotLabels({"sim", "sim", "/dev/x"}, {"", "", "sim 1"}, false, labels),
              HasSubstr("Name sim 1 für mehrere Geräte vergeben"));
}

}  // namespace
}  // namespace morvane::cli
