// The port list of the hardware set-up panel.

#include <QCheckBox>

#include "MainFormFixture.h"

namespace morvane::testing {
namespace {

class PortListTest : public MainFormTest {
 protected:
  // Ports 3 and 12 lead to the chip; every other number names a device that is not there.
  void PresentPorts() {
    for (int n = 1; n <= 99; ++n) {
      const QByteArray name = "MORVANE_COM" + QByteArray::number(n);
      qputenv(name.constData(),
              n == 3 || n == 12 ? QByteArray("sim") : QByteArray("/nonexistent/tty"));
    }
  }
  void TearDown() override {
    for (int n = 2; n <= 99; ++n) qunsetenv(("MORVANE_COM" + QByteArray::number(n)).constData());
    MainFormTest::TearDown();
  }
};

TEST_F(PortListTest, WithoutScanTheListHoldsAllNinetyNineNames) {
  Start();
  Click("PortSetupButton");
  Click("ComAktuButton");
  auto* ports = Find<QComboBox>("PortComboBox");
  ASSERT_EQ(ports->count(), 99);
  for (int i = 0; i < 99; ++i) EXPECT_EQ(ports->itemText(i), QString("COM %1").arg(i + 1));
  EXPECT_EQ(ports->currentText(), "COM 1");
  EXPECT_EQ(Status(), "COM 1 (28800 Bd) offen");
}

TEST_F(PortListTest, AScanListsThePortsThatOpen) {
  PresentPorts();
  TMainForm& form = Start();
  Click("PortSetupButton");
  auto* ports = Find<QComboBox>("PortComboBox");
  TypeOver(ports->lineEdit(), "");
  Click("CbCOMScan");
  ASSERT_TRUE(Find<QCheckBox>("CbCOMScan")->isChecked());

  Click("ComAktuButton");
  ASSERT_EQ(ports->count(), 2);
  EXPECT_EQ(ports->itemText(0), "COM 3");
  EXPECT_EQ(ports->itemText(1), "COM 12");
  EXPECT_EQ(ports->currentText(), "COM 12");
  EXPECT_EQ(Status(), "COM 12 (28800 Bd) offen");

  // The port the window holds open is released and found again.
  ASSERT_TRUE(form.SerialPort().Opened());
  Click("ComAktuButton");
  EXPECT_EQ(ports->count(), 2);
  EXPECT_EQ(ports->currentText(), "COM 12");

  // A port that has gone stays in the field.
  TypeOver(ports->lineEdit(), "COM 5");
  Click("ComAktuButton");
  EXPECT_EQ(ports->count(), 2);
  EXPECT_EQ(ports->currentText(), "COM 5");
  EXPECT_EQ(Status(), "COM 5 (28800 Bd) kein Zugriff");
  EXPECT_FALSE(form.SerialPort().Opened());
}

}  // namespace
}  // namespace morvane::testing
