#include "ui/ControlsReport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>

#include "ui/GroupControls.h"
#include "ui/StatusLabel.h"

namespace morvane {
namespace {

class Lines {
 public:
  void Add(const QString& name, const char* property, const QString& value) {
    QString v = value;
    v.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text_ += (name + QLatin1Char('.') + QLatin1String(property) + QLatin1Char('=') + v +
              QLatin1Char('\n'))
                 .toStdString();
  }
  void Add(const QString& name, const char* property, int value) {
    Add(name, property, QString::number(value));
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

void AddControl(Lines& lines, const QWidget* w) {
  const QString name = w->objectName();
  if (const auto* radio = dynamic_cast<const TRadioGroup*>(w)) {
    lines.Add(name, "ItemIndex", radio->ItemIndex());
  } else if (const auto* group = dynamic_cast<const TGroupBox*>(w)) {
    lines.Add(name, "Visible", group->isVisibleTo(w->window()) ? 1 : 0);
  } else if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
    lines.Add(name, "Text", edit->text());
  } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
    lines.Add(name, "Text", combo->currentText());
    lines.Add(name, "ItemIndex", combo->currentIndex());
    lines.Add(name, "Items.Count", combo->count());
  } else if (const auto* check = qobject_cast<const QCheckBox*>(w)) {
    lines.Add(name, "Checked", check->isChecked() ? 1 : 0);
  } else if (const auto* list = qobject_cast<const QListWidget*>(w)) {
    lines.Add(name, "Items.Count", list->count());
    for (int i = 0; i < list->count(); ++i)
      lines.Add(name, QStringLiteral("Items[%1]").arg(i).toLatin1().constData(),
                list->item(i)->text());
  } else if (const auto* status = dynamic_cast<const TStatusLabel*>(w)) {
    lines.Add(name, "Caption", status->FullText());  // also what an elided panel cannot show
  } else if (const auto* label = qobject_cast<const QLabel*>(w)) {
    lines.Add(name, "Caption", label->text());
  }
}

}  // namespace

std::string ControlsReport(const QWidget& window) {
  Lines lines;
  lines.Add(window.objectName(), "Caption", window.windowTitle());
  for (const QWidget* w : window.findChildren<QWidget*>()) {
    // Qt's own parts of a control carry names of the form qt_...
    if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) continue;
    if (w->window() != &window) continue;  // inside a dialog of its own
    AddControl(lines, w);
  }
  for (const QWidget* top : QApplication::topLevelWidgets()) {
    if (top == &window || !top->isVisible() || top->windowType() == Qt::ToolTip) continue;
    if (!(top->windowType() == Qt::Dialog || top->windowType() == Qt::Window)) continue;
    lines.Add(QStringLiteral("Dialog"), "Caption", top->windowTitle());
    const auto* box = qobject_cast<const QMessageBox*>(top);
    lines.Add(QStringLiteral("Dialog"), "Text", box ? box->text() : QString());
  }
  return lines.Text();
}

}  // namespace morvane
