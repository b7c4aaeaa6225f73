#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/cinema/mavu_cinema_comment.h"
#include "services/cinema/mavu_cinema_types.h"
#include "services/cinema/mavu_decode_probe.h"
#include "services/cinema/mavu_movie_records.h"
#include "services/cinema/mavu_vidora.h"
#include "services/gateway/mavu_json.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/people/mavu_room_invite.h"

class MavuApi;

// Cinema, watch-room and listening operations: the catalogue, titles and
// their comments, playback sources, the player advert, and the rooms that
// watch or listen together.
// A view over the client: make it where it is needed and keep it until the
// tasks it returned have finished.
class MavuCinemaOperations {
 public:
  explicit MavuCinemaOperations(MavuApi& api) : _api(api) {}

  // The client these operations call, for a caller that must notice it going.
  MavuApi& api() const { return _api; }

  // The raw page, for the chat's film picker.
  QCoro::Task<QJsonObject> movies(MavuMovieQuery query = {});
  QCoro::Task<MavuMoviePage> moviePage(MavuMovieQuery query = {});
  // The page as the chat's film picker reads it (`mavuPickedMoviePage`).
  QCoro::Task<MavuMoviePage> pickedMoviePage(MavuMovieQuery query = {});
  QCoro::Task<QList<MavuCinemaGenre>> movieGenres();
  QCoro::Task<MavuMovieDetail> movieDetail(qint64 titleId);
  QCoro::Task<QJsonObject> movieComments(qint64 titleId, std::optional<QJsonValue> before = {},
                                         std::optional<qint64> parentCommentId = {});
  // The same page read into records.
  QCoro::Task<MavuCinemaCommentPage> movieCommentPage(qint64 titleId,
                                                      std::optional<qint64> before = {},
                                                      std::optional<qint64> parentCommentId = {});
  QCoro::Task<void> addMovieComment(qint64 titleId, QString message, QString nonce,
                                    std::optional<qint64> parentCommentId = {});
  QCoro::Task<void> deleteMovieComment(qint64 titleId, qint64 commentId);
  QCoro::Task<QJsonObject> moviePlayback(qint64 titleId);
  QCoro::Task<QJsonObject> moviePlaybackFromSource(qint64 titleId, QString sourceId,
                                                   bool refresh = false);
  QCoro::Task<QJsonObject> refreshMoviePlayback(qint64 titleId);
  QCoro::Task<QJsonObject> mavuPlayerAd();
  // The same answers, read as the player uses them.
  QCoro::Task<MavuMoviePlaybackReply> moviePlaybackReply(qint64 titleId);
  QCoro::Task<MavuMoviePlaybackReply> moviePlaybackReplyFromSource(qint64 titleId, QString sourceId,
                                                                   bool refresh = false);
  QCoro::Task<MavuMoviePlaybackReply> refreshedMoviePlaybackReply(qint64 titleId);
  QCoro::Task<MavuPlayerAdReply> playerAd();
  // The site the service runs on: what may be saved offline is judged by it.
  QUrl siteUrl() const;
  // The player's own reads of outside addresses on the shared transport.
  QCoro::Task<bool> requiresSoftwareDecode(QUrl url, MavuDecodeProbeLimits limits = {});
  QCoro::Task<VidoraRenditions> vidoraRenditions(QUrl master);
  // A film's MP4 saved into the offline cache (up to 2^40 bytes); its path.
  QCoro::Task<QString> saveMovie(MavuMediaCache& cache, QString mediaId, QString url, QString title,
                                 MavuDownloadOptions options);
  QCoro::Task<QJsonObject> watchCreate(qint64 titleId, QStringList userIds);
  QCoro::Task<QJsonObject> listeningCreate(QString trackId, QStringList userIds);
  QCoro::Task<QJsonObject> watchJoin(QString roomId);
  QCoro::Task<void> watchLeave(QString roomId);
  QCoro::Task<QJsonObject> watchState(QString roomId, qint64 messageAfter, qint64 signalAfter);
  QCoro::Task<void> watchPlayback(QString roomId, bool playing, qint64 positionMs, double rate);
  QCoro::Task<void> listeningPlayback(QString roomId, bool playing, qint64 positionMs,
                                      qint64 trackRevision, double rate);
  QCoro::Task<QJsonObject> listeningSelectTrack(QString roomId, QString nextTrackId,
                                                qint64 trackRevision);
  QCoro::Task<QJsonObject> listeningUpdateQueue(QString roomId, MavuListeningQueueAction action,
                                                qint64 queueRevision,
                                                std::optional<QString> queueTrackId,
                                                qint64 trackRevision, bool autoplay = false);
  QCoro::Task<void> watchMessage(QString roomId, QString text);
  QCoro::Task<void> watchInvite(QString roomId, QStringList userIds);
  QCoro::Task<void> watchSignal(QString roomId, QString ownSessionId, QJsonObject payload,
                                QString peerUserId, QString peerSessionId, QString type);
  QCoro::Task<QJsonObject> watchMedia(QString roomId, QString kind);
  // The room call's ICE servers (`ice_servers`), as the calls take them.
  QCoro::Task<QJsonObject> iceConfiguration();
  QCoro::Task<void> watchDecline(QString roomId);
  QCoro::Task<QList<QJsonObject>> watchPending();
  // The same list read once: the valid invitations, in the service's order.
  QCoro::Task<QList<MavuRoomInvite>> watchInvites();

 private:
  MavuApi& _api;
  QCoro::Task<QJsonObject> _watch(QString method, QString subPath, MavuOrderedObject query,
                                  MavuOrderedObject body);
};
