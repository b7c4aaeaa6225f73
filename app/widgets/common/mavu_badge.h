// A small count badge (unread messages, requests); a dot without a count.
#pragma once

#include <QtWidgets/QWidget>

class MavuBadge : public QWidget {
  Q_OBJECT

 public:
  explicit MavuBadge(int count = 0, QWidget* parent = nullptr);

  void setCount(int count);
  int count() const { return _count; }
  // "99+" above 99; empty for a dot.
  QString shownText() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int _count;
};
