// The side menu: logo, "MAVU" and a close button, the profile header, the
// studio sections, then "Быстрый доступ" (the six tabs), "Сообщество" and
// "Приложение". It lies over its host with a dimmed backdrop, keeps the
// keyboard focus inside and closes on Escape, a tap outside or any choice
// (it closes before it reports the choice). Rows rise in once, staggered over
// 360 ms, unless the desktop asks for reduced motion.
#pragma once

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <optional>

#include "screens/home/mavu_menu_section.h"

class MavuDrawerProfileState;
class MavuDrawerProfileHeader;

class MavuDrawerEntry : public QAbstractButton {
  Q_OBJECT

 public:
  MavuDrawerEntry(QString icon, QString title, QString subtitle, bool selected,
                  QWidget* parent = nullptr);
  bool selected() const { return _selected; }
  QSize sizeHint() const override { return {300, 54}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString _icon;
  QString _subtitle;
  bool _selected;
};

class MavuMenuDrawer : public QWidget {
  Q_OBJECT

 public:
  // The width for a host `hostWidth` wide: 356 from 420 on, else 0.9 of it.
  static int widthFor(int hostWidth);

  // Takes `profile` over; the drawer's header shows it and loads it at once.
  MavuMenuDrawer(MavuDrawerProfileState* profile, std::optional<MavuMenuSection> selectedSection,
                 std::optional<int> currentTab, QWidget* host);

  void open();
  void close();
  QWidget* panel() const { return _panel; }
  QList<MavuDrawerEntry*> entries() const;
  MavuDrawerProfileHeader* profileHeader() const { return _profile; }
  // The entrance, 0..1.
  qreal entrance() const { return _entrance.currentValue().toReal(); }

 Q_SIGNALS:
  void sectionChosen(MavuMenuSection section);
  void tabChosen(int index);
  void profileChosen();
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void place();
  void reveal();

  QWidget* _panel;
  MavuDrawerProfileHeader* _profile;
  QList<QPair<QWidget*, qreal>> _blocks;  // block and its start fraction
  QVariantAnimation _entrance;
  bool _closing = false;
};
