// Lays its widgets out in rows, flowing onto a further row when the next one
// does not fit (buttons and chips on narrow pages).
#pragma once

#include <QtWidgets/QLayout>

class MavuFlowLayout : public QLayout {
 public:
  explicit MavuFlowLayout(QWidget* parent = nullptr, int spacing = 8);
  ~MavuFlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(_items.size()); }
  QLayoutItem* itemAt(int index) const override { return _items.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  QSize minimumSize() const override;
  QSize sizeHint() const override { return minimumSize(); }
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> _items;
  int _gap;
};
