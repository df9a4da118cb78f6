#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "operations/DisplayTexts.h"
#include "settings/Settings.h"

namespace morvane::testing {
namespace {

TEST(DisplayTextsTest, ChipLineNamesTheUnitsByPageType) {
  ClearIniRec();
  IniRec.ChipNam = "STM32F407";
  IniRec.Pages = 12;
  for (const auto& [type, expected] :
       {std::pair{'S', "STM32F407,  12 Sectors"}, std::pair{'P', "STM32F407,  12 Pages"},
        std::pair{'\0', "STM32F407,  12"}}) {
    IniRec.PageTyp = type;
    EXPECT_EQ(ChipInfoLine(), expected);
  }
}

TEST(DisplayTextsTest, PortLineAsTheStatusBarShowsIt) {
  TComPort port;
  port.SetPort(3);
  port.SetBaud(115200);
  EXPECT_EQ(PortLine(port), "COM 3 (115200 Bd)");
}

TEST(DisplayTextsTest, TerminalBytes) {
  struct Case {
    uint8_t byte;
    TTerminalAction action;
  };
  for (const Case& c :
       {Case{13, TTerminalAction::EndLine}, Case{10, TTerminalAction::Drop},
        Case{9, TTerminalAction::Tab}, Case{8, TTerminalAction::Backspace},
        Case{0, TTerminalAction::Drop}, Case{27, TTerminalAction::Drop},
        Case{31, TTerminalAction::Drop}, Case{32, TTerminalAction::Character},
        Case{'A', TTerminalAction::Character}, Case{0xE4, TTerminalAction::Character},
        Case{0x7F, TTerminalAction::Character}})
    EXPECT_EQ(TerminalActionOf(c.byte), c.action) << static_cast<int>(c.byte);
}

}  // namespace
}  // namespace morvane::testing
