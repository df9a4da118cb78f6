#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Beep.h"
#include "platform/VirtualClock.h"
#include "serial/PortMapping.h"
#include "settings/Settings.h"
#include "sim/SimulatedChip.h"
#include "tests/support/TestFolder.h"
#include "tests/support/UserSettingsEnv.h"
#include "ui/GroupControls.h"
#include "ui/MainForm.h"

namespace morvane::testing {

// Runs act at the first paint of a control once armed.
class FirstPaint final : public QObject {
 public:
  FirstPaint(QWidget* control, std::function<void()> act) : act_(std::move(act)) {
    control->installEventFilter(this);
  }
  bool armed = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (armed && act_ && event->type() == QEvent::Paint) std::exchange(act_, nullptr)();
    return false;
  }

 private:
  std::function<void()> act_;
};

// The window as a user meets it: a fresh program folder holding the shipped targets.cfi, the
// simulated chip on COM1, virtual time and a beep recorder.
class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestFolder("morvane-ui-");
    std::filesystem::copy_file(std::filesystem::path(MORVANE_SOURCE_DIR) / "data" / "targets.cfi",
                               dir_ / "targets.cfi");
    qputenv("MORVANE_COM1", "sim");
    // A program folder without write access falls back to the user's folder: never the real one.
    qputenv(UserSettingsVariable, QByteArray::fromStdString(PathFor("user-config")));
    SetSimulatedDriverFactory([this] { return chip_->MakeDriver(); });
    SetBeepHandler([this](BeepKind kind) { beeps_.push_back(kind); });
  }

  void TearDown() override {
    form_.reset();
    SetBeepHandler({});
    SetSimulatedDriverFactory({});
    qunsetenv("MORVANE_COM1");
    qunsetenv(UserSettingsVariable);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Call before Start: the chip is attached whenever the window opens COM1.
  void UseChip(const sim::ChipConfig& config) {
    chip_ = std::make_unique<sim::SimulatedChip>(config);
  }

  TMainForm& Start(const QStringList& arguments = {}) { return StartIn(Folder(), arguments); }
  TMainForm& StartIn(const std::string& programDir, const QStringList& arguments = {}) {
    form_ = std::make_unique<TMainForm>(arguments, programDir);
    form_->show();
    return *form_;
  }

  std::string Folder() const { return (dir_ / "").string(); }
  std::string PathFor(const std::string& name) const { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::string& content) const {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << content;
    return PathFor(name);
  }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A configuration file as WriteConfigFile lays it out.
  static std::string Config(int baud, int com, int reset, int boot, const std::string& ini,
                            const std::string& hex, int laber = 9600) {
    return "BAUD    " + std::to_string(baud) + "\r\nCOM     " + std::to_string(com) +
           "\r\nRESET   " + std::to_string(reset) + "\r\nBOOT    " + std::to_string(boot) +
           "\r\nAPSTART 0\r\nUNLOCK  0\r\nCHIPNAM STM32F???\r\nFLASH   134217728\r\n"
           "FLENG   262144\r\nPAGES   1\r\nPAGETYP P\r\nINI     " +
           ini + "\r\nHEX     " + hex + "\r\nLABER   " + std::to_string(laber) + "\r\n";
  }

  // An Intel HEX file of these bytes from offset start on, 16 bytes a record.
  static std::string IntelHex(const std::vector<uint8_t>& bytes, uint32_t start = 0) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    const auto put = [&text](uint8_t b, uint8_t& sum) {
      text += digits[b >> 4];
      text += digits[b & 15];
      sum = static_cast<uint8_t>(sum + b);
    };
    for (size_t at = 0; at < bytes.size(); at += 16) {
      const size_t n = std::min<size_t>(16, bytes.size() - at);
      const uint32_t address = start + static_cast<uint32_t>(at);
      uint8_t sum = 0;
      text += ':';
      put(static_cast<uint8_t>(n), sum);
      put(static_cast<uint8_t>(address >> 8), sum);
      put(static_cast<uint8_t>(address), sum);
      put(0, sum);
      for (size_t i = 0; i < n; ++i) put(bytes[at + i], sum);
      uint8_t ignored = 0;
      put(static_cast<uint8_t>(-sum), ignored);
      text += "\r\n";
    }
    return text + ":00000001FF\r\n";
  }

  template <class T>
  T* Find(const char* name) const {
    T* widget = form_->findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) ADD_FAILURE() << "no control " << name;
    return widget;
  }
  QString Text(const char* name) const {
    if (auto* combo = form_->findChild<QComboBox*>(QString::fromLatin1(name)))
      return combo->currentText();
    return Find<QLineEdit>(name)->text();
  }
  std::string Status() const { return form_->StatusBar().Text(); }
  void Click(const char* name) { QTest::mouseClick(Find<QAbstractButton>(name), Qt::LeftButton); }
  // A click on one item of a radio group.
  void ClickItem(const char* group, int item) {
    QTest::mouseClick(Find<TRadioGroup>(group)->Buttons()->button(item), Qt::LeftButton);
  }
  int ItemIndex(const char* group) const { return Find<TRadioGroup>(group)->ItemIndex(); }
  QStringList Lines(const char* name) const {
    QStringList lines;
    auto* list = Find<QListWidget>(name);
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
  }
  // What the user types over the whole text of an edit or editable combo box.
  void TypeOver(QWidget* edit, const QString& text) {
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }
  // Choosing a line from the drop-down list of a combo box, with a click into the open list.
  void Choose(const char* comboName, int index) {
    auto* combo = Find<QComboBox>(comboName);
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    const QModelIndex item = view->model()->index(index, 0);
    view->scrollTo(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
  }

  // Answers the next modal dialog that opens: act gets it and must close it.
  static void WhenModal(std::function<void(QWidget*)> act) {
    auto* poll = new QTimer;
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      poll->stop();
      poll->deleteLater();
      act(modal);
    });
    poll->start();
  }
  // What the user types into the dialog's file name field.
  // The selection goes with it: a dialog that opens in a folder lists it in the background and
  // marks the file chosen last there, which would otherwise win over the typed name.
  static void TypeFileName(QFileDialog* dialog, const std::string& fileName) {
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    dialog->selectFile(QString::fromStdString(fileName));
    field->setText(QString::fromStdString(fileName));
  }
  // The file dialog gets this name typed in and accepted.
  static void AnswerFileDialog(const std::string& fileName) {
    WhenModal([fileName](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      TypeFileName(dialog, fileName);
      static_cast<QDialog*>(dialog)->accept();  // as the dialog's own button does
    });
  }
  // The next error report is read into text and closed.
  static void CatchErrorReport(QString& text) {
    WhenModal([&text](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->icon(), QMessageBox::Critical);
      text = box->text();
      box->done(QMessageBox::Ok);
    });
  }

  std::filesystem::path dir_;
  VirtualClock clock_;
  ScopedClock scopedClock_{clock_};
  std::unique_ptr<sim::SimulatedChip> chip_ = std::make_unique<sim::SimulatedChip>();
  std::vector<BeepKind> beeps_;
  std::unique_ptr<TMainForm> form_;  // last: goes before the chip it talks to
};

}  // namespace morvane::testing
