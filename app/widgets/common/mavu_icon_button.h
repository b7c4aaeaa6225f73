// A round button showing a Material icon; its tooltip is its accessible name.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>

class MavuIconButton : public QAbstractButton {
  Q_OBJECT

 public:
  MavuIconButton(QString iconName, QString tooltip, QWidget* parent = nullptr);

  void setIconName(const QString& name);
  const QString& iconName() const { return _iconName; }
  // The icon colour; the theme's icon colour (muted) when not set.
  void setColor(const QColor& color);
  void setIconSize(qreal size);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString _iconName;
  QColor _color;
  qreal _iconSize = 24;
  bool _hover = false;
};
