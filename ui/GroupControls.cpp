#include "ui/GroupControls.h"

#include <QEvent>
#include <QPainter>
#include <QRadioButton>
#include <algorithm>

namespace morvane {

TGroupBox::TGroupBox(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent), client_(new QWidget(this)) {
  PlaceClient();
}

void TGroupBox::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  PlaceClient();
}

void TGroupBox::changeEvent(QEvent* event) {
  QGroupBox::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) PlaceClient();
}

void TGroupBox::paintEvent(QPaintEvent*) {
  // Drawn as the platform draws it: an etched frame whose top line runs through the middle of
  // the caption, so that the client area begins right below the caption.
  QPainter painter(this);
  const QFontMetrics metrics = fontMetrics();
  const QRect frame = rect().adjusted(0, metrics.height() / 2, -1, -1);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  painter.setPen(palette().color(QPalette::Light));
  painter.drawRect(frame.adjusted(1, 1, 0, 0));
  if (title().isEmpty()) return;
  const QRect caption(6, 0, metrics.horizontalAdvance(title()) + 4, metrics.height());
  painter.fillRect(caption, palette().color(QPalette::Window));
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(caption, Qt::AlignCenter, title());
}

void TGroupBox::PlaceClient() {
  // The platform's group box: the caption's text height plus a 2-pixel edge at the top, 2-pixel
  // edges elsewhere. The window's positions were laid out against this client area.
  const int top = fontMetrics().height() + 2;
  client_->setGeometry(2, top, std::max(0, width() - 4), std::max(0, height() - top - 2));
  LayoutClient();
}

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : TGroupBox(caption, parent), buttons_(new QButtonGroup(this)) {
  for (int i = 0; i < items.size(); ++i)
    buttons_->addButton(new QRadioButton(items[i], Client()), i);
  LayoutClient();
}

int TRadioGroup::ItemIndex() const {
  return buttons_->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
  QAbstractButton* button = buttons_->button(index);
  if (button != nullptr) {
    button->setChecked(true);
    return;
  }
  // An exclusive group does not let its last checked button go.
  buttons_->setExclusive(false);
  for (QAbstractButton* b : buttons_->buttons()) b->setChecked(false);
  buttons_->setExclusive(true);
}

void TRadioGroup::LayoutClient() {
  if (buttons_ == nullptr) return;  // called from the base constructor
  const QList<QAbstractButton*> items = buttons_->buttons();
  if (items.isEmpty()) return;
  // Items keep their natural height; the free height is shared out as equal gaps.
  const int n = static_cast<int>(items.size());
  const int itemHeight = items.front()->sizeHint().height();
  const int width = Client()->width() - 12;
  const int gap = std::max(0, (Client()->height() - n * itemHeight) / (n + 1));
  for (int i = 0; i < n; ++i)
    items[i]->setGeometry(6, gap + i * (itemHeight + gap), width, itemHeight);
}

}  // namespace morvane
