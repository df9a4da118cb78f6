#include "cli/TerminalText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace morvane::cli {
namespace {

struct PrintableCase {
  const char* name;
  std::string text;
  std::string shown;
};

void PrintTo(const PrintableCase& c, std::ostream* os) {
  *os << c.name;
}

class PrintableTest : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTest, WritesOutWhatWouldActOnTheTerminal) {
  const std::string shown = Printable(GetParam().text);
  EXPECT_EQ(shown, GetParam().shown);
  // Nothing that a terminal takes as a control is left.
  for (const char c : shown) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b >= 0x20 && b != 0x7F) << static_cast<int>(b);
  }
  EXPECT_EQ(shown.find("\xC2\x9B"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintableTest,
    ::testing::Values(
        PrintableCase{"PlainPath", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        PrintableCase{"Umlauts", "/dev/serial/by-id/Gerät-ß", "/dev/serial/by-id/Gerät-ß"},
        PrintableCase{"WindowsName", "\\\\.\\COM42", "\\\\.\\COM42"},
        PrintableCase{"LineEnds", "a\nb\rc\td", "a\\nb\\rc\\td"},
        PrintableCase{"EscapeSequence", "x\x1b[2J\x1b]0;t\x07y", "x\\x1B[2J\\x1B]0;t\\x07y"},
        PrintableCase{"DeleteAndNul",
                      std::string("a\x7F"
                                  "b\0c",
                                  5),
                      "a\\x7Fb\\x00c"},
        // U+009B is the one-character CSI of terminals that take C1 controls.
        PrintableCase{"C1Control",
                      "a\xC2\x9B"
                      "2Jb\xC2\x85",
                      "a\\u009B2Jb\\u0085"},
        PrintableCase{"NoUtf8",
                      "a\xFF\xC3"
                      "b\x80",
                      "a\\xFF\\xC3b\\x80"},
        PrintableCase{"Overlong", "\xC0\xAF", "\\xC0\\xAF"},
        PrintableCase{"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        PrintableCase{"CutAtTheEnd", "ab\xE2\x80", "ab\\xE2\\x80"}),
    [](const ::testing::TestParamInfo<PrintableCase>& info) {
      return std::string(info.param.name);
    });

TEST(TerminalText, ColumnsCountCharactersNotBytes) {
  EXPECT_EQ(Columns(""), 0u);
  EXPECT_EQ(Columns("Gerät"), 5u);
  EXPECT_EQ(Columns("a…b"), 3u);
  EXPECT_EQ(Clipped("Gerätschaft", 5), "Gerät");
  EXPECT_EQ(Clipped("ab", 5), "ab");
  EXPECT_EQ(Padded("Gerät", 8), "Gerät   ");
  EXPECT_EQ(Padded("Gerätschaft", 3), "Gerätschaft");
}

TEST(TerminalText, ElidedMiddleKeepsBothEndsWithinTheWidth) {
  const std::string name = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2.1:1.0-port0";
  for (size_t width = 1; width < Columns(name); ++width) {
    for (size_t head = 0; head < width; ++head) {
      const std::string shown = ElidedMiddle(name, width, head);
      SCOPED_TRACE(shown);
      ASSERT_EQ(Columns(shown), width);
      EXPECT_EQ(shown.substr(0, head), name.substr(0, head));
      const size_t tail = width - 1 - head;
      EXPECT_EQ(shown.substr(shown.size() - tail), name.substr(name.size() - tail));
      EXPECT_NE(shown.find("…"), std::string::npos);
    }
  }
  EXPECT_EQ(ElidedMiddle("/dev/ttyUSB0", 12, 3), "/dev/ttyUSB0");
  EXPECT_EQ(ElidedMiddle("/dev/ttyUSB0", 0, 3), "");
  EXPECT_EQ(ElidedMiddle("Gerät-Übersicht", 7, 2), "Ge…icht");
}

TEST(TerminalText, ShortNamesThatDifferStayApart) {
  // Adapters on neighbouring ports differ in the middle of their paths only.
  const std::vector<std::string> names = {
      "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2.1:1.0-port0",
      "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2.2:1.0-port0",
      "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2.3:1.0-port0",
      "sim 1",
  };
  for (const size_t width : {12u, 19u, 26u, 40u}) {
    const std::vector<std::string> shown = ShortNames(names, width);
    SCOPED_TRACE(width);
    ASSERT_EQ(shown.size(), names.size());
    for (const std::string& s : shown) EXPECT_LE(Columns(s), width) << s;
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), names.size());
    EXPECT_EQ(shown[3], "sim 1");
  }
  // With room for all of them, nothing changes.
  EXPECT_EQ(ShortNames(names, 80), names);
}

TEST(TerminalText, WrappedLinesFitAndKeepEveryWord) {
  const std::string text =
      "Port /dev/serial/by-path/pci-0000:00:14.0-usb-0:2.1:1.0-port0 nicht gefunden (No such file "
      "or directory): ist der Adapter angesteckt und der Name richtig?";
  for (size_t width = 1; width <= 120; ++width) {
    const std::vector<std::string> lines = Wrapped(text, width);
    SCOPED_TRACE(width);
    std::string joined;
    for (const std::string& line : lines) {
      EXPECT_LE(Columns(line), width) << line;
      EXPECT_FALSE(line.empty());
      joined += line;
    }
    std::string withoutBlanks;
    for (const char c : text)
      if (c != ' ') withoutBlanks += c;
    std::string joinedWithoutBlanks;
    for (const char c : joined)
      if (c != ' ') joinedWithoutBlanks += c;
    EXPECT_EQ(joinedWithoutBlanks, withoutBlanks);
  }
  EXPECT_THAT(Wrapped("eins zwei drei", 9), ::testing::ElementsAre("eins zwei", "drei"));
  EXPECT_THAT(Wrapped("", 9), ::testing::ElementsAre(""));
  EXPECT_THAT(Wrapped("eins zwei", 0), ::testing::ElementsAre("eins zwei"));
}

}  // namespace
}  // namespace morvane::cli
