#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>

#include "MainFormFixture.h"
#include "ui/QtTexts.h"
#include "ui/SystemDialogs.h"

namespace morvane::testing {
namespace {

class QtTextsTest : public MainFormTest {};

// The file dialogs are Qt's with its buttons in German, except on Windows, where they are the
// system's own; Qt's stand in there where the platform has none (offscreen), German as well.
TEST_F(QtTextsTest, FileDialogsSpeakGermanOnEverySystem) {
  ASSERT_TRUE(InstallGermanQtTexts(*QCoreApplication::instance()));
  Start();
  for (const auto& [name, accept] :
       {std::pair{"BinSaveDialog", "Speichern"}, std::pair{"HexOpenDialog", "Öffnen"},
        std::pair{"KonfigOpenDialog", "Öffnen"}}) {
    auto* dialog = form_->findChild<QFileDialog*>(QString::fromLatin1(name));
    ASSERT_NE(dialog, nullptr) << name;
    EXPECT_EQ(dialog->testOption(QFileDialog::DontUseNativeDialog), !UseSystemFileDialogs())
        << name;
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr) << name;
    QStringList texts;
    for (QAbstractButton* b : buttons->buttons()) texts << b->text().remove(QLatin1Char('&'));
    EXPECT_TRUE(texts.contains(QString::fromUtf8(accept)))
        << name << ": " << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Abbrechen")))
        << name << ": " << texts.join(u'|').toStdString();
  }
}

}  // namespace
}  // namespace morvane::testing
