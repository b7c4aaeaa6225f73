// A row of profile badges in the given order, 4 points before each.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

class MavuVerifiedBadge;

class MavuProfileBadges : public QWidget {
  Q_OBJECT

 public:
  explicit MavuProfileBadges(QStringList kinds = {}, qreal size = 16, QWidget* parent = nullptr);

  void setKinds(const QStringList& kinds);
  const QStringList& kinds() const { return _kinds; }
  QList<MavuVerifiedBadge*> badges() const;

 private:
  void rebuild();

  QStringList _kinds;
  qreal _size;
};
