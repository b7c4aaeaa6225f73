// Puts the theme onto Qt: the Fusion style, an application palette from the
// design's colours and one style sheet generated from the theme for the
// shapes a palette cannot express (corner radii, paddings, borders). A design
// or language change restyles every open window at once and tells screens to
// rebuild through `changed`.
#pragma once

#include <QtCore/QObject>
#include <QtGui/QPalette>

#include <QCoro/QCoroTask>

#include <functional>

struct MavuTheme;

class MavuThemeController : public QObject {
  Q_OBJECT

 public:
  static MavuThemeController& instance();

  // Applies the theme to the running QApplication and follows later changes
  // of the design and the interface language.
  void install();
  // Applies the current design now.
  void apply();

  // The palette and the style sheet for a theme.
  static QPalette palette(const MavuTheme& theme);
  static QString styleSheet(const MavuTheme& theme);

  // Open windows cross-fade from the old look to the new one over this many
  // milliseconds on a design change (the root asks for 200); 0, the default,
  // and reduced motion switch at once.
  void setTransitionDuration(int milliseconds) { _transitionMs = milliseconds; }

  // The design id the application was last styled with.
  const QString& appliedDesign() const { return _appliedDesign; }

 Q_SIGNALS:
  // The design changed: everything is restyled; screens repaint custom parts.
  void themeChanged();
  // The interface language changed: screens put their texts anew.
  void languageChanged();
  // Either of the two.
  void changed();

 private:
  MavuThemeController();
  void onAppearanceChanged();
  void onLanguageChanged();
  void crossFadeOpenWindows();

  bool _installed = false;
  QString _appliedDesign;
  int _transitionMs = 0;
};

// What the program's entry awaits before the first frame of the social client:
// the cached design and the stored language are read, both are applied to the
// application (theme, locale, text direction) and followed from then on, and
// the desktop's reduced-motion setting is asked for in the background.
QCoro::Task<> mavuPrepareAppearance();

// Calls `rebuild` once when the event loop next turns (before the first
// frame) and again whenever the design or the language changes, for as long
// as `context` lives. Screens put their colours and texts there.
void mavuOnThemeChange(QObject* context, std::function<void()> rebuild);
