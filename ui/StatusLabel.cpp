#include "ui/StatusLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QSizePolicy>

namespace morvane {
namespace {

bool IsSeparator(QChar c) {
  return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

}  // namespace

QString ElidedStatusText(const QString& text, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  qsizetype first = -1;
  qsizetype last = -1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!IsSeparator(text[i])) continue;
    if (first < 0) first = i;
    last = i;
  }
  if (first >= 0) {
    // The path runs from the start of the word with its first separator to the end of the word
    // with its last one; blanks inside a folder's name belong to it.
    qsizetype begin = first;
    while (begin > 0 && text[begin - 1] != QLatin1Char(' ')) --begin;
    qsizetype end = last;
    while (end < text.size() && text[end] != QLatin1Char(' ')) ++end;
    const QString before = text.left(begin);
    // Its folders give way first, then the file name too; the words around it stay.
    for (const qsizetype kept : {last + 1, end}) {
      const QString part = text.mid(begin, kept - begin);
      const QString rest = text.mid(kept);
      const int room = width - metrics.horizontalAdvance(before) - metrics.horizontalAdvance(rest);
      const QString shortened = metrics.elidedText(part, Qt::ElideMiddle, room);
      // At least a character on either side of the ellipsis, or the path is no help.
      if (shortened.size() >= 3 && metrics.horizontalAdvance(before + shortened + rest) <= width)
        return before + shortened + rest;
    }
  }
  return metrics.elidedText(text, Qt::ElideMiddle, width);
}

TStatusLabel::TStatusLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // The panel's width comes from the status bar, never from the length of its text.
  setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
  SetFullText(text);
}

void TStatusLabel::SetFullText(const QString& text) {
  full_ = text;
  Fit();
}

void TStatusLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Fit();
}

void TStatusLabel::Fit() {
  const int width = contentsRect().width() - 2 * margin() - (indent() > 0 ? indent() : 0);
  const QString shown = ElidedStatusText(full_, fontMetrics(), width);
  setText(shown);
  setToolTip(shown == full_ ? QString() : full_);
}

}  // namespace morvane
