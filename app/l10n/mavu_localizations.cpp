/*
 * Settles which supported language the interface uses and makes it current for the whole process.
 * A changed preference reaches apply(), which resolves a code and passes it to applyCode(); that
 * replaces one shared value first, then brings Qt's default locale, control texts and layout
 * direction in line, and signals last. The formatting functions read the shared value at each
 * call, so they follow a switch by themselves.
 */
#include "l10n/mavu_localizations.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLibraryInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTranslator>
#include <QtGui/QGuiApplication>

#include "l10n/mavu_app_languages.h"
#include "l10n/mavu_language_preferences.h"

namespace {

MavuLocalizations& currentSlot() {
  static MavuLocalizations localizations;
  return localizations;
}

// Cuts at the first separator and lowercases before the canonical lookup: "pt_BR.UTF-8" is cut at
// index 2 and goes on as "pt". A tag without a separator is used whole.
QString languagePart(const QString& tag) {
  const int cut = tag.indexOf(QRegularExpression(QStringLiteral("[-_@.]")));
  return mavuCanonicalLanguageCode((cut < 0 ? tag : tag.left(cut)).toLower());
}

}  // namespace

QLocale MavuLocalizations::locale() const { return QLocale(mavuCanonicalLanguageCode(_code)); }

const QStringList& MavuLocalizations::supportedLocales() {
  static const QStringList codes = [] {
    QStringList list;
    for (const auto& language : mavuAppLanguages()) list << language.code;
    return list;
  }();
  return codes;
}

bool MavuLocalizations::isSupported(const QString& locale) {
  return supportedLocales().contains(languagePart(locale));
}

QString MavuLocalizations::resolve(const std::optional<QString>& choice,
                                   const QStringList& systemLanguages) {
  // An explicit but unsupported choice skips the system languages and goes straight to the
  // fallback, because the loop below runs only when there is no choice.
  if (choice && isSupported(*choice)) return languagePart(*choice);
  if (!choice) {
    for (const QString& tag : systemLanguages) {
      const QString language = languagePart(tag);
      if (supportedLocales().contains(language)) return language;
    }
  }
  // The fallback is whatever stands first in the app's language list, so reordering that list
  // changes it; the list must not be empty.
  return supportedLocales().first();
}

const MavuLocalizations& MavuLocalizations::current() { return currentSlot(); }

void MavuLocalizations::setCurrent(const MavuLocalizations& localizations) {
  currentSlot() = localizations;
}

QLocale mavuLocale() { return MavuLocalizations::current().locale(); }

QString mavuLocaleCode() { return mavuCanonicalLanguageCode(MavuLocalizations::current().code()); }

QString mavuFormatInteger(qint64 value) {
  QLocale locale = mavuLocale();
  locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
  return locale.toString(value);
}

QString mavuFormatShortDate(const QDate& date) {
  return mavuLocale().toString(date, QLocale::ShortFormat);
}

MavuLocaleController& MavuLocaleController::instance() {
  static MavuLocaleController controller;
  return controller;
}

MavuLocaleController::MavuLocaleController() = default;

void MavuLocaleController::install() {
  // A second install() must not connect again, or each preference change would run apply() twice.
  if (!_installed) {
    _installed = true;
    connect(&MavuLanguagePreferences::instance(), &MavuLanguagePreferences::changed, this,
            &MavuLocaleController::apply);
  }
  apply();
}

void MavuLocaleController::apply() {
  const QStringList system = _systemLanguages.value_or(QLocale::system().uiLanguages());
  applyCode(MavuLocalizations::resolve(MavuLanguagePreferences::instance().locale(), system));
}

void MavuLocaleController::applyCode(const QString& code) {
  // This has to be a copy: code() returns a reference into the shared value that the next line
  // overwrites, and the comparison at the end would then find no change.
  const QString previous = MavuLocalizations::current().code();
  MavuLocalizations::setCurrent(MavuLocalizations(code));
  const QLocale locale = mavuLocale();
  QLocale::setDefault(locale);
  loadQtTranslations(mavuLocaleCode());
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QGuiApplication::setLayoutDirection(locale.textDirection());
  }
  // Emitted last, so slots already see the new locale and translator. Applying the same code again
  // repeats the steps above silently.
  if (previous != code) Q_EMIT localeChanged();
}

void MavuLocaleController::loadQtTranslations(const QString& code) {
  auto* app = QCoreApplication::instance();
  if (!app) return;
  // The old translator goes before the English return below; otherwise a switch to English would
  // leave the previous language in the standard controls.
  if (_qtTranslator) {
    app->removeTranslator(_qtTranslator);
    delete _qtTranslator;
    _qtTranslator = nullptr;
  }
  if (code == QLatin1String("en")) return;  // the controls' own texts are English
  auto translator = std::make_unique<QTranslator>();
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // Ownership passes to the member only after a successful load; on failure the translator is
  // freed here and the controls keep their built-in texts.
  if (translator->load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
    _qtTranslator = translator.release();
    app->installTranslator(_qtTranslator);
  }
}

void MavuLocaleController::setSystemLanguagesForTesting(std::optional<QStringList> languages) {
  _systemLanguages = std::move(languages);
}
