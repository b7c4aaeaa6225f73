// The interface languages, in the order of the language page.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

struct MavuAppLanguage {
  QString code;         // language code alone ("ru", "en", ...)
  QString flag;         // emoji flag (two regional indicator symbols)
  QString name;         // the language's own name
  QString russianName;  // its Russian name
};

// The 20 interface languages; Russian first.
const QList<MavuAppLanguage>& mavuAppLanguages();
// The same list under the name the assistant uses.
inline const QList<MavuAppLanguage>& mavuInterfaceLanguages() { return mavuAppLanguages(); }

// The language record of a code, or nullptr.
const MavuAppLanguage* mavuAppLanguage(const QString& code);

// Replaces a deprecated language subtag by its preferred value ("in" → "id",
// "iw" → "he", ...); any other code is returned unchanged.
QString mavuCanonicalLanguageCode(const QString& code);
