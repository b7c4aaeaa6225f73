// "Настройки": the hub the menu's settings section shows, one card per
// settings page; a card pushes its page through the navigation.
#pragma once

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <memory>

#include "screens/settings/mavu_settings_navigation.h"

class QLabel;
class MavuServices;

// One card of the hub: icon, title over subtitle, chevron; the whole card is
// the button.
class MavuSettingsCard : public QAbstractButton {
  Q_OBJECT

 public:
  MavuSettingsCard(QString iconName, QWidget* parent = nullptr);
  void setTexts(const QString& title, const QString& subtitle);
  const QString& subtitle() const { return _subtitle; }
  QSize sizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _icon;
  QString _subtitle;
};

class MavuSettingsScreen : public QWidget {
  Q_OBJECT

 public:
  MavuSettingsScreen(std::shared_ptr<MavuServices> services, MavuSettingsNavigationRef navigation,
                     QWidget* parent = nullptr);

  // The eight cards in their order.
  const QList<MavuSettingsCard*>& cards() const { return _cards; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void retext();
  void open(int index);

  std::shared_ptr<MavuServices> _services;
  MavuSettingsNavigationRef _navigation;
  QLabel* _heading;
  QLabel* _subtitle;
  QList<MavuSettingsCard*> _cards;
};
