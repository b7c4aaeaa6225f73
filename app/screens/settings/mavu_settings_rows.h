// Rows the settings pages share: a switch with title and subtitle, a row of
// choice chips, and the keyboard style tile.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>

#include "screens/settings/mavu_settings_navigation.h"

class QButtonGroup;
class QLabel;
class MavuChip;
class MavuSettingsCard;
class MavuSwitch;

class MavuSwitchRow : public QWidget {
  Q_OBJECT

 public:
  MavuSwitchRow(QString title, QString subtitle, QWidget* parent = nullptr);
  // Texts passed through `translate` at every theme or language change.
  void setTranslator(std::function<QString(const QString&)> translate);
  MavuSwitch* toggle() const { return _switch; }
  void setValue(bool on);
  QString titleText() const;

 Q_SIGNALS:
  void changed(bool on);

 private:
  void retext();

  QString _title;
  QString _subtitle;
  std::function<QString(const QString&)> _translate;
  QLabel* _titleLabel;
  QLabel* _subtitleLabel;
  MavuSwitch* _switch;
};

// Exclusive chips in a wrapping row; arrows move between them. `chosen` is
// called only when a chip becomes selected.
class MavuChoiceChips : public QWidget {
  Q_OBJECT

 public:
  MavuChoiceChips(const QStringList& labels, std::function<void(int)> chosen,
                  QWidget* parent = nullptr);
  void setSelected(int index);
  int selected() const;
  MavuChip* chip(int index) const;
  int count() const;
  void setChipsEnabled(bool enabled);

 private:
  QButtonGroup* _group;
  bool _setting = false;
};

// "Стиль клавиатуры" with the current style; pushes the style page.
MavuSettingsCard* mavuKeyboardStyleTile(const MavuSettingsNavigationRef& navigation);

// Applies `apply` now and again at every design or language change.
void mavuSettingsOnTheme(QObject* context, std::function<void()> apply);

// A page-filling scroll area on the background colour; returns the widget
// the page's content goes into.
QWidget* mavuSettingsScroll(QWidget* page);

// A thin line in the outline colour.
QWidget* mavuSettingsDivider();
// A label in plain text with a pixel size, weight and palette role colour
// taken at each theme change.
QLabel* mavuSettingsLabel(const QString& text, int pixelSize, int weight, bool muted);
