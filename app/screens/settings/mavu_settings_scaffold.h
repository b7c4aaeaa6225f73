// The frame of every settings page: an app bar whose title passes through the
// settings table and one scrolling column, centred, at most `maxWidth` wide.
#pragma once

#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <limits>

#include "screens/settings/mavu_settings_navigation.h"

class QScrollArea;
class QVBoxLayout;
class MavuAppBar;

class MavuSettingsScaffold : public QWidget {
  Q_OBJECT

 public:
  MavuSettingsScaffold(QString title, MavuSettingsNavigationRef navigation,
                       int maxWidth = std::numeric_limits<int>::max(), QWidget* parent = nullptr);

  // The column the page's controls go into, top to bottom.
  QVBoxLayout* column() const { return _column; }
  QScrollArea* scrollArea() const { return _scroll; }
  MavuAppBar* appBar() const { return _bar; }
  const MavuSettingsNavigationRef& navigation() const { return _navigation; }
  // Off while a photo is dragged in the keyboard preview.
  void setScrollingEnabled(bool enabled);
  bool scrollingEnabled() const { return _scrolling; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Esc goes back as the bar's arrow does.
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString _title;
  MavuSettingsNavigationRef _navigation;
  MavuAppBar* _bar;
  QScrollArea* _scroll;
  QVBoxLayout* _column;
  bool _scrolling = true;
};

// An upper-case caption in the secondary accent, shown as given.
class MavuSectionCaption : public QLabel {
  Q_OBJECT

 public:
  explicit MavuSectionCaption(const QString& text, QWidget* parent = nullptr);
};
