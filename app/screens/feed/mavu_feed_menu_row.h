// One row of the feed's sheets: a 42 px tile with the icon in the accent
// colour on a light primary tint, a title and an optional muted subtitle.
// Enter, Space or a click press it; the focus ring shows the keyboard's place.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>

class MavuFeedMenuRow : public QAbstractButton {
  Q_OBJECT

 public:
  MavuFeedMenuRow(QString icon, QString title, QString subtitle = {}, QWidget* parent = nullptr);

  const QString& title() const { return _title; }
  const QString& subtitle() const { return _subtitle; }
  // The red accent of the delete row.
  void setInk(const QColor& ink) {
    _ink = ink;
    update();
  }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString _icon;
  QString _title;
  QString _subtitle;
  QColor _ink;
};
