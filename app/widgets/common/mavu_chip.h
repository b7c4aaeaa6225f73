// A filter or choice chip: a pill with a label, checkable, no check mark.
#pragma once

#include <QtWidgets/QAbstractButton>

class MavuChip : public QAbstractButton {
  Q_OBJECT

 public:
  explicit MavuChip(QString label, QWidget* parent = nullptr);

  // A leading icon (Material name), optional.
  void setIconName(const QString& name);
  // Compact chips keep half the label's inner padding (denser pages).
  void setCompact(bool compact);
  bool compact() const { return _compact; }
  QSize sizeHint() const override;

  // The label colour of the current state: disabled, then selected, then default.
  QColor labelColor() const;
  QColor backgroundColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The label's padding inside the chip's own, each side.
  QSizeF labelPadding() const;

  QString _iconName;
  bool _compact = false;
};
