// Profile, gift, storage and preference operations: the own and other
// profiles, achievements, biography and photos, gifts, singer clips, the
// profile template and interface design kept on the server, the Google link
// and the private storage.

#include <QRegularExpression>

#include "services/profile/mavu_profile_operations.h"

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_byte_source.h"

using namespace mavu::operations;

// The template ids this client accepts. updateProfileTemplate refuses others before sending, and
// an echoed id outside the list counts as no answer, so a new template has to be added here to be
// saved or read.
const QStringList MavuProfileOperations::kProfileTemplates = {
    QStringLiteral("classic"), QStringLiteral("wide_cover"), QStringLiteral("compact"),
    QStringLiteral("editorial")};
// Consulted only when a design is saved; interfaceDesign returns the stored value without looking
// here.
const QStringList MavuProfileOperations::kInterfaceDesigns = {
    QStringLiteral("classic"), QStringLiteral("social_light"), QStringLiteral("social_dark"),
    QStringLiteral("brisola")};

namespace {

// Both preferences share this route for reading and saving; the key in the body tells which one is
// being saved.
const QString kPreferences = QStringLiteral("mavu/profile/preferences");

// The echoed value of a saved preference when it is one of the set.
std::optional<QString> echoedPreference(const QJsonObject& answer, const QString& key,
                                        const QStringList& allowed) {
  // Without a `data` object the value stays empty, and as neither list holds an empty id, that
  // ends in none just like an unknown id.
  const QJsonValue data = answer.value(QStringLiteral("data"));
  const QString value = data.isObject() ? textForm(data.toObject().value(key)) : QString();
  if (!allowed.contains(value)) return std::nullopt;
  return value;
}

// The status and the code are both optional, so either one is enough: a bare 404 or 302 matches,
// and so does one of the two codes without a status. Other errors, such as a 500 without these
// codes, do not count as a missing route.
bool isMissingRoute(const MavuApiException& error) {
  const auto status = error.statusCode();
  const auto code = error.errorCode();
  return (status && (*status == 404 || *status == 302)) ||
         (code && (*code == QLatin1String("UPSTREAM_ROUTE_NOT_FOUND") ||
                   *code == QLatin1String("UPSTREAM_REDIRECT")));
}

}  // namespace

QString MavuProfileOperations::siteName() const { return _api.siteName(); }

QUrl MavuProfileOperations::siteUrl() const { return _api.siteUrl(); }

QCoro::Task<QJsonObject> MavuProfileOperations::profileSummary() {
  // The client can be destroyed while the request is awaited. The QPointer turns null then, which
  // is tested below before settings() uses `_api` again.
  QPointer<MavuApi> self(&_api);
  bool fallBack = false;
  try {
    auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/profile/summary"));
    co_return co_await std::move(pending);
  } catch (const MavuApiException& error) {
    if (!isMissingRoute(error)) throw;
    // co_await is not allowed inside a catch handler, so the handler only marks the fallback and
    // the second request is made after it.
    fallBack = true;
  }
  if (!self || !fallBack) throw MavuStateError(QStringLiteral("Клиент закрыт"));
  auto pending2 = settings();
  co_return co_await std::move(pending2);
}

QCoro::Task<MavuProfileSummary> MavuProfileOperations::ownProfileSummary() {
  // Read before the request: the client may be gone when the answer comes.
  const QString siteHost = siteUrl().host();
  auto pending = profileSummary();
  const QJsonObject answer = co_await std::move(pending);
  co_return MavuProfileSummary::read(answer, siteHost);
}

// Also the fallback of profileSummary, so MavuProfileSummary::read has to cope with this answer as
// well as with the summary's.
QCoro::Task<QJsonObject> MavuProfileOperations::settings() {
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("app/settings"));
  co_return co_await std::move(pending);
}

// Accepts pages 0 to 500 inclusive. The check runs inside the coroutine, so the exception reaches
// the caller on co_await and not from the call itself. Parameters are taken by value, as in the
// other tasks here, because a reference could dangle once the coroutine suspends.
QCoro::Task<QJsonObject> MavuProfileOperations::friendProfile(QString userId, int page) {
  if (!isActivityId(userId) || page < 0 || page > 500) {
    throw std::invalid_argument("Invalid profile request");
  }
  const QJsonObject query{{QStringLiteral("user_id"), userId}, {QStringLiteral("page"), page}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/profile/summary"), query);
  co_return co_await std::move(pending);
}

QCoro::Task<MavuPublicProfile> MavuProfileOperations::publicProfile(QString userId, int page) {
  // Read before the request: the client may be gone when the answer comes.
  const QString siteHost = siteName();
  // `userId` is copied and not moved, since fromResponse needs it again after the await.
  auto pending = friendProfile(userId, page);
  const QJsonObject answer = co_await std::move(pending);
  co_return MavuPublicProfile::fromResponse(answer, userId, siteHost);
}

// Fetches the raw records of one role. bannerClips, singerTracks and mavuCriticReviews each pass
// their own role and turn the result into typed records, so a change to the checks here affects
// all three.
QCoro::Task<QList<QJsonObject>> MavuProfileOperations::professionalProfile(QString userId,
                                                                           QString role) {
  const QJsonObject query{{QStringLiteral("user_id"), userId}, {QStringLiteral("role"), role}};
  auto pending =
      _api.request(QStringLiteral("GET"), QStringLiteral("mavu/profile/professional"), query);
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue data = answer.value(QStringLiteral("data"));
  // An empty `items` list is a valid answer and gives an empty result; only a missing `data`
  // object or an `items` that is not a list is reported as a failure.
  if (!data.isObject() || !data.toObject().value(QStringLiteral("items")).isArray()) {
    throw failure(QStringLiteral("Сервер не вернул данные профиля."));
  }
  co_return asRecords(data.toObject().value(QStringLiteral("items")));
}

QCoro::Task<QList<MavuSingerClipItem>> MavuProfileOperations::bannerClips(QString userId) {
  auto pending = professionalProfile(std::move(userId), QStringLiteral("singer_clips"));
  co_return MavuSingerClipItem::readAll(co_await std::move(pending));
}

QCoro::Task<QList<MavuSingerTrack>> MavuProfileOperations::singerTracks(QString userId) {
  auto pending = professionalProfile(std::move(userId), QStringLiteral("singer"));
  QList<MavuSingerTrack> tracks;
  for (const QJsonObject& record : co_await std::move(pending)) {
    tracks.append(MavuSingerTrack::read(record));
  }
  co_return tracks;
}

QCoro::Task<MavuAchievements> MavuProfileOperations::profileAchievements() {
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/profile/achievements"));
  co_return MavuAchievements::read(dataMap(co_await std::move(pending)));
}

// Success is the absence of an exception, as the content of the answer is not looked at. An empty
// biography is sent like any other text.
QCoro::Task<void> MavuProfileOperations::updateProfileBiography(QString biography) {
  const QJsonObject body{{QStringLiteral("biography"), biography}};
  auto pending =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/profile/biography"), {}, body);
  co_await std::move(pending);
}

// Works in two requests: the JPEG is uploaded first, then the id from that answer is posted with
// the kind to set the photo. `onProgress` is given to the upload alone, so the second request
// still follows once the upload has finished. Calling again after a failure of the second request
// uploads the bytes again.
QCoro::Task<MavuProfilePhoto> MavuProfileOperations::updateProfilePhoto(
    QString kind, QByteArray jpeg, std::function<void(double)> onProgress) {
  // Checked before anything is sent: 680000 bytes still pass, 680001 do not.
  if ((kind != QLatin1String("avatar") && kind != QLatin1String("cover")) || jpeg.isEmpty() ||
      jpeg.size() > 680000) {
    throw failure(QStringLiteral("Недопустимый размер или тип фотографии"));
  }
  QPointer<MavuApi> self(&_api);
  MavuUploadOptions options;
  options.kind = kind;
  options.onProgress = std::move(onProgress);
  auto pending2 =
      _api.uploadPrivateFile(jpeg, QStringLiteral("image/jpeg"),
                             QStringLiteral("profile-") + kind + QStringLiteral(".jpg"), options);
  const QJsonObject upload = co_await std::move(pending2);
  // The second request goes through the same client, which may have been destroyed during the
  // upload.
  if (!self) throw MavuStateError(QStringLiteral("Клиент закрыт"));
  // Kept as the JSON value so that it is sent back in the type it arrived in, a number as a
  // number; the text form serves only to detect an empty id.
  const QJsonValue uploadId = upload.value(QStringLiteral("id"));
  if (textForm(uploadId).isEmpty()) throw MavuTypeError("The upload's answer has no id");
  const MavuOrderedObject body{{QStringLiteral("kind"), kind},
                               {QStringLiteral("upload_id"), uploadId}};
  auto pending3 =
      self->request(QStringLiteral("POST"), QStringLiteral("mavu/profile/photo"), {}, body);
  co_return MavuProfilePhoto::read(dataMap(co_await std::move(pending3)));
}

// An absent argument leaves its key out of the query instead of sending it empty; with neither
// given the query is empty.
QCoro::Task<MavuGiftsPage> MavuProfileOperations::profileGifts(std::optional<QString> profileId,
                                                               std::optional<QString> before) {
  QJsonObject query;
  if (profileId) query.insert(QStringLiteral("profile_id"), *profileId);
  if (before) query.insert(QStringLiteral("before"), *before);
  auto pending4 = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/gifts"), query);
  co_return MavuGiftsPage::read(dataMap(co_await std::move(pending4)));
}

// The nonce comes from the caller. A retry of the same send has to pass the same nonce, or the
// service cannot recognise it as a repeat; a recognised one comes back with `repeat` set.
QCoro::Task<MavuGiftSent> MavuProfileOperations::sendProfileGift(qint64 giftId, QString nonce,
                                                                 QString note,
                                                                 QString recipientId) {
  MavuOrderedObject body{{QStringLiteral("recipient_id"), recipientId},
                         {QStringLiteral("gift_id"), giftId},
                         {QStringLiteral("nonce"), nonce}};
  // An empty note is left out of the body, so the key is present only with some text.
  if (!note.isEmpty()) body.insert(QStringLiteral("note"), note);
  auto pending5 = _api.request(QStringLiteral("POST"), QStringLiteral("mavu/gifts/send"), {}, body);
  const QJsonObject answer = co_await std::move(pending5);
  const QJsonValue data = answer.value(QStringLiteral("data"));
  // The request itself has succeeded by now, so this failure means the send was not confirmed, not
  // that the gift was certainly not delivered.
  if (!data.isObject() || !data.toObject().value(QStringLiteral("gift")).isObject()) {
    throw failure(QStringLiteral("Сервер не подтвердил отправку подарка"));
  }
  const QJsonObject sent = data.toObject();
  co_return MavuGiftSent{MavuGift::read(sent.value(QStringLiteral("gift")).toObject()),
                         sent.value(QStringLiteral("repeat")) == QJsonValue(true)};
}

QCoro::Task<MavuSingerClipsPage> MavuProfileOperations::singerClips(qint64 offset,
                                                                    std::optional<QString> userId) {
  MavuOrderedObject query;
  // Either `user_id` or `view` is sent, not both: without a user the request asks for the `manage`
  // view.
  if (userId) {
    query.insert(QStringLiteral("user_id"), *userId);
  } else {
    query.insert(QStringLiteral("view"), QStringLiteral("manage"));
  }
  query.insert(QStringLiteral("offset"), offset);
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/profile/clips"), query);
  co_return MavuSingerClipsPage::read(dataMap(co_await std::move(pending)));
}

QCoro::Task<void> MavuProfileOperations::changeSingerClip(QString clipId, QString action,
                                                          std::optional<QString> title,
                                                          std::optional<QString> description,
                                                          std::optional<bool> enabled) {
  MavuOrderedObject body{{QStringLiteral("action"), action}, {QStringLiteral("clip_id"), clipId}};
  // These tests ask whether a value was given, not what it is: `enabled` holding false is sent as
  // false and an empty title as an empty text, while an argument without a value leaves its key
  // out of the body.
  if (title) body.insert(QStringLiteral("title"), *title);
  if (description) body.insert(QStringLiteral("description"), *description);
  if (enabled) body.insert(QStringLiteral("enabled"), *enabled);
  auto pending2 =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/profile/clips"), {}, body);
  co_await std::move(pending2);
}

// Passes on an opener for the file at `path` where the photo upload passes its bytes, so the file
// has to stay readable while the upload runs. The result is only the upload's id; no further
// request follows here.
QCoro::Task<QString> MavuProfileOperations::uploadSingerClip(QString path, QString name,
                                                             qint64 size,
                                                             std::function<void(double)> onProgress,
                                                             std::function<bool()> shouldContinue) {
  auto pending = _api.uploadPrivateStream(QStringLiteral("video/mp4"), name, std::move(onProgress),
                                          MavuFileSource::opener(path), std::move(shouldContinue),
                                          size, QStringLiteral("video"));
  const QJsonObject upload = co_await std::move(pending);
  const QString id = textForm(upload.value(QStringLiteral("id")));
  // Without an id the caller would have nothing to refer to the upload by, so an empty one is a
  // failure even though the request succeeded.
  if (id.isEmpty()) throw failure(QStringLiteral("Сервер не подтвердил загрузку видео."));
  co_return id;
}

// A missing or unknown stored template reads as `classic`, but a failed request still throws.
QCoro::Task<QString> MavuProfileOperations::profileTemplate() {
  auto pending = _api.request(QStringLiteral("GET"), kPreferences);
  const QJsonObject answer = co_await std::move(pending);
  co_return echoedPreference(answer, QStringLiteral("profile_template"), kProfileTemplates)
      .value_or(QStringLiteral("classic"));
}

// Returns the template the server echoed, which is checked against the known ids but not against
// `templateId`: if `compact` is sent and `classic` comes back, the result is `classic`. Callers
// should apply the returned value, not the one they passed.
QCoro::Task<QString> MavuProfileOperations::updateProfileTemplate(QString templateId) {
  if (!kProfileTemplates.contains(templateId)) {
    throw failure(QStringLiteral("Неизвестный шаблон профиля"));
  }
  const QJsonObject body{{QStringLiteral("profile_template"), templateId}};
  auto pending = _api.request(QStringLiteral("POST"), kPreferences, {}, body);
  const QJsonObject answer = co_await std::move(pending);
  const auto echoed =
      echoedPreference(answer, QStringLiteral("profile_template"), kProfileTemplates);
  if (!echoed) throw failure(QStringLiteral("Сервер не подтвердил сохранение шаблона"));
  co_return *echoed;
}

// Only an absent or null design, or an answer without a `data` object, becomes `classic`. Other
// values are returned in text form even when kInterfaceDesigns does not list them, so callers must
// be ready for an unknown id.
QCoro::Task<QString> MavuProfileOperations::interfaceDesign() {
  auto pending = _api.request(QStringLiteral("GET"), kPreferences);
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue data = answer.value(QStringLiteral("data"));
  if (!data.isObject()) co_return QStringLiteral("classic");
  const QJsonValue design = data.toObject().value(QStringLiteral("interface_design"));
  if (design.isUndefined() || design.isNull()) co_return QStringLiteral("classic");
  co_return textForm(design);
}

// Follows the same steps as updateProfileTemplate: the design is checked before sending, and the
// result is the echoed value, which has to be a listed one.
QCoro::Task<QString> MavuProfileOperations::updateInterfaceDesign(QString design) {
  if (!kInterfaceDesigns.contains(design)) {
    throw failure(QStringLiteral("Неизвестный дизайн интерфейса"));
  }
  const QJsonObject body{{QStringLiteral("interface_design"), design}};
  auto pending = _api.request(QStringLiteral("POST"), kPreferences, {}, body);
  const QJsonObject answer = co_await std::move(pending);
  const auto echoed =
      echoedPreference(answer, QStringLiteral("interface_design"), kInterfaceDesigns);
  if (!echoed) throw failure(QStringLiteral("Сервер не подтвердил сохранение дизайна"));
  co_return *echoed;
}

QCoro::Task<bool> MavuProfileOperations::googleLinkStatus() {
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("auth/google_link_status"));
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue data = answer.value(QStringLiteral("data"));
  // Only the boolean true counts as linked; a missing `data` object, or a 1 or "true" in its
  // place, reads as not linked.
  co_return data.isObject() &&
      data.toObject().value(QStringLiteral("connected")) == QJsonValue(true);
}

QCoro::Task<QList<MavuStorageTarget>> MavuProfileOperations::storageTargets() {
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/storage/targets"));
  QList<MavuStorageTarget> targets;
  for (const QJsonObject& record : dataList(co_await std::move(pending))) {
    targets.append(MavuStorageTarget::read(record));
  }
  co_return targets;
}

// The typed form of storageFiles, with one record for each raw one in the same order.
QCoro::Task<QList<MavuStoredFile>> MavuProfileOperations::storedFiles() {
  auto pending = storageFiles();
  QList<MavuStoredFile> files;
  for (const QJsonObject& record : co_await std::move(pending)) {
    files.append(MavuStoredFile::read(record));
  }
  co_return files;
}

// The typed form of storageStatus, which makes the request and unwraps the answer.
QCoro::Task<MavuStorageStatus> MavuProfileOperations::uploadStatus(QString uploadId) {
  auto pending = storageStatus(std::move(uploadId));
  co_return MavuStorageStatus::read(co_await std::move(pending));
}

QCoro::Task<QList<QJsonObject>> MavuProfileOperations::storageFiles() {
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/storage/list"));
  co_return dataList(co_await std::move(pending));
}

QCoro::Task<QJsonObject> MavuProfileOperations::storageStatus(QString uploadId) {
  const QJsonObject query{{QStringLiteral("id"), uploadId}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/storage/status"), query);
  co_return dataMap(co_await std::move(pending));
}

// Returns the raw map, unlike uploadStatus, so reading its members is left to the caller.
QCoro::Task<QJsonObject> MavuProfileOperations::storageSendNow(QString uploadId) {
  const QJsonObject body{{QStringLiteral("id"), uploadId}};
  auto pending =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/storage/send_now"), {}, body);
  co_return dataMap(co_await std::move(pending));
}

// Stores a file held in memory. `storageId` is passed on as given, so one without a value reaches
// the upload options still empty.
QCoro::Task<std::optional<QString>> MavuProfileOperations::uploadStorageFile(
    QByteArray bytes, QString mime, QString name, std::optional<QString> storageId,
    std::function<void(double)> onProgress) {
  MavuUploadOptions options;
  options.storageId = std::move(storageId);
  options.onProgress = std::move(onProgress);
  auto pending =
      _api.uploadPrivateFile(std::move(bytes), std::move(mime), std::move(name), options);
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue id = answer.value(QStringLiteral("id"));
  // An absent or null id gives none instead of an exception, unlike the photo and clip uploads, so
  // the caller has to test the result before using it.
  if (id.isUndefined() || id.isNull()) co_return std::nullopt;
  co_return textForm(id);
}
