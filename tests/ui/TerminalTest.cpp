// The terminal panel against the simulated chip's application.

#include "MainFormFixture.h"

namespace morvane::testing {
namespace {

class TerminalTest : public MainFormTest {
 protected:
  // The application prints text after each reset into it.
  TMainForm& StartTerminal(const std::string& text) {
    sim::ChipConfig config;
    config.applicationText = text;
    UseChip(config);
    TMainForm& form = Start();
    Click("PortSetupButton");
    ClickItem("ChipresetRadio", 1);  // the terminal never opens the port itself
    Click("TerminalButton");
    return form;
  }
  void Ticks(int n, uint64_t us = 5'000) {
    for (int i = 0; i < n; ++i) {
      clock_.Advance(us);
      form_->OnLiBoTimer();
    }
  }
};

TEST_F(TerminalTest, OnlyCarriageReturnEndsALine) {
  StartTerminal("Hello\r\nWorld\r\n");
  Ticks(10);
  EXPECT_EQ(Lines("LaberBox"), QStringList({"Terminal 9600 baud", "Hello", "World", ""}));
  EXPECT_EQ(Find<QListWidget>("LaberBox")->currentRow(), 3);
}

TEST_F(TerminalTest, TabsBackspacesAndControlBytes) {
  StartTerminal("ab\tX\r\n\tY\r\nabcdefgh\tZ\r\nabc\bd\r\n\b\bq\x01\x1b\r\nno\nbreak");
  Ticks(20);
  EXPECT_EQ(Lines("LaberBox"), QStringList({"Terminal 9600 baud", "ab      X", "        Y",
                                            "abcdefgh        Z", "abd", "q", "nobreak"}));
}

TEST_F(TerminalTest, TheListIsCutBackToTwoHundredLinesAtTheNextTick) {
  StartTerminal(std::string(250, '\r'));
  Ticks(1);
  Ticks(1, 1'000'000);  // all 250 bytes have arrived
  EXPECT_EQ(Lines("LaberBox").size(), 252);
  Ticks(1);
  const QStringList lines = Lines("LaberBox");
  EXPECT_EQ(lines.size(), 200);
  EXPECT_FALSE(lines.front().startsWith("Terminal"));
}

TEST_F(TerminalTest, TypedKeysAreSentAndEnterSendsCrLf) {
  StartTerminal("");
  Ticks(5);
  chip_->ClearWireLog();
  auto* list = Find<QListWidget>("LaberBox");
  QTest::keyClick(list, Qt::Key_X);
  QTest::keyClick(list, Qt::Key_Return);
  clock_.Advance(10'000);
  chip_->NextEventUs();
  EXPECT_EQ(chip_->HostByteValues(), (std::vector<uint8_t>{'x', 13, 10}));
  // Nothing is shown locally; the application's echo is.
  EXPECT_EQ(Lines("LaberBox"), QStringList({"Terminal 9600 baud", ""}));
  Ticks(5);
  EXPECT_EQ(Lines("LaberBox"), QStringList({"Terminal 9600 baud", "x", ""}));
}

TEST_F(TerminalTest, ABaudChangeRestartsTheApplicationAtTheNewRate) {
  TMainForm& form = StartTerminal("Hi\r\n");
  Ticks(10);
  const int resets = chip_->ResetCount();

  Choose("LaberBaudCombo", 8);
  EXPECT_EQ(form.SerialPort().Baud(), 57600);
  EXPECT_EQ(form.SerialPort().Parity(), 0);
  EXPECT_EQ(IniRec.Laber, 57600);
  EXPECT_EQ(chip_->ResetCount(), resets + 1);
  EXPECT_EQ(form.FocusCountdown(), 100);
  Ticks(10);
  EXPECT_EQ(Lines("LaberBox"), QStringList({"Terminal 57600 baud", "Hi", ""}));
  Ticks(90);
  EXPECT_EQ(form.focusWidget(), Find<QListWidget>("LaberBox"));

  // Every keystroke applies the partial number.
  TypeOver(Find<QComboBox>("LaberBaudCombo")->lineEdit(), "19200");
  EXPECT_EQ(form.SerialPort().Baud(), 19200);
  EXPECT_EQ(IniRec.Laber, 19200);
  EXPECT_EQ(chip_->ResetCount(), resets + 7);  // emptied, then five digits

  // Enter or leaving the field changes no text: nothing runs.
  auto* rates = Find<QComboBox>("LaberBaudCombo");
  TypeOver(rates->lineEdit(), "38400 Baud");
  const int typed = chip_->ResetCount();
  QTest::keyClick(rates, Qt::Key_Return);
  Find<QWidget>("LaberBox")->setFocus();
  EXPECT_EQ(chip_->ResetCount(), typed);
}

TEST_F(TerminalTest, TheTimerLeavesTheListAloneWhileTheTerminalIsHidden) {
  StartTerminal(std::string(250, '\r'));
  Ticks(1);
  Ticks(1, 1'000'000);
  ASSERT_EQ(Lines("LaberBox").size(), 252);
  Click("ProgButton");
  Ticks(3);
  EXPECT_EQ(Lines("LaberBox").size(), 252);  // not cut back
}

}  // namespace
}  // namespace morvane::testing
