// Several devices at once, the records of --report and the progress lines a parent reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../bootloader/ChipsimProcess.h"
#include "../support/ScopedEnv.h"
#include "CliFixture.h"
#include "TerminalScreen.h"

namespace morvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

using Json = nlohmann::json;

// A record line as nlohmann reads it; a line that does not parse fails the test.
Json ParsedRecord(const std::string& line) {
  Json j = Json::parse(line, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << "kein JSON: " << line;
  EXPECT_TRUE(j.is_object()) << line;
  return j.is_object() ? j : Json::object();
}

class ParallelCliTest : public CliTest {
 protected:
  std::vector<Json> Records(const std::string& file, size_t skip = 0) {
    std::ifstream in(dir / file, std::ios::binary);
    std::vector<Json> records;
    size_t n = 0;
    for (std::string line; std::getline(in, line); ++n)
      if (n >= skip) records.push_back(ParsedRecord(line));
    return records;
  }
  static std::string Text(const Json& o, const std::string& key) {
    return o.contains(key) && o[key].is_string() ? o[key].get<std::string>()
                                                 : "<" + key + " fehlt>";
  }
  static double Number(const Json& o, const std::string& key) {
    return o.contains(key) && o[key].is_number() ? o[key].get<double>() : -1;
  }
  static bool IsNull(const Json& o, const std::string& key) {
    return o.contains(key) && o[key].is_null();
  }
};

const char* const kTimestamp =
    "20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z";

// Four boards on a line, one of them protected (mode 0 does not unprotect, so its erase is
// refused): the other three are programmed and verified all the same, the table gives the failed
// one's text once and the summary names it, and the report holds one parsed record per board.
TEST_F(ParallelCliTest, FourDevicesOneFailingTheOthersProgrammedAndVerified) {
  std::array<ChipsimProcess, 4> chips;
  std::vector<std::string> devices;
  for (size_t i = 0; i < chips.size(); ++i) {
    std::vector<std::string> options{"--baud", "115200"};
    if (i == 2) options.push_back("--write-protected");
    ASSERT_TRUE(chips[i].Start(MORVANE_CHIPSIM_PATH, options)) << chips[i].Error();
    devices.push_back(chips[i].DevicePath());
  }
  Write("fw.hex", HexImage(0x900));
  Write("linie.jsonl", "{\"vorher\":true}\n");  // the records of earlier runs stay

  std::vector<std::string> args;
  for (const std::string& d : devices) args.insert(args.end(), {"--device", d});
  args.insert(args.end(),
              {"--baud", "115200", "--mode", "0", "--report", "linie.jsonl", "auto", "fw.hex"});
  const auto r = Run(args);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;

  // The write protection refuses the whole flash, then every page in one command, then page 0.
  const std::string refused =
      "NAK nach Löschen (ExtErase) Page 0; nach abgelehntem Löschen des ganzen Flash und mehrerer "
      "Pages in einem Kommando";
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_TRUE(Matches(lines[0], "Gerät +Ergebnis +Dauer  Text")) << lines[0];
  for (size_t i = 0; i < devices.size(); ++i) {
    const std::string row = lines[i + 1];
    EXPECT_EQ(row.rfind(devices[i] + " ", 0), 0u) << row;
    const std::string expected =
        i == 2 ? ".* FEHLER +[0-9]+ ms  NAK nach Löschen \\(ExtErase\\) Page 0; nach abgelehntem "
                 "Löschen des ganzen Flash und mehrerer Pages in einem Kommando"
               : ".* ok +[0-9]+ ms  programmiert in [0-9]+ ms, \\.\\.ende, verifiziert bis "
                 "\\$000008FF in [0-9]+ ms";
    EXPECT_TRUE(Matches(row, expected)) << row;
  }
  EXPECT_EQ(lines[5], "4 Geräte: 3 erfolgreich, 1 fehlgeschlagen (" + devices[2] + ")");
  EXPECT_THAT(r.err, Not(HasSubstr(refused))) << "the text is in the table";

  // Each board on its own: the three hold the image, the protected one does not.
  for (size_t i = 0; i < devices.size(); ++i) {
    const auto v = Run({"--device", devices[i], "--baud", "115200", "-q", "verify", "fw.hex"});
    if (i == 2) {
      EXPECT_EQ(v.exitCode, 1) << v.out;
    } else {
      EXPECT_EQ(v.exitCode, 0) << v.out << v.err;
      EXPECT_EQ(v.out, "..ende, verifiziert bis $000008FF\n");
    }
  }

  std::ifstream in(dir / "linie.jsonl");
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "{\"vorher\":true}");
  const auto records = Records("linie.jsonl", 1);
  ASSERT_EQ(records.size(), 4u);
  std::string crc;
  for (size_t i = 0; i < records.size(); ++i) {
    const Json& o = records[i];
    SCOPED_TRACE(devices[i]);
    EXPECT_EQ(Text(o, "device"), devices[i]);
    EXPECT_EQ(Text(o, "slot"), devices[i]);
    EXPECT_EQ(Text(o, "command"), "auto");
    EXPECT_TRUE(Matches(Text(o, "time"), kTimestamp)) << Text(o, "time");
    // The chip that each board's detection found before the run.
    EXPECT_EQ(Text(o, "chipName"), "STM32F10x High-density (xE)");
    EXPECT_EQ(Text(o, "chipId"), "0414");
    EXPECT_EQ(Text(o, "file"), "fw.hex");
    EXPECT_TRUE(Matches(Text(o, "crc32"), "[0-9A-F]{8}"));
    if (i == 0) crc = Text(o, "crc32");
    EXPECT_EQ(Text(o, "crc32"), crc);
    EXPECT_GT(Number(o, "ms"), 0);
    if (i == 2) {
      EXPECT_EQ(Text(o, "result"), "failed");
      EXPECT_EQ(Number(o, "exitCode"), 1);
      EXPECT_EQ(Text(o, "text"), refused);
      EXPECT_EQ(Number(o, "bytes"), 0);
    } else {
      EXPECT_EQ(Text(o, "result"), "ok");
      EXPECT_EQ(Number(o, "exitCode"), 0);
      EXPECT_TRUE(Matches(Text(o, "text"), "programmiert in [0-9]+ ms, .*"));
      EXPECT_EQ(Number(o, "bytes"), 0x900);
    }
  }
}

// One device: a record per command, appended; the CRC-32 of the image file ("123456789" has the
// standard check value) and the chip that identify read.
TEST_F(ParallelCliTest, ReportOfOneDeviceAppendsARecordPerCommand) {
  Write("fw.bin", "123456789");
  Write("targets.cfi", "Demo F1;414;08000000;0;0801FFFF;0;128;P\n");
  const auto p = RunSim({"--report", "r.jsonl", "program", "fw.bin"});
  ASSERT_EQ(p.exitCode, 0) << p.err;
  const auto i = RunSim({"--report", "r.jsonl", "identify"});
  ASSERT_EQ(i.exitCode, 0) << i.err;

  const auto records = Records("r.jsonl");
  ASSERT_EQ(records.size(), 2u);
  const Json& program = records[0];
  EXPECT_EQ(Text(program, "device"), "sim");
  EXPECT_EQ(Text(program, "command"), "program");
  EXPECT_EQ(Text(program, "result"), "ok");
  // Written in a whole granule; the bytes are the file's.
  EXPECT_EQ(Text(program, "text"), "..ende, programmiert bis 0000001F");
  EXPECT_EQ(Number(program, "bytes"), 9);
  EXPECT_EQ(Text(program, "file"), "fw.bin");
  EXPECT_EQ(Text(program, "crc32"), "CBF43926");
  EXPECT_EQ(Text(program, "chipId"), "0414") << "detected before programming";

  const Json& identify = records[1];
  EXPECT_EQ(Text(identify, "command"), "identify");
  EXPECT_EQ(Text(identify, "chipId"), "0414");
  EXPECT_EQ(Text(identify, "chipName"), "Demo F1");
  EXPECT_TRUE(IsNull(identify, "file"));
  EXPECT_TRUE(IsNull(identify, "crc32"));
  EXPECT_EQ(Number(identify, "bytes"), 0);
}

// Blocks of 0xFF in the middle of an image are left out and counted as done; the record tells
// how many of the 256-byte blocks went out and how many were left out.
TEST_F(ParallelCliTest, ReportCountsBlocksWrittenAndSkipped) {
  std::string image(0x100, 'a');
  image += std::string(0x200, '\xFF');
  image += std::string(0x100, 'b');
  Write("fw.bin", image);
  Write("targets.cfi", "Demo F1;414;08000000;0;0801FFFF;0;128;P\n");
  const auto a = RunSim({"--report", "r.jsonl", "auto", "fw.bin"});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  const auto i = RunSim({"--report", "r.jsonl", "identify"});
  ASSERT_EQ(i.exitCode, 0) << i.err;

  const auto records = Records("r.jsonl");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Number(records[0], "blocksWritten"), 2);
  EXPECT_EQ(Number(records[0], "blocksSkipped"), 2);
  EXPECT_EQ(Number(records[0], "bytes"), 0x400);
  EXPECT_TRUE(
      Matches(Text(records[0], "text"),
              "programmiert in [0-9]+ ms, ..ende, verifiziert bis \\$000003FF in [0-9]+ ms"));
  EXPECT_TRUE(IsNull(records[1], "blocksWritten"));
  EXPECT_TRUE(IsNull(records[1], "blocksSkipped"));
}

TEST_F(ParallelCliTest, ReportThatCannotBeOpenedEndsTheRunFirst) {
  const auto r = RunSim({"--report", (dir / "fehlt" / "r.jsonl").string(), "-q", "erase"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.err, HasSubstr("Bericht nicht zu öffnen"));
  EXPECT_THAT(r.out, ::testing::IsEmpty());
}

// What a process run for the parent reports on its standard error: the progress of each phase
// from 0 to its total, and the record.
TEST_F(ParallelCliTest, EventLinesForTheParentProcess) {
  Write("fw.hex", HexImage(0x900));
  const auto r = RunSim({"--events", "program", "fw.hex"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "..ende, programmiert bis 000008FF\n");
  std::vector<unsigned> done;
  std::string record;
  for (const std::string& line : Lines(r.err)) {
    unsigned d = 0, total = 0, address = 0;
    char phase[16] = {};
    if (std::sscanf(line.c_str(), "@@progress %15s %u %u %x", phase, &d, &total, &address) == 4) {
      EXPECT_STREQ(phase, "program");
      EXPECT_EQ(total, 0x900u);
      EXPECT_EQ(address, 0x08000000u + d);
      done.push_back(d);
    } else if (line.rfind("@@report ", 0) == 0) {
      record = line.substr(9);
    } else {
      ADD_FAILURE() << "unexpected line: " << line;
    }
  }
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done.front(), 0u);
  EXPECT_EQ(done.back(), 0x900u);
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  const Json object = ParsedRecord(record);
  EXPECT_EQ(Text(object, "command"), "program");
  EXPECT_EQ(Number(object, "bytes"), 0x900);
}

// Each process's other output is kept under its device's name; the same simulated chip named
// twice is two boards, told apart by their number, in the table and in the records. Each board's
// text is printed once: in its row.
TEST_F(ParallelCliTest, OutputOfEachDeviceUnderItsName) {
  const auto r = Run({"--device", "sim", "--device", "/nonexistent/tty", "--device", "sim",
                      "--baud", "115200", "--report", "r.jsonl", "identify"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("sim 1: Bootlader Version 2.2\n"));
  EXPECT_THAT(r.out, HasSubstr("sim 2: Chip ID: 0414\n"));
  const std::string missing = "Port /nonexistent/tty nicht gefunden";
  EXPECT_TRUE(Matches(Lines(r.out).at(Lines(r.out).size() - 3),
                      "/nonexistent/tty +FEHLER +[0-9]+ ms  " + missing + " .*"))
      << r.out;
  EXPECT_EQ(Lines(r.out).back(), "3 Geräte: 2 erfolgreich, 1 fehlgeschlagen (/nonexistent/tty)");
  size_t times = 0;
  for (size_t at = 0; (at = (r.out + r.err).find(missing, at)) != std::string::npos; ++at) ++times;
  EXPECT_EQ(times, 1u) << r.out << r.err;

  const auto records = Records("r.jsonl");
  ASSERT_EQ(records.size(), 3u);
  const char* const slots[] = {"sim 1", "/nonexistent/tty", "sim 2"};
  const char* const devices[] = {"sim", "/nonexistent/tty", "sim"};
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(Text(records[i], "slot"), slots[i]);
    EXPECT_EQ(Text(records[i], "device"), devices[i]);
  }
}

}  // namespace
}  // namespace morvane::testing

namespace morvane::testing {
namespace {

// One device named twice, in two spellings: the run ends before any board starts, and the chip
// hears nothing (a second process would otherwise fail midway on a device in use). DEV stands
// for the chip's device, LINK for a link to it.
struct SameDeviceCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const SameDeviceCase& c, std::ostream* os) {
  *os << c.name;
}

class SameDeviceTest : public CliTest, public ::testing::WithParamInterface<SameDeviceCase> {};

TEST_P(SameDeviceTest, EndsTheRunBeforeAByteIsSent) {
  ChipsimProcess chip;
  ASSERT_TRUE(chip.Start(MORVANE_CHIPSIM_PATH, {"--trace"}, (dir / "trace").string()))
      << chip.Error();
  const std::string device = chip.DevicePath();
  const std::string link = (dir / "by-id-link").string();
  fs::create_symlink(device, link);
  const ScopedEnv com3("MORVANE_COM3", device);
  const ScopedEnv com4("MORVANE_COM4", link);
  std::vector<std::string> args;
  for (std::string a : GetParam().args) {
    if (a == "DEV") a = device;
    if (a == "LINK") a = link;
    if (a == "DEV//") a = "/dev/pts//" + device.substr(std::string("/dev/pts/").size());
    if (a == "DEV/./") a = "/dev/./pts/" + device.substr(std::string("/dev/pts/").size());
    args.push_back(a);
  }
  args.push_back("erase");
  const auto r = Run(args);
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("mehrfach angegeben"));
  EXPECT_EQ(Read("trace"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, SameDeviceTest,
    ::testing::Values(SameDeviceCase{"DoubledSeparator", {"--device", "DEV", "--device", "DEV//"}},
                      SameDeviceCase{"DotInThePath", {"--device", "DEV/./", "--device", "DEV"}},
                      SameDeviceCase{"LinkAndItsTarget", {"--device", "LINK", "--device", "DEV"}},
                      SameDeviceCase{"ComNameInAnyCase", {"--device", "COM3", "--device", "com3"}},
                      SameDeviceCase{"ComNameAndWin32Form",
                                     {"--device", "\\\\.\\COM3", "--device", "COM3"}},
                      SameDeviceCase{"ComNameAndPath", {"--device", "COM3", "--device", "DEV"}},
                      SameDeviceCase{"TwoPortsOneDevice", {"--port", "3", "--port", "4"}},
                      SameDeviceCase{"OnePortTwoSpellings", {"--port", "3", "--port", "03"}}),
    [](const ::testing::TestParamInfo<SameDeviceCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace morvane::testing

namespace morvane::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

size_t Characters(const std::string& line) {
  size_t n = 0;
  for (const char c : line) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A run on three boards in a terminal of that width, one of them behind a long by-path name:
// the progress is redrawn in place, so no line may wrap (the redraw would then leave copies of
// lines behind), and the table and summary fit as well.
class NarrowTerminalTest : public ParallelCliTest,
                           public ::testing::WithParamInterface<unsigned short> {};

TEST_P(NarrowTerminalTest, EveryLineFitsAndNoneRepeats) {
  const unsigned short columns = GetParam();
  ChipsimProcess chip;
  ASSERT_TRUE(chip.Start(MORVANE_CHIPSIM_PATH, {"--baud", "115200"})) << chip.Error();
  fs::create_directories(dir / "serial" / "by-path");
  const fs::path link = dir / "serial" / "by-path" / "pci-0000:00:14.0-usb-0:2.1:1.0-port0";
  fs::create_symlink(chip.DevicePath(), link);
  Write("fw.hex", HexImage(0x3000));
  const TerminalRun run = RunOnTerminal(cli,
                                        {"--device", link.string(), "--device", "sim", "--device",
                                         "sim", "--baud", "115200", "auto", "fw.hex"},
                                        dir.string(), columns, 24);
  ASSERT_EQ(run.exitCode, 0) << run.output;

  TerminalScreen screen(columns, 24);
  screen.Feed(run.output);
  EXPECT_EQ(screen.Wraps(), 0u) << run.output;
  const std::vector<std::string> lines = screen.Lines();
  // Lines that go on a text begin with blanks and may be alike ("    in 254 ms"); every other
  // line names its board, its heading or the summary once.
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    EXPECT_LT(Characters(line), columns) << line;
    if (!line.empty() && line[0] != ' ') {
      EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
    }
  }
  // Each board's progress line, redrawn into its end state, then the table and the summary.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_TRUE(Matches(lines[0], ".*….*port0 +ok")) << lines[0];
  EXPECT_TRUE(Matches(lines[1], "sim 1 +ok")) << lines[1];
  EXPECT_TRUE(Matches(lines[2], "sim 2 +ok")) << lines[2];
  EXPECT_TRUE(Matches(lines[3], "Gerät +Ergebnis +Dauer( +Text)?")) << lines[3];
  EXPECT_EQ(lines.back(), "3 Geräte: alle erfolgreich");
  EXPECT_THAT(lines, Contains(::testing::MatchesRegex(".*port0 +ok +[0-9]+ ms.*")));
}

// One device: its bar, with the byte counts, is redrawn in its line as well.
TEST_P(NarrowTerminalTest, TheBarOfOneDeviceFitsToo) {
  const unsigned short columns = GetParam();
  Write("fw.hex", HexImage(0x3000));
  const TerminalRun run = RunOnTerminal(
      cli, {"--device", "sim", "--baud", "115200", "auto", "fw.hex"}, dir.string(), columns, 24);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Each drawing of the bar goes from a carriage return to the next; the texts printed once at
  // the end may wrap as any text does.
  size_t bars = 0;
  std::istringstream drawings(run.output);
  for (std::string drawing; std::getline(drawings, drawing, '\r');) {
    drawing = drawing.substr(0, drawing.find('\n'));
    if (drawing.find(" %") == std::string::npos) continue;
    ++bars;
    // The bell after a phase takes no column.
    drawing.erase(std::remove(drawing.begin(), drawing.end(), '\a'), drawing.end());
    while (!drawing.empty() && drawing.back() == ' ') drawing.pop_back();
    EXPECT_LT(Characters(drawing), columns) << drawing;
  }
  EXPECT_GT(bars, 2u) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Widths, NarrowTerminalTest, ::testing::Values(40, 60, 80, 130),
                         [](const ::testing::TestParamInfo<unsigned short>& info) {
                           return std::to_string(info.param) + "Columns";
                         });

// A device name with a line end and an escape sequence in it: every line of the table stays one
// line, no control byte reaches the output, and the record keeps the name as it is.
TEST_F(ParallelCliTest, ControlBytesOfANameAreWrittenOut) {
  ChipsimProcess chip;
  ASSERT_TRUE(chip.Start(MORVANE_CHIPSIM_PATH, {"--baud", "115200"})) << chip.Error();
  const std::string name = (dir / "linie\n3\x1b[31mrot").string();
  fs::create_symlink(chip.DevicePath(), name);
  const auto r = Run(
      {"--device", name, "--device", "sim", "--baud", "115200", "--report", "r.jsonl", "identify"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const std::string& output : {r.out, r.err})
    for (const char c : output)
      EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  const std::string shown = (dir / "linie\\n3\\x1B[31mrot").string();
  const auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_TRUE(Matches(lines[lines.size() - 4], "Gerät +Ergebnis +Dauer  Text"));
  EXPECT_EQ(lines[lines.size() - 3].rfind(shown + "  ok ", 0), 0u) << lines[lines.size() - 3];
  EXPECT_EQ(lines[lines.size() - 2].rfind("sim ", 0), 0u) << lines[lines.size() - 2];
  EXPECT_THAT(r.out, HasSubstr(shown + ": Chip ID: 0414\n"));

  const auto records = Records("r.jsonl");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Text(records[0], "device"), name);
  EXPECT_EQ(Text(records[0], "slot"), name);
}

// NAME=PATH names a slot for the table and the record; the device stays the record's "device".
TEST_F(ParallelCliTest, NamedSlotsInTheTableAndTheRecords) {
  ChipsimProcess chip;
  ASSERT_TRUE(chip.Start(MORVANE_CHIPSIM_PATH, {"--baud", "115200"})) << chip.Error();
  const auto r = Run({"--device", "oben=" + chip.DevicePath(), "--device", "unten=sim", "--baud",
                      "115200", "--report", "r.jsonl", "identify"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_TRUE(Matches(lines[lines.size() - 3], "oben +ok +[0-9]+ ms  Len .*"));
  EXPECT_TRUE(Matches(lines[lines.size() - 2], "unten +ok +[0-9]+ ms  Len .*"));
  EXPECT_THAT(r.out, HasSubstr("oben: Chip ID: 0414\n"));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr(chip.DevicePath())));

  // One device with a name: its record too.
  const auto one =
      Run({"--device", "linie7=sim", "--baud", "115200", "--report", "r.jsonl", "identify"});
  ASSERT_EQ(one.exitCode, 0) << one.err;

  const auto records = Records("r.jsonl");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(Text(records[0], "slot"), "oben");
  EXPECT_EQ(Text(records[0], "device"), chip.DevicePath());
  EXPECT_EQ(Text(records[1], "slot"), "unten");
  EXPECT_EQ(Text(records[1], "device"), "sim");
  EXPECT_EQ(Text(records[2], "slot"), "linie7");
  EXPECT_EQ(Text(records[2], "device"), "sim");
  EXPECT_EQ(Text(records[2], "result"), "ok");
}

struct NamedUsageCase {
  const char* name;
  std::vector<std::string> args;
  std::string message;
};

void PrintTo(const NamedUsageCase& c, std::ostream* os) {
  *os << c.name;
}

class NamedSlotUsageTest : public CliTest, public ::testing::WithParamInterface<NamedUsageCase> {};

TEST_P(NamedSlotUsageTest, EndsBeforeAnyBoardStarts) {
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"--report", "r.jsonl", "identify"});
  const auto r = Run(args);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.err, HasSubstr(GetParam().message));
  EXPECT_EQ(Read("r.jsonl"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamedSlotUsageTest,
    ::testing::Values(
        NamedUsageCase{"OneNameTwice",
                       {"--device", "a=sim", "--device", "a=sim"},
                       "Name a für mehrere Geräte vergeben"},
        NamedUsageCase{"NameOfANumberedSlot",
                       {"--device", "sim", "--device", "sim", "--device", "sim 1=sim"},
                       "Name sim 1 für mehrere Geräte vergeben"},
        NamedUsageCase{"EmptyName", {"--device", "=sim"}, "vor dem = fehlt der Name"},
        NamedUsageCase{"EmptyDevice", {"--device", "a="}, "nach dem = fehlt das Gerät"}),
    [](const ::testing::TestParamInfo<NamedUsageCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace morvane::testing
