// The file dialogs on a real screen: a name typed into one and taken with Enter leaves nothing of
// the dialog behind, neither its completion list over the window nor a list that swallows the
// next click.

#include <QPushButton>
#include <QWindow>

#include "MainFormFixture.h"

namespace morvane::testing {
namespace {

QWidgetList VisiblePopups() {
  QWidgetList popups;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowType() == Qt::Popup) popups << top;
  return popups;
}

std::string Names(const QWidgetList& widgets) {
  std::string names;
  for (QWidget* w : widgets)
    names += std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() + ";";
  return names;
}

struct DialogCase {
  const char* button;              // opens the dialog
  const char* typed;               // the name the user types, a prefix of other files there
  std::vector<const char*> files;  // in the folder the dialog opens in
  const char* chosen;              // the file that the typed name stands for
  const char* field;               // the edit that shows it; none: the file is written
  const char* name;
  friend void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.button; }
};

class FileDialogScreenTest : public MainFormTest, public ::testing::WithParamInterface<DialogCase> {
 protected:
  // A click as the window system delivers it: an open popup takes it first.
  void ClickOnScreen(QWidget* control) {
    QWidget* window = control->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      control->mapTo(window, control->rect().center()));
  }
};

TEST_P(FileDialogScreenTest, ATypedNameTakenWithEnterLeavesNoListAndAutoStartsAtTheNextClick) {
  const DialogCase& c = GetParam();
  for (const char* file : c.files) Write(file, IntelHex({1, 2, 3, 4}));
  TMainForm& form = Start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // A short read-out, should the dialog be the read-out's, from the port that a settings change
  // opens.
  TypeOver(Find<QLineEdit>("AusleseBisEdit"), "bis 000000FF");
  form.HWChanged();
  bool listShown = false;
  bool dialogSeen = false;
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialogSeen = true;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // Key by key as the window system delivers them (to an open list first), with time for the
    // dialog to list its folder in the background.
    for (const char* key = c.typed; *key != '\0'; ++key) {
      QTest::keyClick(dialog->windowHandle(), *key);
      QTest::qWait(30);
    }
    QTest::qWait(200);
    listShown = !VisiblePopups().isEmpty();
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
  });
  ClickOnScreen(Find<QPushButton>(c.button));
  for (int i = 0; i < 300 && !dialogSeen; ++i) QTest::qWait(10);
  for (int i = 0; i < 300 && QApplication::activeModalWidget() != nullptr; ++i) QTest::qWait(10);
  ASSERT_TRUE(dialogSeen);
  ASSERT_TRUE(listShown) << "the folder's names were offered while typing";
  // Enter took the typed name, not a name from the list.
  if (c.field != nullptr)
    EXPECT_EQ(Text(c.field).toStdString(), PathFor(c.chosen));
  else
    EXPECT_TRUE(std::filesystem::exists(PathFor(c.chosen))) << Status();
  QTest::qWait(100);
  EXPECT_EQ(Names(VisiblePopups()), "") << "a list of the dialog is still on screen";

  int autoRuns = 0;
  QObject::connect(Find<QPushButton>("AutoButton"), &QPushButton::clicked,
                   [&autoRuns] { ++autoRuns; });
  ClickOnScreen(Find<QPushButton>("AutoButton"));
  QTest::qWait(50);
  EXPECT_EQ(autoRuns, 1) << "the click on AUTO started AUTO";
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, FileDialogScreenTest,
    ::testing::Values(
        DialogCase{"HexLadeButton",
                   "fw.hex",
                   {"fw.hex", "fw.hex.alt"},
                   "fw.hex",
                   "HexDateiEdit",
                   "Hexfile"},
        DialogCase{"KonfigLadeButton",
                   "board",
                   {"board.cfp", "board-2.cfp"},
                   "board.cfp",
                   "KonfigDateiEdit",
                   "Konfiguration"},
        DialogCase{
            "AusleseButton", "neu", {"neu-alt.bin", "neu-2.bin"}, "neu.bin", nullptr, "Auslesen"}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvane::testing
