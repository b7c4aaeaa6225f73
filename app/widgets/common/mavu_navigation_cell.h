// One destination of the navigation controls (bottom navigation, navigation
// bar and rail): icon in a pill, label below, checkable, long-pressable.
#pragma once

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QAbstractButton>

#include <QtCore/QTimer>

struct MavuNavigationItem {
  int index = 0;
  QString label;         // Russian; shown through the navigation texts
  QString icon;          // Material icon name
  QString selectedIcon;  // shown while selected (the icon when empty)
};

class MavuNavigationCell : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Kind { BottomNavigation, Bar, Rail };

  MavuNavigationCell(Kind kind, MavuNavigationItem item, QWidget* parent = nullptr);

  const MavuNavigationItem& item() const { return _item; }
  // The label in the interface language.
  QString shownLabel() const;
  // The pill of the selected cell is tinted (bottom navigation only).
  void setTinted(bool tinted);
  bool tinted() const { return _tinted; }
  void setLongPressEnabled(bool enabled) { _longPressEnabled = enabled; }
  void retranslate();

  QSize sizeHint() const override;

 Q_SIGNALS:
  void longPressed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void fadeTo(qreal target);

  Kind _kind;
  MavuNavigationItem _item;
  bool _tinted = false;
  bool _longPressEnabled = false;
  bool _longPressFired = false;
  qreal _tint = 0;  // 0..1, cross-faded
  QVariantAnimation _fade;
  QTimer _longPress;
};
