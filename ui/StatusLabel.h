#pragma once

#include <QLabel>
#include <QString>

class QFontMetrics;

namespace morvane {

// What of text fits into width pixels: all of it when it fits; else a path in it (the words from
// the first to the last one holding a '/' or '\') loses the middle of its folders, so that the
// path's start, the file name at its end and the outcome after it stay ("/home/…/Lüfter.hex gibt
// es nicht!"), and the middle of the file name too when that is not enough; a text without a
// path, or one whose words around the path leave no room, loses its own middle.
QString ElidedStatusText(const QString& text, const QFontMetrics& metrics, int width);

// The status panel: it holds the whole text, shows what fits of it (ElidedStatusText) and, when
// that is not all, offers the whole text as its tooltip.
class TStatusLabel final : public QLabel {
 public:
  explicit TStatusLabel(const QString& text, QWidget* parent = nullptr);

  void SetFullText(const QString& text);
  const QString& FullText() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Fit();

  QString full_;
};

}  // namespace morvane
