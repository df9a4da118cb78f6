#include "cli/FailureTexts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace morvane::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr uint32_t kFlash = 0x08000000;

RunPosition At(TProgressPhase phase, uint32_t done, uint32_t total) {
  return {TProgressEvent{phase, done, total, kFlash + done}, kFlash};
}

struct FailureCase {
  const char* name;
  std::string text;  // as the window's routines leave it
  RunPosition position;
  std::string shown;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class FailureTextTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTextTest, OneTextWithTheAddress) {
  const std::string shown = FailureText(GetParam().text, GetParam().position);
  EXPECT_EQ(shown, GetParam().shown);
  // The table and the summary say that it failed; the text says what happened.
  EXPECT_THAT(shown, Not(HasSubstr("Fehler:")));
  EXPECT_THAT(shown, Not(HasSubstr(" 00 ")));
  EXPECT_THAT(shown, Not(HasSubstr("  ")));
  EXPECT_NE(shown.front(), ' ');
  EXPECT_NE(shown.back(), ' ');
}

const RunPosition kProgramAt700 = At(TProgressPhase::Program, 0x700, 0x900);
const RunPosition kBlankAt400 = At(TProgressPhase::BlankCheck, 0x400, 0x80000);

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureTextTest,
    ::testing::Values(
        // Write Memory: the command, its address, its data.
        FailureCase{"NoReplyToTheWriteCommand", "Fehler: 00 Timeout auf Schreibkommando",
                    kProgramAt700, "keine Antwort auf das Schreibkommando bei $08000700"},
        FailureCase{"OtherByteForTheWriteCommand", "Fehler: 5A Timeout auf Schreibkommando",
                    kProgramAt700, "Antwort 5A statt ACK auf das Schreibkommando bei $08000700"},
        FailureCase{"RefusedWriteCommand", "Fehler:  NAK auf Schreibkommando", kProgramAt700,
                    "Schreibkommando abgelehnt (NAK) bei $08000700"},
        FailureCase{"RefusedWriteAddress", "Fehler: 1F Adresse (08090000) nicht angenommen",
                    kProgramAt700, "Schreibadresse $08090000 abgelehnt (NAK)"},
        FailureCase{"NoReplyToTheWriteAddress", "Fehler: 00 Adresse (08000700) nicht angenommen",
                    kProgramAt700, "keine Antwort auf die Schreibadresse $08000700"},
        FailureCase{"RefusedData", "Fehler: 1F NAK bei $00000700", kProgramAt700,
                    "Daten abgelehnt (NAK) bei $08000700"},
        FailureCase{"NoReplyToTheData", "Fehler: 00 Timeout bei $00000700", kProgramAt700,
                    "keine Antwort auf die Daten bei $08000700"},
        FailureCase{"StrayByteAfterAWrite", "Fehler: unerwartetes Byte nach der Antwort",
                    kProgramAt700,
                    "unerwartetes Byte nach der Antwort beim Schreiben bei $08000700"},
        FailureCase{"OtherWriteText", "Fehler: odd len", kProgramAt700, "odd len"},
        // Verification.
        FailureCase{"ReadFailedWhileVerifying", "Fehler bei $00000300",
                    At(TProgressPhase::Verify, 0x300, 0x900),
                    "Lesen beim Vergleichen fehlgeschlagen bei $08000300"},
        FailureCase{"Mismatch", "Fehler bei 00000712 ist: 12 soll: 34",
                    At(TProgressPhase::Verify, 0x700, 0x900),
                    "Flash weicht ab bei $08000712: gelesen 12, erwartet 34"},
        FailureCase{"MismatchAfterProgramming",
                    "programmiert in 264 ms, Fehler bei 00000712 ist: 12 soll: 34 in 249 ms",
                    At(TProgressPhase::Verify, 0x700, 0x900),
                    "programmiert in 264 ms, Flash weicht ab bei $08000712: gelesen 12, erwartet "
                    "34"},
        FailureCase{"ReadFailedAfterProgramming",
                    "programmiert in 264 ms, Fehler bei $00000300 in 249 ms",
                    At(TProgressPhase::Verify, 0x300, 0x900),
                    "programmiert in 264 ms, Lesen beim Vergleichen fehlgeschlagen bei $08000300"},
        // Blank check and read-out: Read Memory's replies.
        FailureCase{"ReadCommandNotAcknowledged", "00000400 NAK auf Lesekommando ", kBlankAt400,
                    "Lesekommando nicht bestätigt bei $08000400"},
        FailureCase{"ReadAddressRefused", "00000400 (1F) NAK auf Adresse 08000400", kBlankAt400,
                    "Leseadresse $08000400 abgelehnt (NAK)"},
        FailureCase{"NoReplyToTheReadAddress", "00000400 (00) NAK auf Adresse 08000400",
                    kBlankAt400, "keine Antwort auf die Leseadresse $08000400"},
        FailureCase{"LengthNotAcknowledged", "00000400 NAK auf Länge", kBlankAt400,
                    "Länge des Lesekommandos nicht bestätigt bei $08000400"},
        FailureCase{"NoData", "00000400 Timeout, gelesen: 0 Bytes", kBlankAt400,
                    "keine Daten auf das Lesekommando bei $08000400"},
        FailureCase{"DataCut", "00000400 Timeout, gelesen: 100 Bytes", kBlankAt400,
                    "nach 100 Bytes keine Daten mehr bei $08000400"},
        FailureCase{"StrayByteAfterRead", "00000400 unerwartetes Byte nach der Antwort",
                    kBlankAt400, "unerwartetes Byte nach den Daten des Blocks bei $08000400"},
        // The flash start counts: a chip whose flash lies elsewhere.
        FailureCase{
            "OtherFlashStart", "00000400 NAK auf Länge",
            RunPosition{TProgressEvent{TProgressPhase::ReadOut, 0x400, 0x1000, 0x400}, 0x00000000},
            "Länge des Lesekommandos nicht bestätigt bei $00000400"},
        // Synchronisation.
        FailureCase{"SilentChipWhenDetecting",
                    "Chip nicht erkannt: Bootlader reagiert nicht  Timeout beim Synchronisieren",
                    {},
                    "Chip nicht erkannt: keine Antwort auf die Synchronisation (0x7F)"},
        FailureCase{"SilentChipBeforeAStep",
                    "keine Verbindung zum Chip: Timeout beim Synchronisieren",
                    {},
                    "keine Verbindung zum Chip: keine Antwort auf die Synchronisation (0x7F)"},
        // Unprotecting before an erase.
        FailureCase{"ReadoutUnprotect",
                    "Fehler beim Readout Unprotect",
                    {},
                    "Readout Unprotect nicht bestätigt"},
        FailureCase{"WriteUnprotectSilent",
                    "no cmd wunprot 00Fehler beim Write Unprotect",
                    {},
                    "keine Antwort auf Write Unprotect"},
        FailureCase{"WriteUnprotectRefused",
                    "no cmd wunprot 1FFehler beim Write Unprotect",
                    {},
                    "Write Unprotect abgelehnt (NAK)"},
        FailureCase{"WriteUnprotectUnfinished",
                    "no proc wunprot 00Fehler beim Write Unprotect",
                    {},
                    "Write Unprotect nicht abgeschlossen: keine Antwort auf das Ende"},
        // Texts that say it already keep their words.
        FailureCase{"EraseRefused", "NAK nach Löschen (ExtErase) ",
                    At(TProgressPhase::Erase, 0, 0x80000), "NAK nach Löschen (ExtErase)"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Two blanks set off a command to type; they stay.
TEST(FailureText, KeepsTheBlanksAroundACommandToType) {
  const std::string text =
      "Applikation nicht gestartet: NAK auf Go-Kommando; aufheben mit  morvane-cli unprotect "
      "--yes  (löscht den ganzen Flash)";
  EXPECT_EQ(FailureText(text, {}), text);
}

struct WhereCase {
  const char* name;
  RunPosition position;
  std::string stop;
};

void PrintTo(const WhereCase& c, std::ostream* os) {
  *os << c.name;
}

class StopTextTest : public ::testing::TestWithParam<WhereCase> {};

TEST_P(StopTextTest, SaysAbgebrochenAndWhereWithoutAFailure) {
  const std::string text = StopText(GetParam().position);
  EXPECT_EQ(text, GetParam().stop);
  EXPECT_THAT(text, Not(HasSubstr("Timeout")));
  EXPECT_THAT(text, Not(HasSubstr("Fehler")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopTextTest,
    ::testing::Values(WhereCase{"BeforeAnyPhase", {}, "abgebrochen"},
                      WhereCase{"Programming", At(TProgressPhase::Program, 0x700, 0x900),
                                "abgebrochen beim Programmieren bei $08000700"},
                      WhereCase{"Verifying", At(TProgressPhase::Verify, 0x100, 0x900),
                                "abgebrochen beim Vergleichen bei $08000100"},
                      WhereCase{"BlankCheck", At(TProgressPhase::BlankCheck, 0x2300, 0x80000),
                                "abgebrochen beim Leertest bei $08002300"},
                      WhereCase{"ReadOut", At(TProgressPhase::ReadOut, 0, 0x80000),
                                "abgebrochen beim Auslesen bei $08000000"},
                      // A mass erase has no address to tell.
                      WhereCase{"Erasing", At(TProgressPhase::Erase, 0, 0x80000),
                                "abgebrochen beim Löschen"},
                      WhereCase{"AfterProgramming", At(TProgressPhase::Program, 0x900, 0x900),
                                "abgebrochen nach dem Programmieren"}),
    [](const ::testing::TestParamInfo<WhereCase>& info) { return std::string(info.param.name); });

TEST(VanishedText, NamesTheDeviceAndWhereInsteadOfATimeout) {
  PortError error;
  error.kind = PortErrorKind::Gone;
  error.device = "/dev/ttyUSB0";
  error.systemText = "Input/output error";
  EXPECT_EQ(VanishedText(error, At(TProgressPhase::Program, 0x700, 0x900)),
            "Gerät verschwunden beim Programmieren bei $08000700: /dev/ttyUSB0 (Input/output "
            "error)");
  EXPECT_EQ(VanishedText(error, {}), "Gerät verschwunden: /dev/ttyUSB0 (Input/output error)");
}

}  // namespace
}  // namespace morvane::cli
