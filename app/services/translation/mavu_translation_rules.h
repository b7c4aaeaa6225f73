// What the translate controls share: the twenty target languages (the native
// name shown, the English name the service is asked in), the labels of the
// controls in the interface language, and a cheap guess of the language a
// text is written in.
#pragma once

#include <QList>
#include <QString>

#include <optional>

class MavuTextTable;

struct MavuTranslationLanguage {
  QString code;
  QString nativeName;
  QString englishName;
};

// In the order the picker lists them.
const QList<MavuTranslationLanguage>& mavuTranslationLanguages();
std::optional<MavuTranslationLanguage> mavuTranslationLanguage(const QString& code);

// The label of a translate control: English, Kazakh and Korean have their
// own texts; every other language shows the Russian one.
const MavuTextTable& mavuTranslationTable();
QString mavuTranslationLabel(const QString& russian);

// The language a text is evidently written in ("ru", "uk", "kk", "uz", "en",
// "ko", "ja", "zh", "ar", "th", "hi"), none when it cannot be told. Links and
// inline code do not count.
std::optional<QString> mavuSourceHint(const QString& text);
// The text's letters outside links and inline code.
int mavuProseLetters(const QString& text);
