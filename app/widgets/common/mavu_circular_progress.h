// A circular progress indicator in the primary colour (or one of the caller's): spinning while the
// amount is unknown (a still arc under reduced motion), else the amount.
#pragma once

#include <QtCore/QVariantAnimation>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

class MavuCircularProgress : public QWidget {
  Q_OBJECT

 public:
  explicit MavuCircularProgress(qreal diameter = 36, QWidget* parent = nullptr);

  // 0..1, or none for "working".
  void setValue(std::optional<qreal> value);
  std::optional<qreal> value() const { return _value; }
  // None: the theme's progress colour.
  void setColour(std::optional<QColor> colour);
  QColor colour() const;
  // None: a tenth of the diameter, at least 2.5 px.
  void setStrokeWidth(std::optional<qreal> width);
  qreal strokeWidth() const;
  bool spinning() const { return _spin.state() == QAbstractAnimation::Running; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateSpin();

  qreal _diameter;
  std::optional<QColor> _colour;
  std::optional<qreal> _stroke;
  std::optional<qreal> _value;
  qreal _phase = 0;
  QVariantAnimation _spin;
};
