// The interface design of the account: one shared state object. The design is
// kept on the server and cached locally so the first frame already has it.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class MavuApi;
class MavuOnceLoad;

enum class MavuDesign : int { Classic = 0, SocialLight = 1, SocialDark = 2, Brisola = 3 };

class MavuAppearance : public QObject {
  Q_OBJECT

 public:
  static MavuAppearance& instance();

  static inline const QString kPreferenceKey = QStringLiteral("mavu_interface_design_v1");
  static inline const QString kSyncFailed =
      QStringLiteral("Не удалось загрузить оформление аккаунта. Повторите попытку.");
  static inline const QString kSaveFailed =
      QStringLiteral("Не удалось сохранить оформление. Проверьте соединение и повторите.");

  // The design ids in the order of the design picker.
  static const QStringList& designs();
  static std::optional<MavuDesign> designFromId(const QString& id);
  static QString idOf(MavuDesign design);

  const QString& design() const { return _designId; }
  MavuDesign designValue() const { return _design; }
  bool saving() const { return _saving; }
  const std::optional<QString>& error() const { return _error; }
  int generation() const { return _generation; }

  bool isLight() const {
    return _design == MavuDesign::SocialLight || _design == MavuDesign::Brisola;
  }
  bool isSocial() const { return _design != MavuDesign::Classic; }
  bool isBrisola() const { return _design == MavuDesign::Brisola; }

  // Reads the cached design once; every caller waits for the same read.
  QCoro::Task<> load();
  // Brings the account's design from the server (nothing without a session).
  QCoro::Task<> synchronize(MavuApi& api);
  // Shows `design` at once and saves it on the server; reverts on failure.
  QCoro::Task<> select(MavuApi& api, QString design);
  // Drops the answers of every operation started before; returns the new
  // generation.
  int cancelSynchronization();

  // Shows a design without the server (previews, the video studio, tests).
  void showForTesting(MavuDesign design);
  void resetForTesting();

 Q_SIGNALS:
  // After every change of design, saving or error.
  void changed();

 private:
  MavuAppearance();
  QCoro::Task<> readCache();
  void cache();
  void setDesign(MavuDesign design);

  MavuDesign _design = MavuDesign::Classic;
  QString _designId = QStringLiteral("classic");
  bool _saving = false;
  std::optional<QString> _error;
  int _generation = 0;
  MavuOnceLoad* _loading;
};
