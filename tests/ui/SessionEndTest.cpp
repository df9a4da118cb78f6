// The end of the Windows session as the window receives it: WM_QUERYENDSESSION, then
// WM_ENDSESSION, after which the system may end the process at any moment.

#include <QAbstractEventDispatcher>

#include <windows.h>

#include "MainFormFixture.h"
#include "platform/StopRequest.h"
#include "ui/StopSignals.h"

namespace morvane::testing {
namespace {

class SessionEndTest : public MainFormTest {
 protected:
  void TearDown() override {
    ClearStopRequest();
    MainFormTest::TearDown();
  }
  // The message as Windows sends it to a top-level window, through the filters Qt runs first.
  static void Send(UINT message, WPARAM wParam) {
    MSG msg{};
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = 0;
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &msg, &result);
  }
  bool WaitUntilClosed(TMainForm& form) {
    for (int i = 0; i < 200 && form.isVisible(); ++i) QTest::qWait(10);
    return !form.isVisible();
  }
};

TEST_F(SessionEndTest, TheQueryClosesTheWindowWithItsSettingsSaved) {
  TMainForm& form = Start();
  CloseOnStopSignals(form);
  Click("PortSetupButton");
  ClickItem("BootmodeRadio", 2);
  Send(WM_QUERYENDSESSION, 0);
  ASSERT_TRUE(WaitUntilClosed(form));
  const std::string defaults = PathFor("default.cfp");
  EXPECT_EQ(ReadAll(defaults), Config(28800, 1, 1, 2, defaults, ""));
}

TEST_F(SessionEndTest, TheEndSavesTheSettingsAtOnceEvenInTheMiddleOfARun) {
  std::vector<uint8_t> image(0x8000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
  const std::string hex = Write("fw.hex", IntelHex(image));
  TMainForm& form = Start();
  CloseOnStopSignals(form);
  TypeOver(Find<QLineEdit>("HexDateiEdit"), QString::fromStdString(hex));
  const std::string defaults = PathFor("default.cfp");
  std::string savedAtTheEnd;
  FirstPaint end(Find<QWidget>("StaBar"), [&] {
    Send(WM_ENDSESSION, TRUE);
    savedAtTheEnd = ReadAll(defaults);  // before the system may end the process
  });
  QObject::connect(Find<QAbstractButton>("AutoButton"), &QAbstractButton::pressed,
                   [&end] { end.armed = true; });
  Click("AutoButton");
  EXPECT_EQ(savedAtTheEnd, Config(28800, 1, 1, 4, defaults, hex));
  EXPECT_EQ(Status(), "abgebrochen");
  // Had the system not ended it, the window closes and writes nothing more.
  std::filesystem::remove(PathOf(defaults));
  form.close();
  EXPECT_FALSE(std::filesystem::exists(PathOf(defaults)));
}

}  // namespace
}  // namespace morvane::testing
