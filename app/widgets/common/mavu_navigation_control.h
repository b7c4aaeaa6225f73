// The common part of the navigation controls: one cell per item, selection by
// the index stored in the item (not its position), arrow keys between cells.
#pragma once

#include <QtWidgets/QWidget>

#include "widgets/common/mavu_navigation_cell.h"

class QBoxLayout;

class MavuNavigationControl : public QWidget {
  Q_OBJECT

 public:
  void setItems(const QList<MavuNavigationItem>& items);
  const QList<MavuNavigationItem>& items() const { return _items; }
  void setSelectedIndex(int index);
  int selectedIndex() const { return _selected; }
  QList<MavuNavigationCell*> cells() const { return _cells; }

 Q_SIGNALS:
  // A cell was tapped: the item's index.
  void selected(int index);

 protected:
  MavuNavigationControl(MavuNavigationCell::Kind kind, Qt::Orientation orientation,
                        QWidget* parent);
  QBoxLayout* row() const { return _row; }
  virtual void cellsRebuilt() {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void syncChecks();

  MavuNavigationCell::Kind _kind;
  Qt::Orientation _orientation;
  QBoxLayout* _row;
  QList<MavuNavigationItem> _items;
  QList<MavuNavigationCell*> _cells;
  int _selected = 0;
};
