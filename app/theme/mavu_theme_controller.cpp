/*
 * Applies the theme to the whole application and keeps it in step with the chosen design and
 * language. install() connects to the appearance and locale controllers once and applies the
 * theme; a later design change takes a picture of the open windows, restyles the application and
 * then emits the signals. mavuOnThemeChange() hangs a screen's rebuild callback on `changed`,
 * which covers design and language alike. mavuPrepareAppearance() is the start-up path: it loads
 * the stored choices before anything is installed, because apply() reads the design current at
 * that moment.
 */
#include "theme/mavu_theme_controller.h"

#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyleFactory>

#include "l10n/mavu_language_preferences.h"
#include "l10n/mavu_localizations.h"
#include "services/appearance/mavu_appearance.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"

namespace {

// Opaque colours are written as #rrggbb, which carries no alpha; others as rgba() with alpha on
// the 0..255 scale. Opaque text dimmed to 0.38 therefore ends in 97.
QString css(const QColor& color) {
  if (color.alpha() == 255) return color.name(QColor::HexRgb);
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alpha());
}

// Four significant digits keep fractions such as 11.5px. QString::number ignores the locale, so
// the decimal separator stays a point as style sheets need. Values from about 10000 would turn
// into exponent form.
QString px(qreal value) { return QString::number(value, 'g', 4) + QStringLiteral("px"); }

}  // namespace

MavuThemeController& MavuThemeController::instance() {
  static MavuThemeController controller;
  return controller;
}

MavuThemeController::MavuThemeController() = default;

// Calling it again only reapplies the theme; the guard keeps the signals from being connected
// twice. The style is set on the first call alone, so the QApplication must exist by then.
void MavuThemeController::install() {
  if (!_installed) {
    _installed = true;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
      // The application takes ownership of the style. The factory returns null for a style it does
      // not know, and then the current one stays.
      if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app->setStyle(fusion);
    }
    connect(&MavuAppearance::instance(), &MavuAppearance::changed, this,
            &MavuThemeController::onAppearanceChanged);
    connect(&MavuLocaleController::instance(), &MavuLocaleController::localeChanged, this,
            &MavuThemeController::onLanguageChanged);
  }
  apply();
}

void MavuThemeController::onAppearanceChanged() {
  // saving and error changes need no restyle.
  if (MavuAppearance::instance().design() == _appliedDesign) return;
  // Has to run before apply(), since it grabs the windows while they still wear the old look. The
  // signals follow last, so listeners find the new palette and style sheet in place.
  crossFadeOpenWindows();
  apply();
  Q_EMIT themeChanged();
  Q_EMIT changed();
}

void MavuThemeController::crossFadeOpenWindows() {
  if (_transitionMs <= 0 || mavuReducedMotion()) return;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // Hidden or empty windows have nothing to picture.
    if (!window->isVisible() || window->size().isEmpty()) continue;
    // A picture of the old look lies over the window and fades away.
    auto* veil = new QLabel(window);
    // Clicks pass through to the window during the fade.
    veil->setAttribute(Qt::WA_TransparentForMouseEvents);
    veil->setPixmap(window->grab());
    veil->setGeometry(window->rect());
    // Window opacity works for top-level windows only, so the fade of this child label goes
    // through a graphics effect, which the label owns.
    auto* opacity = new QGraphicsOpacityEffect(veil);
    veil->setGraphicsEffect(opacity);
    veil->show();
    veil->raise();
    auto* fade = new QPropertyAnimation(opacity, "opacity", veil);
    fade->setDuration(_transitionMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    // The effect and the animation belong to the veil and go with it. deleteLater() waits until
    // the animation has finished emitting; deleting at once would destroy the sender inside its
    // own signal. A window closed during the fade takes its veil along.
    connect(fade, &QPropertyAnimation::finished, veil, &QObject::deleteLater);
    fade->start();
  }
}

// No apply() here: palette, font and style sheet are built without any translated text.
void MavuThemeController::onLanguageChanged() {
  Q_EMIT languageChanged();
  Q_EMIT changed();
}

// Restyles without emitting a signal, so a direct caller gets no rebuild of the screens. The
// design is recorded even when there is no QApplication, and onAppearanceChanged() then treats it
// as applied.
void MavuThemeController::apply() {
  _appliedDesign = MavuAppearance::instance().design();
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return;
  const MavuTheme theme = mavuTheme();
  QApplication::setPalette(palette(theme));
  QFont font = theme.text.bodyMedium.font();
  // The second family is a fallback for glyphs the first one lacks, such as emoji.
  font.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Color Emoji")});
  QApplication::setFont(font);
  app->setStyleSheet(styleSheet(theme));
}

// Active and inactive windows look the same. The disabled group differs in its dimmed text and in
// a highlight that uses the outline colour.
QPalette MavuThemeController::palette(const MavuTheme& theme) {
  const MavuColorScheme& s = theme.scheme;
  QPalette p;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    const QColor text = disabled ? mavuWithOpacity(s.onSurface, 0.38) : s.onSurface;
    p.setColor(group, QPalette::Window, theme.pageBackground);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Base, s.surfaceContainerHighest);
    p.setColor(group, QPalette::AlternateBase, s.surfaceContainer);
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::PlaceholderText, s.onSurfaceVariant);
    p.setColor(group, QPalette::Button, s.surfaceContainerHighest);
    p.setColor(group, QPalette::ButtonText, text);
    p.setColor(group, QPalette::BrightText, s.error);
    p.setColor(group, QPalette::Highlight, disabled ? s.outline : s.primary);
    p.setColor(group, QPalette::HighlightedText, s.onPrimary);
    p.setColor(group, QPalette::ToolTipBase, s.surfaceContainerHighest);
    p.setColor(group, QPalette::ToolTipText, s.onSurface);
    p.setColor(group, QPalette::Link, s.secondary);
    p.setColor(group, QPalette::LinkVisited, s.secondary);
    p.setColor(group, QPalette::Light, s.surfaceContainerHigh);
    p.setColor(group, QPalette::Midlight, s.surfaceContainerHigh);
    p.setColor(group, QPalette::Mid, s.outline);
    p.setColor(group, QPalette::Dark, s.outline);
    p.setColor(group, QPalette::Shadow, s.shadow);
  }
  return p;
}

// Rules of equal weight are decided by order, the later one winning, so the sequence below
// matters. The theme passed in should be that of the current design, because the focus and tab
// accents are read from MavuColors directly.
QString MavuThemeController::styleSheet(const MavuTheme& t) {
  const MavuColorScheme& s = t.scheme;
  QStringList rules;
  rules << QStringLiteral("QMainWindow, QDialog { background: %1; }").arg(css(t.pageBackground));
  // Overrides the page background that the rule above also gives to dialogs.
  rules << QStringLiteral("QDialog { background: %1; }").arg(css(t.dialog.background));
  // Outlined buttons are the default; filled ones carry mavuRole="filled".
  rules << QStringLiteral(
               "QPushButton { color: %1; background: transparent; border: %2 solid %3; "
               "border-radius: %4; padding: %5 %6; font-weight: 600; }")
               .arg(css(t.outlinedButton.foreground), px(t.outlinedButton.borderWidth),
                    css(t.outlinedButton.border), px(t.outlinedButton.radius),
                    px(t.outlinedButton.padding.height()), px(t.outlinedButton.padding.width()));
  rules << QStringLiteral("QPushButton:hover { background: %1; }")
               .arg(css(mavuWithOpacity(s.onSurface, 0.08)));
  rules
      << QStringLiteral("QPushButton:focus { border-color: %1; }").arg(css(MavuColors::primary()));
  rules << QStringLiteral("QPushButton:disabled { color: %1; border-color: %2; }")
               .arg(css(mavuWithOpacity(s.onSurface, 0.38)), css(mavuWithOpacity(s.outline, 0.5)));
  // An attribute selector weighs as much as a pseudo-state, so this rule and its states must stay
  // after the plain button rules; otherwise the outlined hover and focus would show on filled
  // buttons. Padding is vertical first in style sheets, hence height before width. Qt does not
  // re-evaluate the sheet when a property changes, so set mavuRole before the button is first
  // styled.
  rules << QStringLiteral(
               "QPushButton[mavuRole=\"filled\"] { color: %1; background: %2; border: none; "
               "border-radius: %3; padding: %4 %5; }")
               .arg(css(t.filledButton.foreground), css(t.filledButton.background),
                    px(t.filledButton.radius), px(t.filledButton.padding.height()),
                    px(t.filledButton.padding.width()));
  rules << QStringLiteral("QPushButton[mavuRole=\"filled\"]:hover { background: %1; }")
               .arg(css(t.filledButton.background.lighter(112)));
  // Filled buttons have no border to recolour, so focus declares a whole one.
  rules << QStringLiteral("QPushButton[mavuRole=\"filled\"]:focus { border: 2px solid %1; }")
               .arg(css(MavuColors::primary().lighter(130)));
  rules << QStringLiteral(
               "QPushButton[mavuRole=\"filled\"]:disabled { color: %1; background: %2; }")
               .arg(css(mavuWithOpacity(s.onSurface, 0.38)),
                    css(mavuWithOpacity(s.onSurface, 0.12)));
  // Input fields: filled, no resting line, a primary line when focused.
  rules << QStringLiteral(
               "QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QComboBox { "
               "background: %1; color: %2; border: %3 solid transparent; border-radius: %4; "
               "padding: %5 %6; selection-background-color: %7; selection-color: %8; }")
               .arg(css(t.input.fill), css(s.onSurface), px(t.input.focusedBorderWidth),
                    px(t.input.radius), px(t.input.contentPadding.height() - 1.5),
                    px(t.input.contentPadding.width() - 1.5), css(s.primary), css(s.onPrimary));
  // The resting rule already holds a transparent border of this width and takes 1.5 off the
  // padding, 13 - 1.5 = 11.5, so text does not move on focus. If focusedBorderWidth changes, that
  // 1.5 must change too.
  rules << QStringLiteral(
               "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, "
               "QDoubleSpinBox:focus, QComboBox:focus { border: %1 solid %2; border-radius: %3; }")
               .arg(px(t.input.focusedBorderWidth), css(t.input.focusedBorder),
                    px(t.input.focusedRadius));
  // Two type selectors outweigh the single one in the general item view rule below, so the
  // drop-down list keeps its own background instead of becoming transparent.
  rules << QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; }")
               .arg(css(t.menu.background), css(t.menu.text));
  // Pop-up menus and tool tips.
  rules << QStringLiteral(
               "QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: %4; "
               "padding: 6px; }")
               .arg(css(t.menu.background), css(t.menu.text), css(s.outline), px(t.menu.radius));
  rules << QStringLiteral("QMenu::item { padding: 10px 16px; border-radius: 8px; }");
  rules << QStringLiteral("QMenu::item:selected { background: %1; }")
               .arg(css(mavuWithOpacity(s.onSurface, 0.08)));
  rules << QStringLiteral("QMenu::separator { height: 1px; background: %1; margin: 4px 8px; }")
               .arg(css(t.divider));
  rules << QStringLiteral(
               "QToolTip { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
               "padding: 4px 8px; }")
               .arg(css(s.surfaceContainerHighest), css(s.onSurface), css(s.outline));
  // Progress, scroll bars, dividers, tabs and lists.
  rules << QStringLiteral(
               "QProgressBar { background: %1; border: none; border-radius: 2px; max-height: 4px; "
               "color: transparent; } QProgressBar::chunk { background: %2; border-radius: 2px; }")
               .arg(css(t.progress.track), css(t.progress.color));
  // The 2px margins leave a 6px handle in the 10px bar. The minimum length keeps it easy to grab
  // in long content, and zero-sized line buttons remove the arrows.
  rules << QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; } "
               "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; } "
               "QScrollBar::handle { background: %1; border-radius: 4px; margin: 2px; } "
               "QScrollBar::handle:vertical { min-height: 32px; } "
               "QScrollBar::handle:horizontal { min-width: 32px; } "
               "QScrollBar::handle:hover { background: %2; } "
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; } "
               "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
               .arg(css(mavuWithOpacity(s.onSurfaceVariant, 0.45)), css(s.onSurfaceVariant));
  // 4 and 5 are the values of QFrame::HLine and QFrame::VLine.
  rules << QStringLiteral("QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { color: %1; }")
               .arg(css(t.divider));
  // The transparent bottom line reserves its 2px, so selecting a tab changes colours but not the
  // layout.
  rules << QStringLiteral(
               "QTabBar::tab { color: %1; background: transparent; padding: 10px 16px; "
               "border: none; border-bottom: 2px solid transparent; font-weight: 600; } "
               "QTabBar::tab:selected { color: %2; border-bottom-color: %3; }")
               .arg(css(s.onSurfaceVariant), css(s.secondary), css(MavuColors::primary()));
  rules << QStringLiteral(
               "QAbstractItemView { background: transparent; color: %1; border: none; "
               "selection-background-color: %2; selection-color: %3; outline: none; }")
               .arg(css(s.onSurface), css(mavuWithOpacity(s.primary, 0.22)), css(s.onSurface));
  rules << QStringLiteral("QCheckBox, QRadioButton { color: %1; spacing: 8px; }")
               .arg(css(s.onSurface));
  return rules.join(QLatin1Char('\n'));
}

void mavuOnThemeChange(QObject* context, std::function<void()> rebuild) {
  // The first run waits for the event loop: callers register in their
  // constructors, often before the members the callback touches exist. It
  // still comes before the first frame, which is queued later.
  QMetaObject::invokeMethod(context, rebuild, Qt::QueuedConnection);
  // Moves the callback, so it must come after the queued call above, which still needs it. With
  // `context` as receiver the connection ends when that object is destroyed. The callback runs
  // repeatedly and has to cope with that.
  QObject::connect(&MavuThemeController::instance(), &MavuThemeController::changed, context,
                   [rebuild = std::move(rebuild)] { rebuild(); });
}

QCoro::Task<> mavuPrepareAppearance() {
  mavuWatchReducedMotion();
  // Both loads are started before either is awaited, so they can overlap.
  auto design = MavuAppearance::instance().load();
  auto language = MavuLanguagePreferences::instance().load();
  co_await std::move(design);
  co_await std::move(language);
  // Comes before the theme controller connects, so on the first run a locale signal sent from here
  // causes no extra rebuild.
  MavuLocaleController::instance().install();
  MavuThemeController::instance().install();
}
