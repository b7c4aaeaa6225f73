// A name on one line followed by its badges. The name gives way: it is cut
// with an ellipsis so the badges always stay visible.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include "theme/mavu_theme.h"

class MavuProfileBadges;

class MavuAccountName : public QWidget {
  Q_OBJECT

 public:
  explicit MavuAccountName(QString title = {}, QStringList badgeKinds = {},
                           MavuTextStyle style = mavuTheme().text.titleMedium, qreal badgeSize = 16,
                           QWidget* parent = nullptr);

  void setTitle(const QString& title);
  const QString& title() const { return _title; }
  // The title as it is drawn at the current width.
  QString shownTitle() const;
  MavuProfileBadges* badges() const { return _badges; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  int titleWidth() const;

  QString _title;
  MavuTextStyle _style;
  MavuProfileBadges* _badges;
};
