// A status as one or more lines of semi-bold text in the primary colour,
// with an optional leading icon (always a still equaliser for a broadcast);
// as narrow as its content, the text cut with an ellipsis.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "services/profile/mavu_activity_status.h"

class MavuActivityLabel : public QWidget {
  Q_OBJECT

 public:
  MavuActivityLabel(MavuActivityStatus status, qreal fontSize, bool showIcon, int maxLines,
                    QWidget* parent = nullptr);

  void setStatus(const MavuActivityStatus& status);
  const MavuActivityStatus& status() const { return _status; }
  // The text shown (localised unless custom or a broadcast).
  QString text() const;
  // Empty without an icon; "equalizer" for a broadcast.
  QString leadingIcon() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // What the label draws, for list delegates, inside `rect`; gives the width
  // it used.
  static qreal paint(QPainter& painter, const QRectF& rect, const MavuActivityStatus& status,
                     qreal fontSize, bool showIcon, int maxLines, const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MavuActivityStatus _status;
  qreal _fontSize;
  bool _showIcon;
  int _maxLines;
};
