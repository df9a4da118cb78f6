#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

namespace morvane {

// A group box whose children sit in its client area below the caption, as positions in the
// window's description are meant: child coordinates count from the client area's corner.
class TGroupBox : public QGroupBox {
 public:
  TGroupBox(const QString& caption, QWidget* parent);
  QWidget* Client() const { return client_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  virtual void LayoutClient() {}

 private:
  void PlaceClient();
  QWidget* client_;
};

// A radio group: one item per line, spread evenly over the client height. The item number is the
// value; -1 when no item is selected.
class TRadioGroup : public TGroupBox {
 public:
  TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
  int ItemIndex() const;
  // A value outside the items leaves none selected.
  void SetItemIndex(int index);
  QButtonGroup* Buttons() const { return buttons_; }

 protected:
  void LayoutClient() override;

 private:
  QButtonGroup* buttons_;
};

}  // namespace morvane
