// The preferences store: one settings file in the application's config folder,
// keys exactly as the features name them ("mavu_..._v1").
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

class QSettings;

class MavuPreferences {
 public:
  // The store every feature reads and writes. Values written are kept in memory
  // at once and reach the file shortly after (QSettings batches the writes).
  static QSettings& store();

  // Failures of the store never reach callers: a value that cannot be read is
  // absent, a write that cannot be made is dropped.
  static QVariant value(const QString& key, const QVariant& fallback = {});
  static bool contains(const QString& key);
  static void setValue(const QString& key, const QVariant& value);
  static void remove(const QString& key);

  // For values that must not be lost: the value, none when the key is absent;
  // throws std::runtime_error when the file cannot be read or is malformed.
  static std::optional<QVariant> checkedValue(const QString& key);
  // Writes the value and the file now; false when the file was not written or
  // does not give the value back.
  static bool setValueChecked(const QString& key, const QVariant& value);
  // Removes the key and writes the file now; false when the file was not
  // written or still holds the key (the key then stays in memory too).
  static bool removeChecked(const QString& key);

  // Writes pending values to the file now.
  static void flush();

  // Tests point the store at a file of their own (and may call it again for a
  // fresh store). The previous store is dropped.
  static void useFileForTesting(const QString& path);
};
