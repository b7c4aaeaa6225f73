// The interface language the user chose: "system" or one of the 20 codes.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <optional>

class MavuOnceLoad;

class MavuLanguagePreferences : public QObject {
  Q_OBJECT

 public:
  static MavuLanguagePreferences& instance();

  static inline const QString kPreferenceKey = QStringLiteral("mavu_app_language");
  static inline const QString kSystem = QStringLiteral("system");

  // "system" or a language code; "ru" until the stored choice is read.
  const QString& code() const { return _code; }
  // The explicit language, or none when the system's language is followed.
  std::optional<QString> locale() const;

  // Reads the stored choice once; every caller waits for the same read.
  QCoro::Task<> load();
  // Stores and applies a choice. False for an unsupported code, while another
  // choice is being stored, or when the store did not take the value.
  QCoro::Task<bool> select(QString code);

  // True for "system" and the 20 codes.
  static bool supports(const QString& code);

  void resetForTesting();

 Q_SIGNALS:
  void changed();

 private:
  MavuLanguagePreferences();
  QCoro::Task<> restore();

  QString _code = QStringLiteral("ru");
  bool _saving = false;
  MavuOnceLoad* _loading;
};
