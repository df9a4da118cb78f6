#include "cli/ParallelDisplay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Progress.h"
#include "cli/TerminalText.h"

namespace morvane::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const TProgressEvent kHalfProgrammed{TProgressPhase::Program, 0x480, 0x900, 0x08000480};

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

// Every width from a narrow terminal to a wide one: no line longer, the name first, the bar as
// wide as fits up to 20.
TEST(ProgressLine, FitsEveryWidth) {
  for (size_t width = 1; width <= 200; ++width) {
    SCOPED_TRACE(width);
    const std::string line =
        ProgressLine("sim 1", 10, kHalfProgrammed, 2000, BoardResult::Running, width);
    EXPECT_LE(Columns(line), width) << line;
    if (width >= 24) {
      EXPECT_THAT(line, StartsWith("sim 1       programmiere"));
    }
    const size_t open = line.find('['), close = line.find(']');
    if (open != std::string::npos) {
      ASSERT_NE(close, std::string::npos) << line;
      EXPECT_LE(close - open - 1, 20u);
      EXPECT_GE(close - open - 1, 5u);
    }
  }
  // Wide enough: the whole bar, the percentage and the rate.
  EXPECT_EQ(ProgressLine("sim 1", 10, kHalfProgrammed, 2000, BoardResult::Running, 79),
            "sim 1       programmiere [##########..........]  50 %  576 B/s");
  // Narrower: a shorter bar, then no rate, then no bar.
  EXPECT_EQ(ProgressLine("sim 1", 10, kHalfProgrammed, 2000, BoardResult::Running, 50),
            "sim 1       programmiere [####....]  50 %  576 B/s");
  EXPECT_EQ(ProgressLine("sim 1", 10, kHalfProgrammed, 2000, BoardResult::Running, 40),
            "sim 1       programmiere [###....]  50 %");
  EXPECT_EQ(ProgressLine("sim 1", 10, kHalfProgrammed, 2000, BoardResult::Running, 30),
            "sim 1       programmiere  50 %");
}

// The bar of a run on one device, with its byte counts: the parts that can go go in order.
TEST(FittedProgressText, DropsTheRateThenTheBytesThenTheBar) {
  const TProgressEvent event{TProgressPhase::Program, 110080, 262144, 0x0801AE00};
  EXPECT_EQ(FittedProgressText(event, 10000, 30, true, 120),
            "programmiere [############..................]  41 %  110080/262144 Bytes  10.8 KiB/s");
  EXPECT_EQ(FittedProgressText(event, 10000, 30, true, 70),
            "programmiere [######..........]  41 %  110080/262144 Bytes  10.8 KiB/s");
  EXPECT_EQ(FittedProgressText(event, 10000, 30, true, 50),
            "programmiere [###.....]  41 %  110080/262144 Bytes");
  EXPECT_EQ(FittedProgressText(event, 10000, 30, true, 30), "programmiere [###......]  41 %");
  EXPECT_EQ(FittedProgressText(event, 10000, 30, true, 20), "programmiere  41 %");
  for (size_t width = 24; width <= 120; ++width)
    EXPECT_LE(Columns(FittedProgressText(event, 10000, 30, true, width)), width) << width;
}

TEST(ProgressLine, ShowsTheStateBeforeAndAfterThePhases) {
  EXPECT_EQ(ProgressLine("sim 1", 6, std::nullopt, 0, BoardResult::Running, 59), "sim 1   läuft");
  EXPECT_EQ(ProgressLine("sim 1", 6, kHalfProgrammed, 0, BoardResult::Ok, 59), "sim 1   ok");
  EXPECT_EQ(ProgressLine("sim 1", 6, kHalfProgrammed, 0, BoardResult::Failed, 59),
            "sim 1   FEHLER");
  EXPECT_EQ(ProgressLine("sim 1", 6, kHalfProgrammed, 0, BoardResult::Stopped, 59),
            "sim 1   abgebrochen");
}

const std::vector<TableRow> kRows = {
    {"linie1", BoardResult::Ok, 922,
     "programmiert in 259 ms, ..ende, verifiziert bis $000008FF in 249 ms"},
    {"linie2", BoardResult::Failed, 1478, "keine Antwort auf das Schreibkommando bei $08000700"},
    {"sim 1", BoardResult::Stopped, 816, "abgebrochen beim Programmieren bei $08000300"},
};

// Without a terminal, a line per board for scripts, as wide as its text.
TEST(ResultTable, OneLinePerBoardWithoutATerminal) {
  EXPECT_THAT(
      ResultTable(kRows, 6, 0),
      ElementsAre("Gerät   Ergebnis         Dauer  Text",
                  "linie1  ok              922 ms  programmiert in 259 ms, ..ende, verifiziert bis "
                  "$000008FF in 249 ms",
                  "linie2  FEHLER         1478 ms  keine Antwort auf das Schreibkommando bei "
                  "$08000700",
                  "sim 1   abgebrochen     816 ms  abgebrochen beim Programmieren bei $08000300"));
}

TEST(ResultTable, EveryLineFitsAndEveryTextIsWhole) {
  for (size_t width = 40; width <= 160; ++width) {
    SCOPED_TRACE(width);
    const std::vector<std::string> lines = ResultTable(kRows, 6, width);
    for (const std::string& line : lines) EXPECT_LE(Columns(line), width) << line;
    // Each text's words in order, in its row and the lines that continue it.
    std::string flowing;
    for (const std::string& line : lines) flowing += line + " ";
    for (const TableRow& row : kRows) {
      size_t at = flowing.find(row.name + " ");
      ASSERT_NE(at, std::string::npos);
      std::string rest;
      for (size_t i = at; i < flowing.size(); ++i)
        if (flowing[i] != ' ' || (!rest.empty() && rest.back() != ' ')) rest += flowing[i];
      EXPECT_THAT(rest, HasSubstr(row.text)) << width;
    }
  }
}

TEST(ResultTable, NarrowTerminalPutsTheTextBelowItsRow) {
  EXPECT_THAT(ResultTable({kRows[1]}, 6, 60),
              ElementsAre("Gerät   Ergebnis         Dauer", "linie2  FEHLER         1478 ms",
                          "    keine Antwort auf das Schreibkommando bei $08000700"));
  EXPECT_THAT(ResultTable({kRows[1]}, 6, 72),
              ElementsAre("Gerät   Ergebnis         Dauer  Text",
                          "linie2  FEHLER         1478 ms  keine Antwort auf das Schreibkommando",
                          "                                bei $08000700"));
}

struct SummaryCase {
  const char* name;
  std::vector<BoardResult> results;
  std::string summary;
};

void PrintTo(const SummaryCase& c, std::ostream* os) {
  *os << c.name;
}

class SummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTest, CountsStoppedBoardsApartFromFailedOnes) {
  std::vector<TableRow> rows;
  for (size_t i = 0; i < GetParam().results.size(); ++i)
    rows.push_back(
        {std::string("b").append(std::to_string(i + 1)), GetParam().results[i], 1, "Text"});
  EXPECT_EQ(Summary(rows), GetParam().summary);
}

using R = BoardResult;
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryTest,
    ::testing::Values(SummaryCase{"AllOk", {R::Ok, R::Ok}, "2 Geräte: alle erfolgreich"},
                      SummaryCase{"OneFailed",
                                  {R::Ok, R::Failed, R::Ok},
                                  "3 Geräte: 2 erfolgreich, 1 "
                                  "fehlgeschlagen (b2)"},
                      SummaryCase{
                          "StoppedApart",
                          {R::Stopped, R::Failed, R::Ok, R::Stopped},
                          "4 Geräte: 1 erfolgreich, 1 fehlgeschlagen (b2), 2 abgebrochen (b1, b4)"},
                      SummaryCase{"AllStopped",
                                  {R::Stopped, R::Stopped},
                                  "2 Geräte: 0 erfolgreich, 2 "
                                  "abgebrochen (b1, b2)"}),
    [](const ::testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

TEST(Attributed, LinesUnderTheNameWithinTheWidth) {
  EXPECT_THAT(Attributed("sim 1", "Bootlader Version 2.2", 0),
              ElementsAre("sim 1: Bootlader Version 2.2"));
  EXPECT_THAT(Attributed("sim 1", "STM32F10x High-density (xE), 256 Pages", 40),
              ElementsAre("sim 1: STM32F10x High-density (xE), 256", "       Pages"));
  // A name that leaves too little room: the text below it.
  const std::vector<std::string> lines =
      Attributed("/dev/serial/by-id/usb-x", "Chip ID: 0414 und mehr Text", 30);
  EXPECT_EQ(lines.front(), "/dev/serial/by-id/usb-x:");
  for (const std::string& line : lines) EXPECT_LE(Columns(line), 30u) << Joined(lines);
}

}  // namespace
}  // namespace morvane::cli
