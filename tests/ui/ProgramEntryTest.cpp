// What the program entry adds around the window: the polite close on a stop signal and the
// report of the controls for scripts.

#include <QDialogButtonBox>
#include <QPushButton>
#include <csignal>

#include "MainFormFixture.h"
#include "platform/Files.h"
#include "platform/StopRequest.h"
#include "ui/ControlsReport.h"
#include "ui/StopSignals.h"

namespace morvane::testing {
namespace {

using ProgramEntryTest = MainFormTest;

// For a stop, where nobody answers a dialog: one that opens is closed and noted.
struct DialogWatch {
  DialogWatch() {
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        seen = true;
        modal->close();
      }
    });
    timer.start();
  }
  QTimer timer;
  bool seen = false;
};

// The buttons as a start hook or a click queued before the stop presses them, visible or not.
const char* const kAllButtons[] = {
    "AutoButton",       "ProgStartButton",  "VerifyButton",  "LeertestButton",   "EraseAllButton",
    "AusleseButton",    "TestChipButton",   "HexLadeButton", "KonfigLadeButton", "Reset_ein_Button",
    "Reset_aus_Button", "Bootlader_Button", "Normal_Button", "TerminalButton",   "ComAktuButton",
    "PortSetupButton",  "ChipSetupButton"};

// A window that has closed, on a stop or by the user.
class ClosedWindowTest : public MainFormTest {
 protected:
  void TearDown() override {
    ClearStopRequest();
    MainFormTest::TearDown();
  }
  bool WaitUntilClosed(TMainForm& form) {
    for (int i = 0; i < 200 && form.isVisible(); ++i) QTest::qWait(10);
    return !form.isVisible();
  }
  // Once the window has closed, no button does anything: no run that would keep the process
  // going without a window, no dialog that nobody sees, no byte and no line change for the
  // chip, no second write of the settings.
  void ExpectNothingRunsAfterTheClose(TMainForm& form) {
    const std::string settings = PathFor("default.cfp");
    const std::string saved = ReadAll(settings);
    ASSERT_NE(saved, "");
    std::filesystem::remove(PathOf(settings));
    const std::string status = Status();
    const int resets = chip_->ResetCount();
    const bool inApplication = chip_->InApplication();
    chip_->ClearWireLog();
    DialogWatch dialogs;
    for (const char* name : kAllButtons) {
      SCOPED_TRACE(name);
      Find<QAbstractButton>(name)->click();
      QTest::qWait(1);
      EXPECT_FALSE(dialogs.seen);
      EXPECT_EQ(Status(), status);
      EXPECT_TRUE(chip_->HostBytes().empty());
      EXPECT_EQ(chip_->ResetCount(), resets);
      EXPECT_EQ(chip_->InApplication(), inApplication);
      EXPECT_FALSE(form.isVisible());
    }
    EXPECT_FALSE(std::filesystem::exists(PathOf(settings)));
  }
};

// The user's own close also ends the process.
TEST_F(ClosedWindowTest, OnceClosedByTheUserNoButtonStartsAnything) {
  const std::string hex = Write("fw.hex", IntelHex({1, 2, 3, 4}));
  TMainForm& form = Start();
  TypeOver(Find<QLineEdit>("HexDateiEdit"), QString::fromStdString(hex));
  form.close();
  ASSERT_FALSE(form.isVisible());
  ExpectNothingRunsAfterTheClose(form);
}

#ifndef _WIN32
// Each case ends the program from outside; the settings must be written as by the user's close.
class StopSignalTest : public ClosedWindowTest, public ::testing::WithParamInterface<int> {
 protected:
  void TearDown() override {
    for (int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
    ClosedWindowTest::TearDown();
  }
};

TEST_P(StopSignalTest, ClosesTheWindowPolitelySoThatTheSettingsAreSaved) {
  TMainForm& form = Start();
  CloseOnStopSignals(form);
  Click("PortSetupButton");
  ClickItem("BootmodeRadio", 2);
  ASSERT_EQ(std::raise(GetParam()), 0);
  ASSERT_TRUE(WaitUntilClosed(form));
  const std::string defaults = PathFor("default.cfp");
  EXPECT_EQ(ReadAll(defaults), Config(28800, 1, 1, 2, defaults, ""));
}

TEST_P(StopSignalTest, CancelsAnOpenDialogFirst) {
  TMainForm& form = Start();
  CloseOnStopSignals(form);
  bool dialogSeen = false;
  WhenModal([&dialogSeen, this](QWidget* modal) {
    dialogSeen = qobject_cast<QFileDialog*>(modal) != nullptr;
    std::raise(GetParam());
  });
  Click("HexLadeButton");  // returns once the dialog is gone
  EXPECT_TRUE(dialogSeen);
  EXPECT_EQ(Text("HexDateiEdit"), "") << "the dialog was cancelled, not accepted";
  ASSERT_TRUE(WaitUntilClosed(form));
  const std::string defaults = PathFor("default.cfp");
  EXPECT_EQ(ReadAll(defaults), Config(28800, 1, 1, 4, defaults, ""));
}

// A stop during a run ends the run at its next wait instead of waiting for its end.
TEST_P(StopSignalTest, EndsARunningOperationAndThenClosesWithTheSettingsSaved) {
  std::vector<uint8_t> image(0x8000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
  const std::string hex = Write("fw.hex", IntelHex(image));
  TMainForm& form = Start();
  CloseOnStopSignals(form);
  TypeOver(Find<QLineEdit>("HexDateiEdit"), QString::fromStdString(hex));
  std::vector<std::string> during;
  FirstPaint stop(Find<QWidget>("StaBar"), [&] {
    ASSERT_EQ(std::raise(GetParam()), 0);
    during.push_back(Status());
  });
  DialogWatch dialogs;
  QObject::connect(Find<QAbstractButton>("AutoButton"), &QAbstractButton::pressed,
                   [&stop] { stop.armed = true; });
  Click("AutoButton");

  ASSERT_EQ(during.size(), 1u) << "the signal came during the run";
  EXPECT_EQ(Status(), "abgebrochen");
  EXPECT_FALSE(std::equal(image.begin(), image.end(), chip_->Flash().begin()))
      << "the run did not go on to its end";
  ASSERT_TRUE(WaitUntilClosed(form));
  EXPECT_FALSE(dialogs.seen);
  const std::string defaults = PathFor("default.cfp");
  EXPECT_EQ(ReadAll(defaults), Config(28800, 1, 1, 4, defaults, hex));
  EXPECT_TRUE(StopRequested()) << "kept while the process ends";
}

TEST_P(StopSignalTest, OnceClosedNoButtonStartsAnything) {
  const std::string hex = Write("fw.hex", IntelHex({1, 2, 3, 4}));
  TMainForm& form = Start();
  CloseOnStopSignals(form);
  TypeOver(Find<QLineEdit>("HexDateiEdit"), QString::fromStdString(hex));
  ASSERT_EQ(std::raise(GetParam()), 0);
  ASSERT_TRUE(WaitUntilClosed(form));
  ExpectNothingRunsAfterTheClose(form);
}

// Nobody is there to answer a dialog: the error goes to standard error.
TEST_P(StopSignalTest, AFailedWriteOfTheSettingsGoesToStandardError) {
  const std::string defaults = Write("default.cfp", Config(57600, 1, 1, 4, "", ""));
  TMainForm& form = Start();
  CloseOnStopSignals(form);
  std::filesystem::permissions(PathOf(defaults), std::filesystem::perms::owner_read);
  DialogWatch dialogs;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(std::raise(GetParam()), 0);
  const bool closed = WaitUntilClosed(form);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  std::filesystem::permissions(PathOf(defaults), std::filesystem::perms::owner_all);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(dialogs.seen);
  EXPECT_NE(errors.find("default.cfp"), std::string::npos) << errors;
  EXPECT_EQ(ReadAll(defaults), Config(57600, 1, 1, 4, "", ""));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP));
#endif

TEST_F(ProgramEntryTest, ControlsReportShowsWhatTheWindowShows) {
  TMainForm& form = Start();
  // Every line of the report starts after a line break.
  std::string report = "\n";
  report += ControlsReport(form);
  const int chips = Find<QComboBox>("ChipTypCombo")->count();
  ASSERT_GT(chips, 0);
  for (const std::string& line :
       {std::string("MainForm.Caption=Morvane:   Programmer via Bootlader Rev 1.04"),
        std::string("PortComboBox.Text=COM 1"), std::string("BaudrateBox.Text=28800 Baud"),
        std::string("BaudrateBox.Items.Count=10"), std::string("ChipresetRadio.ItemIndex=1"),
        std::string("BootmodeRadio.ItemIndex=4"), std::string("ChipTypCombo.Text=STM32F???"),
        std::string("ChipTypCombo.ItemIndex=-1"),
        "ChipTypCombo.Items.Count=" + std::to_string(chips),
        std::string("ChipAnzeige.Text=STM32F???,  1 Pages"),
        std::string("StatusPanel.Caption=...pause"), std::string("MainPanel.Visible=1"),
        std::string("PortSetupPanel.Visible=0"), std::string("CbCOMScan.Checked=0"),
        std::string("LiBox.Items.Count=0")})
    EXPECT_NE(report.find("\n" + line + "\n"), std::string::npos) << line << "\n" << report;
  EXPECT_EQ(report.find("Dialog."), std::string::npos);

  // What changes in the window changes in the report, and an open dialog is named.
  Click("ChipSetupButton");
  Click("TestChipButton");
  report = ControlsReport(form);
  EXPECT_NE(report.find("\nChipSetupPanel.Visible=1\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nLiBox.Items[0]="), std::string::npos) << report;
  std::string withDialog;
  QString title;
  WhenModal([&](QWidget* modal) {
    title = modal->windowTitle();
    withDialog = ControlsReport(form);
    static_cast<QDialog*>(modal)->reject();
  });
  Click("ProgButton");
  Click("HexLadeButton");
  EXPECT_NE(withDialog.find("\nDialog.Caption=" + title.toStdString() + "\nDialog.Text=\n"),
            std::string::npos)
      << withDialog;
}

}  // namespace
}  // namespace morvane::testing
