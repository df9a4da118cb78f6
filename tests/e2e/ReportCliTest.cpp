// The records of --report as a production line keeps them: every line valid JSON whatever the
// names hold, the file opened before any board is touched, no partial line after a full disk.
#include <signal.h>
#include <sys/resource.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../bootloader/ChipsimProcess.h"
#include "CliFixture.h"

namespace morvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Json = nlohmann::json;

std::vector<std::string> FileLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every line of the file as JSON; a line that does not parse fails the test.
std::vector<Json> ParsedLines(const fs::path& file) {
  std::vector<Json> records;
  for (const std::string& line : FileLines(file)) {
    Json j = Json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << "kein JSON: " << line;
    if (!j.is_discarded()) records.push_back(j);
  }
  return records;
}

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ReportCliTest : public CliTest {};

// A quote, a backslash, a control byte and a byte that is no UTF-8, in the name of a device link
// and of an image file, on one board and on two at once.
TEST_F(ReportCliTest, NamesOfAnyBytesGiveValidJsonLines) {
  std::array<ChipsimProcess, 2> chips;
  for (auto& chip : chips) ASSERT_TRUE(chip.Start(MORVANE_CHIPSIM_PATH, {})) << chip.Error();
  const std::string odd = "q\"b\\c\x01x\xFF";
  const std::array<std::string, 2> links = {(dir / ("tty-" + odd + "-1")).string(),
                                            (dir / ("tty-" + odd + "-2")).string()};
  for (size_t i = 0; i < links.size(); ++i) fs::create_symlink(chips[i].DevicePath(), links[i]);
  const std::string image = "fw-" + odd + ".hex";
  Write(image, HexImage(0x40));

  const auto single =
      Run({"--device", links[0], "--baud", "115200", "--report", "r.jsonl", "program", image});
  EXPECT_EQ(single.exitCode, 0) << single.err;
  const auto both = Run({"--device", links[0], "--device", links[1], "--baud", "115200", "--report",
                         "r.jsonl", "verify", image});
  EXPECT_EQ(both.exitCode, 1) << both.out << both.err;  // the second board was never programmed

  const auto records = ParsedLines(dir / "r.jsonl");
  ASSERT_EQ(records.size(), 3u);
  // The invalid byte becomes U+FFFD; everything else is kept as it was.
  const std::string shown = "q\"b\\c\x01x\xEF\xBF\xBD";
  const std::array<int, 3> board = {1, 1, 2};
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string device = (dir / ("tty-" + shown + "-" + std::to_string(board[i]))).string();
    EXPECT_EQ(records[i].value("device", ""), device);
    EXPECT_EQ(records[i].value("file", ""), "fw-" + shown + ".hex");
  }
  EXPECT_EQ(records[0].value("result", ""), "ok");
  EXPECT_EQ(records[1].value("result", ""), "ok");
  EXPECT_EQ(records[2].value("result", ""), "failed");
}

// A report that cannot be opened ends the run with the usage code before any chip hears a byte,
// on one board and on several.
TEST_F(ReportCliTest, AnUnwritableReportEndsTheRunBeforeAByteIsSent) {
  std::array<ChipsimProcess, 2> chips;
  for (size_t i = 0; i < chips.size(); ++i)
    ASSERT_TRUE(chips[i].Start(MORVANE_CHIPSIM_PATH, {"--trace"},
                               (dir / ("trace" + std::to_string(i))).string()))
        << chips[i].Error();
  const std::string report = (dir / "fehlt" / "r.jsonl").string();
  const std::vector<std::vector<std::string>> runs = {
      {"--device", chips[0].DevicePath(), "--report", report, "erase"},
      {"--device", chips[0].DevicePath(), "--device", chips[1].DevicePath(), "--report", report,
       "erase"}};
  for (const auto& args : runs) {
    const auto r = Run(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, HasSubstr("Bericht nicht zu öffnen, nichts gesendet: "));
    EXPECT_THAT(r.err, HasSubstr(report));
  }
  EXPECT_EQ(Slurp(dir / "trace0"), "");
  EXPECT_EQ(Slurp(dir / "trace1"), "");
  EXPECT_FALSE(fs::exists(dir / "fehlt"));
}

// The disk fills in the middle of a record: the part that was written is cut off again, the run
// fails, and the next run with room again appends a whole line after the earlier ones.
TEST_F(ReportCliTest, AFullDiskLeavesNoPartialLine) {
  const std::string earlier = "{\"vorher\":true}\n";
  Write("r.jsonl", earlier);
  const rlim_t room = earlier.size() + 40;  // a record is longer than that
  const auto full = RunProcess(
      cli, {"--device", "sim", "--baud", "115200", "--report", "r.jsonl", "-q", "identify"},
      dir.string(), {}, 30000, [room] {
        signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
        const rlimit limit{room, room};
        setrlimit(RLIMIT_FSIZE, &limit);
      });
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_THAT(full.err, HasSubstr("Bericht nicht geschrieben"));
  EXPECT_EQ(Slurp(dir / "r.jsonl"), earlier);

  const auto again = RunSim({"--report", "r.jsonl", "-q", "identify"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  const auto records = ParsedLines(dir / "r.jsonl");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].value("command", ""), "identify");
}

// A line that an earlier writer left without its end stays, and the next record gets a line of
// its own instead of being glued onto it.
TEST_F(ReportCliTest, ARecordNeverJoinsALineLeftOpen) {
  Write("r.jsonl", "{\"vorher\":true}\n{\"halb\":");
  const auto r = RunSim({"--report", "r.jsonl", "-q", "identify"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto lines = FileLines(dir / "r.jsonl");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "{\"halb\":");
  EXPECT_FALSE(Json::parse(lines[2], nullptr, false).is_discarded()) << lines[2];
}

}  // namespace
}  // namespace morvane::testing
