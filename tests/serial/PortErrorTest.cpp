#include "serial/PortError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvane {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

PortError Error(PortErrorKind kind, const std::string& device, const std::string& text,
                const std::string& group = {}) {
  PortError e;
  e.kind = kind;
  e.device = device;
  e.systemText = text;
  e.ownerGroup = group;
  return e;
}

// A user who may not open the device learns which group to join and how.
TEST(PortErrorText, AccessDeniedNamesDeviceReasonAndTheGroupToJoin) {
  const std::string text = DescribePortError(
      Error(PortErrorKind::AccessDenied, "/dev/ttyUSB0", "Permission denied", "dialout"));
  EXPECT_THAT(text, AllOf(HasSubstr("kein Zugriff auf /dev/ttyUSB0 (Permission denied)"),
                          HasSubstr("Gruppe dialout"), HasSubstr("sudo usermod -aG dialout $USER"),
                          HasSubstr("neu anmelden")));
}

TEST(PortErrorText, EachKindSaysWhatHappened) {
  const struct {
    PortErrorKind kind;
    const char* expected;
  } cases[] = {
      {PortErrorKind::AccessDenied, "kein Zugriff auf DEV (Grund): Rechte des Geräts prüfen"},
      {PortErrorKind::NotFound, "Port DEV nicht gefunden (Grund)"},
      {PortErrorKind::Busy, "DEV ist belegt (Grund): ein anderes Programm hat den Port offen"},
      {PortErrorKind::NotASerialPort, "DEV ist kein serieller Port (Grund), nichts gesendet"},
      {PortErrorKind::SettingsRefused, "DEV nimmt die Leitungseinstellungen"},
      {PortErrorKind::Other, "DEV lässt sich nicht öffnen (Grund)"},
  };
  for (const auto& c : cases) {
    const std::string text = DescribePortError(Error(c.kind, "DEV", "Grund"));
    EXPECT_THAT(text, HasSubstr(c.expected));
    // Only a device of a group that the user may join gives the hint to join one.
    EXPECT_THAT(text, Not(HasSubstr("usermod")));
  }
}

}  // namespace
}  // namespace morvane
