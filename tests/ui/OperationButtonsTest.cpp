// The operation buttons through the window, against the simulated chip.

#include <QRegularExpression>

#include "MainFormFixture.h"

namespace morvane::testing {
namespace {

class WindowOperationsTest : public MainFormTest {
 protected:
  // A small flash keeps the whole-flash reads short; 115200 Bd keeps wire time low.
  void SetUp() override {
    MainFormTest::SetUp();
    std::string config = Config(115200, 1, 1, 4, "", "");
    config.replace(config.find("FLENG   262144"), 14, "FLENG   4096");
    Write("default.cfp", config);
    for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<uint8_t>(i * 7 + 3);
    imageFile_ = Write("fw.hex", IntelHex(image_));
  }

  void UseImage() { TypeOver(Find<QLineEdit>("HexDateiEdit"), QString::fromStdString(imageFile_)); }
  bool ChipHoldsImage() const {
    const std::vector<uint8_t>& flash = chip_->Flash();
    return std::equal(image_.begin(), image_.end(), flash.begin());
  }

  std::vector<uint8_t> image_ = std::vector<uint8_t>(0x2FE);
  std::string imageFile_;
};

TEST_F(WindowOperationsTest, IdentificationFillsTheAnswerListAndSelectsTheCatalogueLine) {
  sim::ChipConfig config;
  config.productId = 0x0410;
  UseChip(config);
  Start();
  Click("ChipSetupButton");
  Click("TestChipButton");

  EXPECT_EQ(Lines("LiBox"),
            QStringList({"Bootlader Version 2.2", "00 Get Commands", "01 Get Laderversion",
                         "02 Get Chip ID", "11 Read Memory", "21 Go Command", "31 Write Memory",
                         "44 Extended Erase Memory", "63 Write Protect", "73 Disable Write Protect",
                         "82 Enable Read Protect", "92 Disable Read Protect", "Opts:22 00 00 ",
                         "Chip ID: 0410"}));
  EXPECT_EQ(Status(), "Len 11: 22 00 01 02 11 21 31 44 63 73 82 92  ack 22 00 00 ");
  auto* chips = Find<QComboBox>("ChipTypCombo");
  ASSERT_GE(chips->currentIndex(), 0);
  EXPECT_TRUE(chips->currentText().startsWith("STM32F10x Medium-density (xB) (128 K Flash"));
  EXPECT_EQ(Text("ChipAnzeige"), "STM32F10x Medium-density (xB),  128 Pages");
  EXPECT_EQ(beeps_, std::vector<BeepKind>{BeepKind::Ok});
}

TEST_F(WindowOperationsTest, AutoErasesProgramsAndVerifies) {
  chip_->Flash()[0x100] = 0x00;  // left over from an earlier firmware
  Start();
  UseImage();
  beeps_.clear();
  Click("AutoButton");

  static const QRegularExpression done(
      "^programmiert in \\d+ ms, \\.\\.ende, verifiziert bis \\$000002FF in \\d+ ms$");
  EXPECT_TRUE(done.match(QString::fromStdString(Status())).hasMatch()) << Status();
  EXPECT_TRUE(ChipHoldsImage());
  EXPECT_EQ(chip_->Flash()[0x2FE], 0xFF);
  EXPECT_EQ(beeps_, (std::vector<BeepKind>{BeepKind::Ok, BeepKind::Ok}));
  EXPECT_TRUE(chip_->InBootloader());  // "im Bootlader bleiben"
}

TEST_F(WindowOperationsTest, EachOperationButtonReportsInTheStatusPanel) {
  Start();
  UseImage();
  Click("ProgStartButton");
  EXPECT_EQ(Status(), "..ende, programmiert bis 000002FF");
  EXPECT_TRUE(ChipHoldsImage());

  Click("VerifyButton");
  EXPECT_EQ(Status(), "..ende, verifiziert bis $000002FF");

  const std::string readOut = PathFor("out.bin");
  TypeOver(Find<QLineEdit>("AusleseBisEdit"), "bis 2FD");
  AnswerFileDialog(readOut);
  Click("AusleseButton");
  static const QRegularExpression read("^gelesen bis \\$000002FD, fertig nach \\d+ ms\\.$");
  EXPECT_TRUE(read.match(QString::fromStdString(Status())).hasMatch()) << Status();
  EXPECT_EQ(ReadAll(readOut), std::string(image_.begin(), image_.end()));

  Click("EraseAllButton");
  EXPECT_EQ(Status().rfind("OK, Chip ist gelöscht, ", 0), 0u) << Status();

  Click("LeertestButton");
  EXPECT_EQ(Status(), "Chip ist leer bis $00001000");
}

// "Chip auslesen" onto a backup that exists: only a complete read-out takes its place.
TEST_F(WindowOperationsTest, AReadOutReplacesTheChosenFileOnlyWhenItCompleted) {
  std::string backup;
  for (int i = 0; i < 0x2000; ++i) backup += static_cast<char>(i * 13 + 1);
  std::string flash;
  for (int i = 0; i < 0x2000; ++i) flash += static_cast<char>(i * 3 + 7);
  const auto silent = [](uint8_t command, int step, int occurrence) {
    sim::Fault fault;
    fault.kind = sim::FaultKind::Silence;
    fault.command = command;
    fault.step = step;
    fault.occurrence = occurrence;
    return fault;
  };
  std::vector<sim::Fault> noChip;
  for (int n = 1; n <= 10; ++n) noChip.push_back(silent(0x7F, 0, n));
  const struct {
    const char* what;
    std::vector<sim::Fault> faults;
    std::string status;  // a regular expression
    bool replaced;
  } cases[] = {
      {"no chip answers", noChip, "^keine Verbindung\\.$", false},
      {"the first block fails", {silent(0x11, 2, 1)}, "^00000000 ", false},
      {"a block fails midway", {silent(0x11, 2, 17)}, "^00001000 ", false},
      {"complete", {}, "^gelesen bis \\$00001FFF, fertig nach \\d+ ms\\.$", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Write("backup.bin", backup);
    const auto entries = [this] {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(dir_))
        names.push_back(entry.path().filename().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> before = entries();
    UseChip({});
    std::copy(flash.begin(), flash.end(), chip_->Flash().begin());
    for (const sim::Fault& fault : c.faults) chip_->InjectFault(fault);
    Start();
    UseImage();  // which opens the port, as any settings change does
    TypeOver(Find<QLineEdit>("AusleseBisEdit"), "bis 1FFF");
    // The dialog asks before it names an existing file; the user says yes.
    bool asked = false;
    WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      TypeFileName(dialog, file);
      WhenModal([&asked](QWidget* question) {
        auto* box = qobject_cast<QMessageBox*>(question);
        ASSERT_NE(box, nullptr);
        asked = true;
        box->button(QMessageBox::Yes)->click();
      });
      static_cast<QDialog*>(dialog)->accept();
    });
    Click("AusleseButton");
    EXPECT_TRUE(asked);
    EXPECT_TRUE(QRegularExpression(QString::fromStdString(c.status))
                    .match(QString::fromStdString(Status()))
                    .hasMatch())
        << Status();
    const std::string now = ReadAll(file);
    EXPECT_TRUE(now == (c.replaced ? flash : backup)) << now.size() << " bytes";
    EXPECT_EQ(entries(), before) << "no temporary file left";
    form_.reset();
  }
}

TEST_F(WindowOperationsTest, AnUnreadableReadOutEndTurnsTheFieldRedUntilItIsClicked) {
  Start();
  auto* field = Find<QLineEdit>("AusleseBisEdit");
  const QColor normal = field->palette().color(QPalette::Base);
  TypeOver(field, "bis");
  AnswerFileDialog(PathFor("out.bin"));
  Click("AusleseButton");
  EXPECT_EQ(field->palette().color(QPalette::Base), QColor(Qt::red));
  EXPECT_FALSE(std::filesystem::exists(PathFor("out.bin")));

  QTest::mouseClick(field, Qt::LeftButton);
  EXPECT_EQ(field->palette().color(QPalette::Base), normal);
}

TEST_F(WindowOperationsTest, AFileErrorLeavingAnOperationIsShownAsTheErrorReport) {
  Start();
  const std::string unreachable = PathFor("no-such-folder") + "/out.bin";
  QString report;
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    TypeFileName(dialog, unreachable);
    static_cast<QDialog*>(dialog)->accept();
    CatchErrorReport(report);
  });
  Click("AusleseButton");
  EXPECT_TRUE(report.contains("out.bin")) << report.toStdString();
  EXPECT_TRUE(Find<QWidget>("MainPanel")->isVisible());
}

}  // namespace
}  // namespace morvane::testing
