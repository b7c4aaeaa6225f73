// Another user's page without widgets: one summary request per load (the
// user and one page of posts), each raising the generation so that only the
// newest answer, success or failure, is applied; a reload of the first page
// whenever the application returns to the foreground; one post tile state
// per post id, kept while the post is on the page.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "screens/profile/mavu_profile_services.h"
#include "screens/profile/professional_profile_state.h"
#include "services/feed/mavu_feed_post.h"
#include "services/people/mavu_visitor_user.h"
#include "services/profile/mavu_public_profile.h"

class MavuAppLifecycle;
class MavuPostTileState;
class ProfessionalProfileState;
class ProfileGiftsState;
class MavuSingerHeaderState;
class SingerClipsState;

class FriendProfileState : public QObject {
  Q_OBJECT

 public:
  // `lifecycle` may be null: then only explicit loads happen. Nothing loads
  // before `start`.
  FriendProfileState(MavuProfileServices services, QString userId, MavuAppLifecycle* lifecycle,
                     QObject* parent = nullptr);
  ~FriendProfileState() override;

  void start() { load(0); }
  // Starts a load of `page`; the page shows loading at once.
  void load(int page = 0);
  // The same, completing when this load's answer has been applied or dropped.
  QCoro::Task<void> reload(int page = 0);

  const QString& userId() const { return _userId; }
  const std::optional<MavuPublicProfile>& profile() const { return _profile; }
  // The loaded profile's user as the page shows it; set with `profile`.
  const MavuVisitorUser& visitor() const { return _visitor; }
  // The loaded page of posts, as the feed reads them.
  const QList<MavuFeedPostRef>& posts() const { return _posts; }
  bool loading() const { return _loading; }
  const std::optional<QString>& error() const { return _error; }
  // The page of posts on screen, from 0; changes only on a successful load.
  int currentPage() const { return _currentPage; }
  quint64 generation() const { return _generation; }
  // Requests still out, the replaced ones among them.
  int runningLoads() const { return _running; }
  // The signed-in user is the one whose page this is.
  bool ownPage() const;

  // The gifts of this user, for the gifts page (which takes it).
  ProfileGiftsState* makeGiftsState(const QString& displayName) const;
  // One professional role of this user, for its section (which takes it).
  ProfessionalProfileState* makeProfessionalState(const QString& role, const QString& displayName,
                                                  MavuMusicPlaybackSource playback = {}) const;
  // The singer header's lists and the clips page of this user.
  MavuSingerHeaderState* makeSingerHeaderState() const;
  SingerClipsState* makeClipsState() const;

  // The tile state of a post of the loaded profile, by "visitor-post-" and
  // its id; none for a post that is not on the page.
  MavuPostTileState* tileState(const QString& key) const { return _tiles.value(key); }
  static QString tileKey(const QString& postId);

  static const QString kUnavailable;
  static const QString kLoadFailed;

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> run(int page, quint64 generation);
  void keepTiles();
  void lifecycleChanged();

  MavuProfileServices _services;
  QString _userId;
  QPointer<MavuAppLifecycle> _lifecycle;
  std::optional<MavuPublicProfile> _profile;
  MavuVisitorUser _visitor;
  QList<MavuFeedPostRef> _posts;
  bool _loading = true;
  std::optional<QString> _error;
  quint64 _generation = 0;
  int _currentPage = 0;
  int _running = 0;
  QHash<QString, MavuPostTileState*> _tiles;
};
