/*
 * Fetches the published release and the verification record through the gateway, and sends role
 * applications. The network methods pass the answer's `data` to the `fromData` readers, which do
 * no requests themselves. The release reader is strict and throws on malformed required fields,
 * while the verification reader turns unusable values into false or none. `webHost` supplies the
 * host that the release's download address must match.
 */
#include "services/settings/mavu_settings_operations.h"

#include <QtCore/QJsonArray>

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_json.h"
#include "services/gateway/mavu_patterns.h"

using namespace mavu::operations;

namespace {

const QString kVerification = QStringLiteral("mavu/profile/verification");

// A JSON integer within the bounds; texts and numbers written as reals
// ("240.0", "2.4e2") fail, as the answer's decoding keeps how they were written.
std::optional<qint64> jsonInteger(const QJsonValue& value, qint64 minimum, qint64 maximum) {
  const std::optional<qint64> number = mavuJsonInteger(value);
  if (!number || *number < minimum || *number > maximum) return std::nullopt;
  return number;
}

// Parses the value's text form, unlike jsonInteger; an absent or null value is none before any
// parsing.
std::optional<qint64> statusOf(const QJsonValue& value) {
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  return parseInteger(textForm(value));
}

}  // namespace

QString SocialRelease::sizeLabel() const {
  // 15728640 bytes divided by 1048576 give "15.0 МБ"; sizes under about 0.05 MiB show as "0.0 МБ".
  return QString::number(static_cast<double>(size) / 1048576.0, 'f', 1) + QStringLiteral(" МБ");
}

QString SocialRelease::expectedAddress(const QString& webHost, const QString& version,
                                       qint64 build) {
  // Host and version go in together, then the build fills the marker that remains: version 1.2.3
  // and build 45 give a file name of MAVU-1.2.3-45.apk.
  return QStringLiteral("https://%1/111111111/MAVU-%2-%3.apk").arg(webHost, version).arg(build);
}

std::optional<SocialRelease> SocialRelease::fromData(const QJsonObject& data,
                                                     const QString& webHost) {
  // Comes before the checks, so the other fields of an unpublished release may be missing or
  // malformed. The number 1 or the text "true" does not count as published.
  if (data.value(QLatin1String("published")) != QJsonValue(true)) return std::nullopt;
  // The version becomes part of the download path, and digits and dots alone cannot add a path
  // segment or a query. "1.2.3" passes, "1.2" fails.
  static const QRegularExpression version =
      mavuWholePattern(QStringLiteral("[0-9]{1,6}\\.[0-9]{1,6}\\.[0-9]{1,6}"));
  const QJsonValue versionValue = data.value(QLatin1String("latest_version"));
  const auto build = jsonInteger(data.value(QLatin1String("build")), 1, kMaxBuild);
  const auto size = jsonInteger(data.value(QLatin1String("size")), 1, kMaxSize);
  if (!versionValue.isString() || !mavuMatchesWhole(version, versionValue.toString()) || !build ||
      !size) {
    throw MavuFormatException("Invalid release data");
  }
  SocialRelease release;
  release.latestVersion = versionValue.toString();
  release.build = *build;
  release.size = *size;
  const QString expected = expectedAddress(webHost, release.latestVersion, release.build);
  const QJsonValue url = data.value(QLatin1String("download_url"));
  // Compared character for character with the address built here, so another host, a port or a
  // query string is refused.
  if (!url.isString() || url.toString() != expected) {
    throw MavuFormatException("Invalid download URL");
  }
  release.downloadUri = QUrl(expected);
  const QJsonValue changes = data.value(QLatin1String("changes"));
  if (changes.isArray()) {
    for (const QJsonValue& change : changes.toArray()) {
      // Entries that are not texts are skipped, and a missing list stays empty: the change notes
      // cannot make a release fail.
      if (change.isString()) release.changes.append(change.toString());
    }
  }
  return release;
}

MavuVerificationRecord MavuVerificationRecord::fromData(const QJsonObject& data) {
  MavuVerificationRecord record;
  record.enabled = data.value(QLatin1String("enabled")) == QJsonValue(true);
  record.verified = data.value(QLatin1String("verified")) == QJsonValue(true);
  // `verified` wins over `standard_status`. Otherwise only a status of 0 is taken over; an absent
  // one is an empty optional, which does not equal 0, and -1 leaves the profile status at none.
  if (record.verified) {
    record.profileStatus = 1;
  } else if (statusOf(data.value(QLatin1String("standard_status"))) == 0) {
    record.profileStatus = 0;
  }
  const QJsonValue statuses = data.value(QLatin1String("statuses"));
  if (statuses.isObject()) {
    record.criticStatus = statusOf(statuses.toObject().value(QLatin1String("critic")));
    record.singerStatus = statusOf(statuses.toObject().value(QLatin1String("singer")));
  }
  return record;
}

std::optional<qint64> MavuVerificationRecord::roleStatus(const QString& category) const {
  // The match is exact and case-sensitive; another category gives none, the same as no
  // application.
  if (category == QLatin1String("critic")) return criticStatus;
  if (category == QLatin1String("singer")) return singerStatus;
  return std::nullopt;
}

QCoro::Task<std::optional<SocialRelease>> MavuSettingsOperations::loadRelease() {
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/app/version"));
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue data = answer.value(QLatin1String("data"));
  // A missing `data` object is a failure, whereas an object that is not published yields none.
  if (!data.isObject()) throw MavuFormatException("Missing release data");
  co_return SocialRelease::fromData(data.toObject(), webHost());
}

QCoro::Task<MavuVerificationRecord> MavuSettingsOperations::verification() {
  auto pending = _api.request(QStringLiteral("GET"), kVerification);
  const QJsonObject answer = co_await std::move(pending);
  co_return MavuVerificationRecord::fromData(dataMap(answer));
}

QCoro::Task<void> MavuSettingsOperations::applyForVerification(QString category, QString message,
                                                               QString evidence) {
  // The category goes out as given; only the two free texts are trimmed.
  MavuOrderedObject body{{QStringLiteral("category"), category},
                         {QStringLiteral("message"), message.trimmed()},
                         {QStringLiteral("evidence"), evidence.trimmed()}};
  auto pending = _api.request(QStringLiteral("POST"), kVerification, {}, std::move(body));
  co_await std::move(pending);
}

QString MavuSettingsOperations::webHost() const {
  // The build must define the macro as a string literal, because QStringLiteral accepts nothing
  // else.
  const QString configured = QStringLiteral(MAVU_WEB_HOST);
  return configured.isEmpty() ? _api.siteUrl().host() : configured;
}

QUrl MavuSettingsOperations::verificationFormUrl() const {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  // Takes the site's own host rather than webHost(), so the setting for downloads does not move
  // this page.
  url.setHost(_api.siteUrl().host());
  url.setPath(QStringLiteral("/settings/verification"));
  return url;
}
