// An avatar with the status badge: a primary-coloured circle with a
// surface-coloured border holding the pulsing status icon, placed at an
// alignment inside the avatar's box. The badge lets clicks through to the
// avatar; without a status the avatar stands alone.
#pragma once

#include <QtWidgets/QWidget>

#include <optional>

#include "services/profile/mavu_activity_status.h"

class MavuActivityPulse;

class MavuActivityAvatar : public QWidget {
  Q_OBJECT

 public:
  MavuActivityAvatar(QWidget* child, std::optional<MavuActivityStatus> status, qreal badgeSize,
                     Qt::Alignment alignment, QWidget* parent = nullptr);

  void setStatus(const std::optional<MavuActivityStatus>& status);
  QWidget* child() const { return _child; }
  // Null without a status.
  QWidget* badge() const { return _badge; }
  MavuActivityPulse* pulse() const { return _pulse; }

  // The badge of a list delegate: the circle and the icon at `scale`.
  static void paintBadge(QPainter& painter, const QRectF& circle, const MavuActivityStatus& status,
                         qreal scale = 1);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  QWidget* _child;
  qreal _badgeSize;
  Qt::Alignment _alignment;
  QWidget* _badge = nullptr;
  MavuActivityPulse* _pulse = nullptr;
};
