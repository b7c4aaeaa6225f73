// One row of the profile's sheets: an icon, a title, an optional subtitle and
// an optional chevron; a button for the keyboard (Enter, Space) with the
// focus ring, and for screen readers.
#pragma once

#include <QtWidgets/QAbstractButton>

class MavuProfileSheetRow : public QAbstractButton {
  Q_OBJECT

 public:
  MavuProfileSheetRow(QString iconName, QString title, QString subtitle = {}, bool chevron = false,
                      QWidget* parent = nullptr);

  const QString& title() const { return _title; }
  const QString& subtitle() const { return _subtitle; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString _icon;
  QString _title;
  QString _subtitle;
  bool _chevron;
};
