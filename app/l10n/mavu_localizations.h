// The language the interface is shown in, and its application-wide switch.
#pragma once

#include <QtCore/QDate>
#include <QtCore/QLocale>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

class QTranslator;

// One interface locale: a language code alone.
class MavuLocalizations {
 public:
  explicit MavuLocalizations(QString code = QStringLiteral("ru")) : _code(std::move(code)) {}

  const QString& code() const { return _code; }
  QLocale locale() const;

  // The 20 language codes, in the order of the language list.
  static const QStringList& supportedLocales();
  // True when the language part of `locale` ("pt-BR" → "pt") is one of them.
  static bool isSupported(const QString& locale);

  // The language to show: the explicit choice, or with none ("system") the
  // first of the system's preferred languages that is supported (regions
  // ignored), else Russian.
  static QString resolve(const std::optional<QString>& choice, const QStringList& systemLanguages);

  // The locale the whole interface uses now.
  static const MavuLocalizations& current();
  static void setCurrent(const MavuLocalizations& localizations);

 private:
  QString _code;
};

// The current interface locale (Russian when none was applied).
QLocale mavuLocale();
// Its language code, deprecated codes already replaced ("in" gives "id").
QString mavuLocaleCode();

// Number and date forms of the interface language.
QString mavuFormatInteger(qint64 value);
QString mavuFormatShortDate(const QDate& date);

// Follows MavuLanguagePreferences: resolves the language, makes it the
// application's default locale, loads Qt's own translations of its standard
// controls, sets the text direction (right-to-left for Arabic) and tells every
// screen to retranslate.
class MavuLocaleController : public QObject {
  Q_OBJECT

 public:
  static MavuLocaleController& instance();

  // Starts following the preference; applies the current choice now.
  void install();
  // Applies the preference's current choice (also useful after a load).
  void apply();
  // Applies a language code directly (the video studio, tests).
  void applyCode(const QString& code);

  // The system's preferred languages; tests replace them.
  void setSystemLanguagesForTesting(std::optional<QStringList> languages);

 Q_SIGNALS:
  // The interface language changed: screens put their texts anew.
  void localeChanged();

 private:
  MavuLocaleController();
  void loadQtTranslations(const QString& code);

  bool _installed = false;
  std::optional<QStringList> _systemLanguages;
  QTranslator* _qtTranslator = nullptr;
};
