// Settings routes: the published release of the mobile edition and the
// verification record with its role applications.
//
// State "settings": `release` (the `data` of mavu/app/version, absent: nothing
// published), `verification` (per user id: enabled, verified,
// standard_status, statuses), `refuse_applications` (a text: POSTs fail with
// it as the message).
#include <QJsonArray>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "mavu_settings_demo.h"
#include "routes.h"

namespace {

// Serves the published release and the verification record from the gateway's "settings" state, so
// a test steers the answers by writing that state. A user without a stored record gets a default
// one that is open for applications and has no statuses; it is stored only once that user applies.
// An application passes the refusal switch, the category check and the enabled check in that
// order, then updates the user's record and is appended to a list. The demo seeding writes through
// the same state the routes read.
QJsonObject verificationOf(MavuTestGateway& gateway, qint64 me) {
  const QJsonObject all =
      gateway.state(QStringLiteral("settings")).value(QLatin1String("verification")).toObject();
  const QJsonValue own = all.value(QString::number(me));
  if (own.isObject()) return own.toObject();
  return QJsonObject{{QStringLiteral("enabled"), true},
                     {QStringLiteral("verified"), false},
                     {QStringLiteral("statuses"), QJsonObject{}}};
}

// Qt's JSON getters return copies, so the changed map has to be inserted back into the state;
// editing `all` alone would be lost. Records of other users are carried over unchanged.
void storeVerification(MavuTestGateway& gateway, qint64 me, const QJsonObject& record) {
  QJsonObject& settings = gateway.state(QStringLiteral("settings"));
  QJsonObject all = settings.value(QLatin1String("verification")).toObject();
  all.insert(QString::number(me), record);
  settings.insert(QStringLiteral("verification"), all);
}

}  // namespace

void registerSettingsRoutes(MavuTestGateway& gateway) {
  gateway.route(QStringLiteral("mavu/app/version"), [&gateway](const MavuGatewayCall&) {
    const QJsonValue release =
        gateway.state(QStringLiteral("settings")).value(QLatin1String("release"));
    // Anything but an object, a missing value included, counts as nothing published.
    if (!release.isObject()) {
      return MavuGatewayReply::success(QJsonObject{{QStringLiteral("published"), false}});
    }
    return MavuGatewayReply::success(release);
  });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/profile/verification"),
      [&gateway](MavuServiceModel& model, qint64 me, const MavuGatewayCall& call) {
        QJsonObject record = verificationOf(gateway, me);
        // The account decides whether the user is verified; the flag in the stored record is
        // overwritten on each call. A POST then saves the record with this value.
        record.insert(QStringLiteral("verified"), model.account(me)->verified);
        // Every method other than POST is a read and stops here, before the refusal switch, so the
        // record stays readable while applications are being refused.
        if (call.method != QLatin1String("POST")) return MavuGatewayReply::success(record);
        const QString refusal = gateway.state(QStringLiteral("settings"))
                                    .value(QLatin1String("refuse_applications"))
                                    .toString();
        if (!refusal.isEmpty())
          return MavuGatewayReply::error(400, refusal, QStringLiteral("REFUSED"));
        const QString category = mavuText(call.body.value(QLatin1String("category")));
        if (category != QLatin1String("critic") && category != QLatin1String("singer")) {
          return MavuGatewayReply::error(400, QStringLiteral("Неизвестная категория"));
        }
        // Compared as a JSON value, so only a real true is open: a missing "enabled" or the number
        // 1 closes applications. An unknown category is reported first, even when they are closed.
        if (record.value(QLatin1String("enabled")) != QJsonValue(true)) {
          return MavuGatewayReply::error(403, QStringLiteral("Приём заявок закрыт"));
        }
        QJsonObject statuses = record.value(QLatin1String("statuses")).toObject();
        // Replaces the status of this category and leaves the other alone. For the demo record,
        // with critic at -1 and singer at 0, applying as critic gives 0 for both.
        statuses.insert(category, 0);
        record.insert(QStringLiteral("statuses"), statuses);
        storeVerification(gateway, me, record);
        QJsonObject& settings = gateway.state(QStringLiteral("settings"));
        QJsonArray applications = settings.value(QLatin1String("applications")).toArray();
        // Keeps the whole body as it was sent, with user_id set from the session, replacing one
        // the body may carry. Applications are appended in order of arrival and repeats are kept,
        // so a test can count them, while the record holds one status per category.
        QJsonObject application = call.body;
        application.insert(QStringLiteral("user_id"), me);
        applications.append(application);
        settings.insert(QStringLiteral("applications"), applications);
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("category"), category}, {QStringLiteral("status"), 0}});
      });
}

// Replaces the whole release object, so calling it again with another host leaves no trace of the
// first. The host only goes into the download address.
void mavuPublishDemoRelease(MavuTestGateway& gateway, const QString& webHost) {
  // The changes deliberately differ in shape: a line with a prefix, one of two spaces, a prefix
  // with nothing after it and a plain line. A client showing the list has to cope with all four.
  const QJsonObject release{
      {QStringLiteral("published"), true},
      {QStringLiteral("latest_version"), QStringLiteral("2.4.1")},
      {QStringLiteral("build"), 240},
      {QStringLiteral("size"), 48'234'496},
      {QStringLiteral("download_url"),
       QStringLiteral("https://%1/111111111/MAVU-2.4.1-240.apk").arg(webHost)},
      {QStringLiteral("changes"),
       QJsonArray{QStringLiteral("Добавлено: голосовые сообщения в группах"), QStringLiteral("  "),
                  QStringLiteral("Исправлено:"),
                  QStringLiteral("Плеер быстрее открывает длинные плейлисты")}}};
  gateway.state(QStringLiteral("settings")).insert(QStringLiteral("release"), release);
}

void seedSettingsDemoData(MavuTestGateway& gateway) {
  MavuServiceModel& model = MavuServiceModel::of(gateway);
  constexpr qint64 kDemo = 1001;
  // The account fields are set only if the model has the demo user; the verification record and
  // the release are written either way.
  if (MavuServiceModel::Account* demo = model.account(kDemo)) {
    demo->googleConnected = true;
    demo->profileTemplate = QStringLiteral("wide_cover");
  }
  // Gives the demo user one category at -1 and one at 0, so both values can be seen without
  // applying first.
  storeVerification(
      gateway, kDemo,
      QJsonObject{{QStringLiteral("enabled"), true},
                  {QStringLiteral("verified"), false},
                  {QStringLiteral("statuses"),
                   QJsonObject{{QStringLiteral("critic"), -1}, {QStringLiteral("singer"), 0}}}});
  // The demo client's site is the local gateway; its downloads would come
  // from the same host.
  mavuPublishDemoRelease(gateway, QStringLiteral("127.0.0.1"));
}
