/*
 * Shows the interface languages as a radio-style list and stores the one picked. A click goes
 * through select(), which ignores the language already in force and otherwise launches store();
 * that coroutine disables the entries, waits for the preferences to save and then enables them
 * again. What the entries show comes from refresh(), which reads the stored code from
 * MavuLanguagePreferences rather than trusting the click, and also runs when the preferences or
 * the theme change. The entries paint themselves from the text, subtitle and button state given to
 * them there.
 */
#include "screens/settings/mavu_language_settings.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "l10n/mavu_app_languages.h"
#include "l10n/mavu_language_preferences.h"
#include "l10n/mavu_localizations.h"
#include "screens/settings/mavu_settings_rows.h"
#include "screens/settings/mavu_settings_texts.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"
#include "widgets/common/mavu_row_mirror.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

// Background behind the flag emoji. Classic only breaks, so its colour is the final return, which
// also covers a value outside the listed designs.
QColor flagBox() {
  switch (MavuAppearance::instance().designValue()) {
    case MavuDesign::Brisola:
      return QColor::fromRgba(0xFFF6F0E9);
    case MavuDesign::SocialLight:
      return QColor::fromRgba(0xFFEFF1F5);
    case MavuDesign::SocialDark:
      return QColor::fromRgba(0xFF252A32);
    case MavuDesign::Classic:
      break;
  }
  return QColor::fromRgba(0xFF26243B);
}

// Title colour of an unchecked entry. SocialDark and Classic share the light colour at the end; a
// checked entry uses the secondary colour instead.
QColor entryText() {
  switch (MavuAppearance::instance().designValue()) {
    case MavuDesign::Brisola:
      return QColor::fromRgba(0xFF24211E);
    case MavuDesign::SocialLight:
      return QColor::fromRgba(0xFF1D2129);
    default:
      break;
  }
  return QColor::fromRgba(0xFFF4F2FE);
}

// Compares the language alone, so a Russian locale of whatever territory counts.
bool interfaceSpeaksRussian() { return mavuLocale().language() == QLocale::Russian; }

}  // namespace

MavuLanguageEntry::MavuLanguageEntry(QString code, QString flag, QWidget* parent)
    : QAbstractButton(parent), _code(std::move(code)), _flag(std::move(flag)) {
  // Built from _code because the constructor parameter has already been moved from. A code "de"
  // would give "app-language-de".
  setObjectName(QStringLiteral("app-language-") + _code);
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The explicit update() matters when only the subtitle changes: QAbstractButton repaints for a new
// text, but knows nothing of _subtitle.
void MavuLanguageEntry::setTexts(const QString& title, const QString& subtitle) {
  setText(title);
  _subtitle = subtitle;
  setAccessibleName(title);
  update();
}

QSize MavuLanguageEntry::sizeHint() const { return {320, 56}; }

void MavuLanguageEntry::keyPressEvent(QKeyEvent* event) {
  // Keys not consumed here must reach the base class, which handles Space and the arrow keys.
  if (mavuClickOnEnter(this, event)) return;
  QAbstractButton::keyPressEvent(event);
}

void MavuLanguageEntry::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.55);
  if (isChecked()) {
    p.fillRect(rect(), mavuWithOpacity(MavuColors::isBrisola() ? QColor::fromRgba(0xFFFF7800)
                                                               : QColor::fromRgba(0xFF8753FF),
                                       0.08));
  }
  const MavuRowMirror mirror(*this);
  mirror.begin(p);
  // The row is laid out left to right first and then placed through the mirror. The unmirrored box
  // is kept because the text's left edge is derived from it.
  const QRectF logicalBox(16, (height() - 34) / 2.0, 38, 34);
  const QRectF box = mirror.place(logicalBox);
  if (_code == MavuLanguagePreferences::kSystem) {
    mavuPaintIcon(p, box.adjusted(7, 5, -7, -5), QStringLiteral("devices"),
                  MavuColors::secondary());
  } else {
    QPainterPath path;
    path.addRoundedRect(box, 9, 9);
    p.fillPath(path, flagBox());
    QFont emoji(QStringLiteral("MavuEmoji"));
    emoji.setPixelSize(22);
    p.setFont(emoji);
    p.setPen(MavuColors::text());
    p.drawText(box, Qt::AlignCenter, _flag);
  }
  const QColor ink = isChecked() ? MavuColors::secondary() : entryText();
  QFont title = font();
  title.setPixelSize(15);
  title.setWeight(isChecked() ? QFont::Bold : QFont::Normal);
  // At the hinted width of 320 the text starts at 16 + 38 + 14 = 68 and is 320 - 68 - 48 = 204
  // wide. It ends 48 pixels from the edge, 8 short of the check mark, which starts at 40.
  const qreal left = logicalBox.right() + 14;
  const qreal width = this->width() - left - 48;
  p.setFont(title);
  p.setPen(ink);
  if (_subtitle.isEmpty()) {
    mirror.drawText(p, QRectF(left, 0, width, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  } else {
    // The title takes 8 to 30 and the subtitle 30 to 48, which leaves 8 pixels above and below in
    // the 56-pixel row.
    mirror.drawText(p, QRectF(left, 8, width, 22), Qt::AlignLeft | Qt::AlignVCenter, text());
    QFont sub = font();
    sub.setPixelSize(12);
    p.setFont(sub);
    p.setPen(MavuColors::muted());
    mirror.drawText(p, QRectF(left, 30, width, 18), Qt::AlignLeft | Qt::AlignVCenter, _subtitle);
  }
  if (isChecked()) {
    mavuPaintIcon(p, mirror.place(QRectF(this->width() - 40, (height() - 24) / 2.0, 24, 24)),
                  QStringLiteral("check"), MavuColors::secondary());
  }
  if (hasFocus()) {
    p.setPen(QPen(MavuColors::primary(), 2));
    p.setBrush(Qt::NoBrush);
    // Inset by one pixel so that the two-pixel pen, centred on the line, is not clipped at the
    // widget's edge.
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
}

MavuLanguageSettings::MavuLanguageSettings(MavuSettingsNavigationRef navigation, QWidget* parent)
    : MavuSettingsScaffold(QStringLiteral("Языки приложения"), std::move(navigation), 640, parent),
      _group(new QButtonGroup(this)) {
  setObjectName(QStringLiteral("languageSettings"));
  auto* card = new MavuCard;
  auto* list = new QVBoxLayout(card);
  list->setContentsMargins(0, 6, 0, 6);
  list->setSpacing(0);
  _group->setExclusive(true);
  const auto add = [this, list](MavuLanguageEntry* entry) {
    _entries.append(entry);
    entry->setAutoExclusive(true);  // arrows move within the list, as in a radio group
    _group->addButton(entry);
    list->addWidget(entry);
    // Uses clicked, not toggled: setChecked() in refresh() emits toggled too, and would start a
    // store without the user having chosen anything.
    connect(entry, &QAbstractButton::clicked, this, [this, entry] { select(entry->code()); });
  };
  // The system entry needs no flag, since paintEvent() draws the devices icon for this code.
  add(new MavuLanguageEntry(MavuLanguagePreferences::kSystem, QString()));
  list->addWidget(mavuSettingsDivider());
  for (const MavuAppLanguage& language : mavuAppLanguages()) {
    add(new MavuLanguageEntry(language.code, language.flag));
  }
  column()->addWidget(card);
  connect(&MavuLanguagePreferences::instance(), &MavuLanguagePreferences::changed, this,
          &MavuLanguageSettings::refresh);
  mavuSettingsOnTheme(this, [this] { refresh(); });
  mavuTabInReadingOrder(this);
}

// Returns null for a code that has no entry.
MavuLanguageEntry* MavuLanguageSettings::entry(const QString& code) const {
  for (MavuLanguageEntry* entry : _entries) {
    if (entry->code() == code) return entry;
  }
  return nullptr;
}

void MavuLanguageSettings::refresh() {
  const QString current = MavuLanguagePreferences::instance().code();
  const bool russian = interfaceSpeaksRussian();
  for (MavuLanguageEntry* entry : _entries) {
    entry->setEnabled(!_saving);
    // Qt ignores setChecked(false) on the checked button of an exclusive group. The old entry is
    // released when the current one gets checked, so the order of the entries does not matter.
    entry->setChecked(entry->code() == current);
    if (entry->code() == MavuLanguagePreferences::kSystem) {
      entry->setTexts(mavuSettingsText(QStringLiteral("Язык системы")), QString());
      continue;
    }
    // The pointer is used unchecked: it relies on the lookup knowing the codes that the
    // constructor took from mavuAppLanguages().
    const MavuAppLanguage* language = mavuAppLanguage(entry->code());
    // A language whose Russian name equals its own name gets a single line even in the Russian
    // interface.
    const bool subtitle = russian && language->russianName != language->name;
    entry->setTexts(language->name, subtitle ? language->russianName : QString());
  }
}

void MavuLanguageSettings::select(const QString& code) {
  if (_saving || code == MavuLanguagePreferences::instance().code()) {
    refresh();  // a click on the chosen entry leaves it checked
    return;
  }
  mavuLaunch(this, store(code), "Language choice");
}

// The code is taken by value because a reference to the caller's string could dangle while the
// coroutine is suspended.
QCoro::Task<> MavuLanguageSettings::store(QString code) {
  // Set before the first suspension, so that a second select() during the save is turned away.
  _saving = true;
  refresh();
  QPointer<MavuLanguageSettings> self(this);
  // The failure text is taken before the store: it speaks the language still
  // in force, whatever the store did to the interface meanwhile.
  const QString failure =
      mavuSettingsText(QStringLiteral("Не удалось сохранить язык приложения. Повторите попытку."));
  auto storing = MavuLanguagePreferences::instance().select(std::move(code));
  const bool ok = co_await std::move(storing);
  // The screen may have been destroyed during the wait; from here on members may be touched only
  // if it still exists.
  if (!self) co_return;
  _saving = false;
  // Rereads the preference, so the check mark shows the language in force after a failure as well
  // as after a success.
  refresh();
  if (!ok) MavuSnackBar::show(this, failure);
  // Emitted last, so a listener finds saving() false and the entries already up to date.
  Q_EMIT stored(ok);
}
