// One professional role of a profile without widgets: the role's items
// (reviews of a critic, tracks of a singer) loaded through the profile
// operations, each refresh replacing the last, the full page's search,
// album filter and review order, and the singer's tracks started through
// the application's music player, one start at a time.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/music/mavu_track_record.h"
#include "services/profile/mavu_professional_review.h"
#include "services/profile/mavu_profile_operations.h"

class MavuMusicPlayback;

// The application's music player as it is now; none (signed out, or no
// music in this build): no play buttons.
using MavuMusicPlaybackSource = std::function<MavuMusicPlayback*()>;

enum class MavuReviewOrder { recent, oldest, title };

namespace mavu::professional {

QString label(const QString& role);  // "Кинокритик", "Певец"
QString title(const QString& role);  // "Рецензии", "Музыка"
QString icon(const QString& role);
// Non-empty trimmed albums without duplicates, by lower-cased text.
QStringList albums(const QList<MavuTrackRecord>& tracks);
// The tracks that pass the album filter (when it is one of the albums) and
// the query.
QList<MavuTrackRecord> shownTracks(const QList<MavuTrackRecord>& tracks, const QString& query,
                                   const std::optional<QString>& album);
// The reviews that pass the query, in the critic's order.
QList<MavuProfessionalReview> shownReviews(const QList<MavuProfessionalReview>& reviews,
                                           const QString& query, MavuReviewOrder order);
QString orderLabel(MavuReviewOrder order);
// "Трек" without a title; a trailing ".mp3" removed.
QString trackTitle(const MavuTrackRecord& track);
// artist · album · m:ss, those present.
QString trackLine(const MavuTrackRecord& track);
// year · local short date, those present.
QString reviewLine(const MavuProfessionalReview& review);

}  // namespace mavu::professional

class ProfessionalProfileState : public QObject {
  Q_OBJECT

 public:
  ProfessionalProfileState(MavuProfileOperations operations, QString userId, QString displayName,
                           QString role, MavuMusicPlaybackSource playback = {},
                           QObject* parent = nullptr);
  ~ProfessionalProfileState() override;

  const QString& userId() const { return _userId; }
  const QString& displayName() const { return _displayName; }
  const QString& role() const { return _role; }
  bool loading() const { return _loading; }
  // The refresh button's label after a failure.
  const std::optional<QString>& error() const { return _error; }
  // The role's items: reviews of a critic, tracks of a singer.
  const QList<MavuProfessionalReview>& reviews() const { return _reviews; }
  const QList<MavuTrackRecord>& tracks() const { return _tracks; }
  bool empty() const { return _reviews.isEmpty() && _tracks.isEmpty(); }

  const QString& query() const { return _query; }
  void setQuery(const QString& query);
  const std::optional<QString>& album() const { return _album; }
  // An album that is not among the items' counts as none.
  std::optional<QString> effectiveAlbum() const;
  void setAlbum(std::optional<QString> album);
  MavuReviewOrder order() const { return _order; }
  void setOrder(MavuReviewOrder order);
  QList<MavuProfessionalReview> shownReviews() const;
  QList<MavuTrackRecord> shownTracks() const;

  void start();
  QCoro::Task<void> refresh();
  // A new state for the full page of the same role.
  ProfessionalProfileState* makePage() const;

  // The music player the tracks play through; none: no play buttons.
  MavuMusicPlayback* playback() const { return _playback ? _playback() : nullptr; }
  // The id of the track whose start runs; none while idle.
  const std::optional<QString>& startingId() const { return _startingId; }
  // Starts `trackId` within `tracks` (the result on screen): the current
  // track is paused or resumed instead unless `restart`; an unknown id
  // reloads the player's catalogue first. Failures become `message`.
  QCoro::Task<void> play(QString trackId, QList<MavuTrackRecord> tracks, bool restart = false);

 Q_SIGNALS:
  void changed();
  // A start began or ended (the track cards follow it in place).
  void startingChanged();
  // A snack bar's text.
  void message(const QString& text);

 private:
  QCoro::Task<void> start(QString trackId, QList<MavuTrackRecord> tracks, bool restart);

  MavuProfileOperations _operations;
  MavuMusicPlaybackSource _playback;
  std::optional<QString> _startingId;
  QString _userId;
  QString _displayName;
  QString _role;
  quint64 _generation = 0;
  bool _loading = true;
  std::optional<QString> _error;
  QList<MavuProfessionalReview> _reviews;
  QList<MavuTrackRecord> _tracks;
  QString _query;
  std::optional<QString> _album;
  MavuReviewOrder _order = MavuReviewOrder::recent;
};
