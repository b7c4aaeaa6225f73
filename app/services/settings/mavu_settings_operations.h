// The settings pages' server operations: the published release of the mobile
// edition, the verification record and the role application.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <QCoro/QCoroTask>

#include <optional>

class MavuApi;

// The one release of the mobile edition the service publishes.
struct SocialRelease {
  QString latestVersion;  // three groups of 1..6 ASCII digits
  qint64 build = 0;       // 1..2100000000
  qint64 size = 0;        // bytes, 1..536870912
  QUrl downloadUri;       // built by the client, not the server's text
  QStringList changes;

  static constexpr qint64 kMaxBuild = 2'100'000'000;
  static constexpr qint64 kMaxSize = 536'870'912;

  // "15.0 МБ": the size in MiB with one decimal and a point.
  QString sizeLabel() const;

  // The release in a `data` object, none when `published` is not true.
  // Fails with MavuFormatException "Invalid release data" or "Invalid
  // download URL"; `webHost` is the host the download must come from.
  static std::optional<SocialRelease> fromData(const QJsonObject& data, const QString& webHost);
  // https://<webHost>/111111111/MAVU-<version>-<build>.apk
  static QString expectedAddress(const QString& webHost, const QString& version, qint64 build);
};

// Where the user stands with verification. Statuses: 1 approved, 0 under
// review, -1 not granted; none for no application (any other value too).
struct MavuVerificationRecord {
  bool enabled = false;  // applications are accepted (the JSON true only)
  bool verified = false;
  std::optional<qint64> profileStatus;
  std::optional<qint64> criticStatus;
  std::optional<qint64> singerStatus;

  static MavuVerificationRecord fromData(const QJsonObject& data);
  std::optional<qint64> roleStatus(const QString& category) const;
};

class MavuSettingsOperations {
 public:
  explicit MavuSettingsOperations(MavuApi& api) : _api(api) {}

  // GET mavu/app/version: the published release or none. Gateway failures
  // propagate; a malformed release fails with MavuFormatException.
  QCoro::Task<std::optional<SocialRelease>> loadRelease();
  // GET mavu/profile/verification; `data` must be an object.
  QCoro::Task<MavuVerificationRecord> verification();
  // POST mavu/profile/verification with category, message and evidence
  // (both trimmed, empty texts are sent).
  QCoro::Task<void> applyForVerification(QString category, QString message, QString evidence);

  // The web host downloads come from: the build setting MAVU_WEB_HOST, else
  // the site's host (never a port).
  QString webHost() const;
  // https://<site host>/settings/verification, opened in the browser.
  QUrl verificationFormUrl() const;

 private:
  MavuApi& _api;
};
