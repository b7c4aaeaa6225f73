// The own profile's tab bar in the look of each design: text tabs with a
// pill (social) or an underline (brisola) under the selected one, or, in the
// classic design, icon-over-label tabs in one rounded container with the
// selected tab on a diagonal gradient and its icon grown to 110 %. A change
// of the selection moves over 180 ms, at once under reduced motion.
#pragma once

#include "widgets/common/mavu_tabs.h"

class QVariantAnimation;

class ProfileTabBar : public MavuTabs {
  Q_OBJECT

 public:
  explicit ProfileTabBar(QString accessibleName, QWidget* parent = nullptr);

  // The Material icon of a tab's index (0 publications … 4 profile).
  static QString iconOf(int index);
  // 0 while the selection starts to move, 1 once it stands on the new tab.
  qreal selectionProgress() const { return _progress; }
  bool moving() const;
  // Moves the selection's look to the current tab when it stands elsewhere
  // (also after a change made with the bar's signals blocked).
  void followSelection();

 protected:
  void paintEvent(QPaintEvent* event) override;
  QSize tabSizeHint(int index) const override;
  QSize minimumTabSizeHint(int index) const override;

 private:
  void follow(int index);
  QRectF selectionRect() const;

  int _from = -1;
  int _to = -1;
  qreal _progress = 1;
  qreal _grow = 1;
  QVariantAnimation* _move;
  QVariantAnimation* _iconGrow;
};
