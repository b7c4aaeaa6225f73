// A tappable row of the assistant's sheets: an icon, a title over a
// subtitle, and optionally a check mark at its end. Enter and Space tap it;
// it shows a focus ring.
#pragma once

#include <QtWidgets/QAbstractButton>

class MavuAssistantRow : public QAbstractButton {
  Q_OBJECT

 public:
  MavuAssistantRow(QString icon, QString title, QString subtitle, QWidget* parent = nullptr);

  void setIconName(const QString& icon);
  // The icon in the primary colour and a check mark at the end.
  void setMarked(bool marked);
  bool marked() const { return _marked; }
  QString title() const { return text(); }
  const QString& subtitle() const { return _subtitle; }
  // Room kept at the end for controls placed over the row.
  void setTrailingSpace(int pixels);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString _icon;
  QString _subtitle;
  bool _marked = false;
  bool _hover = false;
  int _trailing = 0;
};
