// Text lookup: every screen writes its texts in Russian and turns them into
// the interface language through its feature's table. A table is a JSON file
// compiled into the program: {"keys": [Russian texts in order],
// "translations": {"<code>": {"<Russian text>": "<text>"}}}. Russian has no
// map: the key is the Russian text.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <mutex>

class MavuTextTable {
 public:
  // `resourcePath` names a Qt resource (":/mavu/<feature>/texts.json"); it is
  // read on first use. A table compiled into a static library passes the
  // function that registers its resource (one calling Q_INIT_RESOURCE); it is
  // called once before the first read.
  explicit MavuTextTable(QString resourcePath, void (*initResources)() = nullptr);

  // The translation of `russian` into `languageCode`, or nullptr.
  const QString* find(const QString& languageCode, const QString& russian) const;

  // The Russian keys in the table's order, and the languages it has maps for.
  const QStringList& keys() const;
  QStringList languages() const;
  // The map of one language (empty when there is none).
  QHash<QString, QString> translations(const QString& languageCode) const;

  // False when the file is missing or not a table.
  bool isValid() const;

 private:
  void ensureLoaded() const;

  QString _resourcePath;
  void (*_initResources)();
  mutable std::once_flag _once;
  mutable bool _valid = false;
  mutable QStringList _keys;
  mutable QHash<QString, QHash<QString, QString>> _maps;
};

// The text for the current interface language, or `russian` unchanged.
QString mavuText(const QString& russian, const MavuTextTable& table);
// The same for a given language code (deprecated codes are replaced first).
QString mavuText(const QString& russian, const MavuTextTable& table, const QString& languageCode);

// The three shared tables: home shell and navigation, catalogue screens, chat list.
const MavuTextTable& mavuNavigationTable();
const MavuTextTable& mavuBrowseTable();
const MavuTextTable& mavuInboxTable();

QString mavuNavigationText(const QString& russian);
QString mavuBrowseText(const QString& russian);
QString mavuInboxText(const QString& russian);
