// A status text longer than the status panel: what stays in view, and where the rest is.

#include <QFontMetrics>

#include "MainFormFixture.h"
#include "platform/Files.h"
#include "ui/ControlsReport.h"
#include "ui/StatusLabel.h"

namespace morvane::testing {
namespace {

const QString Ellipsis = QString(QChar(0x2026));

TEST(ElidedStatusTextTest, APathLosesItsMiddleAndTheOutcomeStays) {
  QFont font;
  font.setPixelSize(11);
  const QFontMetrics metrics(font);
  const QString folders = QStringLiteral(
      "/home/prüfer/Projekte/Kunde Müller/Lüfter-Steuerung/"
      "Version 3/Ausgabe");
  const struct {
    const char* what;
    QString text;
    QString start;  // what the shown text begins with
    QString end;    // and ends with
  } cases[] = {
      {"file name and outcome after a long path",
       folders + QStringLiteral("/Lüfter.hex gibt es nicht!"), QStringLiteral("/h"),
       QStringLiteral("Lüfter.hex gibt es nicht!")},
      {"a Windows path with blanks in its folders",
       QStringLiteral("C:\\Users\\Prüfer\\Eigene Dateien\\Kunde Müller\\Lüfter Steuerung\\"
                      "Version 3\\board.cfp geladen"),
       QStringLiteral("C:\\"), QStringLiteral("board.cfp geladen")},
      {"a text before the path",
       QStringLiteral("Datei ") + folders + QStringLiteral("/fw.s19 fehlerhaft!"),
       QStringLiteral("Datei /"), QStringLiteral("fehlerhaft!")},
      {"no path",
       QStringLiteral("Fehler bei 00001000 ist: FF soll: 03, ") + QString(60, QLatin1Char('x')) +
           QStringLiteral(" und mehr"),
       QStringLiteral("Fehler bei"), QStringLiteral("und mehr")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // From the narrowest panel that can keep the start and the end (the font's widths differ
    // between systems) to one pixel short of the whole text.
    const int full = metrics.horizontalAdvance(c.text);
    const int narrowest =
        2 * std::max(metrics.horizontalAdvance(c.start), metrics.horizontalAdvance(c.end)) +
        metrics.horizontalAdvance(Ellipsis) + 4 * metrics.horizontalAdvance(QLatin1Char('W'));
    ASSERT_LT(narrowest, full);
    for (int width : {narrowest, (narrowest + full) / 2, full - 1}) {
      const QString shown = ElidedStatusText(c.text, metrics, width);
      EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
      EXPECT_TRUE(shown.contains(Ellipsis)) << shown.toStdString();
      EXPECT_TRUE(shown.startsWith(c.start)) << shown.toStdString();
      EXPECT_TRUE(shown.endsWith(c.end)) << shown.toStdString();
    }
    // Room enough: the text as it is.
    EXPECT_EQ(ElidedStatusText(c.text, metrics, metrics.horizontalAdvance(c.text)), c.text);
  }
}

using StatusPanelTest = MainFormTest;

TEST_F(StatusPanelTest, ALongStatusTextIsElidedInItsPathAndWholeInTheTooltip) {
  TMainForm& form = Start();
  // In the form the dialog hands back: the system's separators.
  const std::string missing = Utf8Of(
      (dir_ /
       PathOf("Kunde Müller/Lüfter-Steuerung/Version 3/Ausgabe für die Fertigung/Lüfter.hex"))
          .make_preferred());
  AnswerFileDialog(missing);
  Click("HexLadeButton");
  const std::string whole = missing + " gibt es nicht!";
  EXPECT_EQ(Status(), whole) << "the operations and scripts see the whole text";

  auto* panel = Find<TStatusLabel>("StatusPanel");
  const QString shown = panel->text();
  EXPECT_TRUE(shown.contains(Ellipsis)) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("Lüfter.hex gibt es nicht!"))) << shown.toStdString();
  EXPECT_LE(panel->fontMetrics().horizontalAdvance(shown), panel->contentsRect().width());
  EXPECT_EQ(panel->toolTip().toStdString(), whole);
  EXPECT_NE(ControlsReport(form).find("\nStatusPanel.Caption=" + whole + "\n"), std::string::npos);

  // A wider window shows it all, and a text that fits needs no tooltip.
  form.resize(panel->fontMetrics().horizontalAdvance(QString::fromStdString(whole)) + 200,
              TMainForm::ClientHeight);
  EXPECT_EQ(panel->text().toStdString(), whole);
  EXPECT_TRUE(panel->toolTip().isEmpty());
  form.resize(TMainForm::ClientWidth, TMainForm::ClientHeight);
  EXPECT_TRUE(panel->text().contains(Ellipsis));
  Click("PortSetupButton");
  ClickItem("BootmodeRadio", 3);
  EXPECT_EQ(panel->text().toStdString(), "COM 1 (28800 Bd) offen");
  EXPECT_TRUE(panel->toolTip().isEmpty());
}

}  // namespace
}  // namespace morvane::testing
