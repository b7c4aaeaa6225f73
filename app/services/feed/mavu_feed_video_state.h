// One feed post's inline video without widgets: the poster until the user
// starts it, then the application's media player in the chosen quality. One
// feed video plays at a time: the one started last is kept in a process-wide
// slot and paused before another starts, and the playback focus pauses every
// other player. The player goes with the state (or when the video leaves the
// screen).
#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/feed/mavu_feed_post.h"

class MavuMediaPlayer;

class MavuFeedVideoState : public QObject {
  Q_OBJECT

 public:
  MavuFeedVideoState(QString poster, MavuVideoSources sources, std::function<void()> onOpenWeb,
                     QObject* parent = nullptr);
  ~MavuFeedVideoState() override;

  // The poster only when it is an https address with a host and no user info.
  const QUrl& poster() const { return _poster; }
  const MavuVideoSources& sources() const { return _sources; }
  QStringList qualities() const;
  std::optional<QUrl> sourceOf(const QString& label) const;
  // The address the offline button keeps: the current quality's, or before
  // the first start the one a start would choose.
  std::optional<QUrl> offlineSource() const;

  MavuMediaPlayer* player() const { return _player.get(); }
  bool isLoading() const { return _loading; }
  const std::optional<QString>& error() const { return _error; }
  const std::optional<QString>& quality() const { return _quality; }

  // The play button: opens the post on the site when there is no source.
  QCoro::Task<void> start();
  // "Повторить": a new player from the first available quality.
  QCoro::Task<void> retry();
  QCoro::Task<void> setQuality(QString label);
  // The video left the screen: its player is stopped and let go.
  void leave();
  bool isShown() const { return _shown; }

  // The feed video started last, while its player lives.
  static MavuMediaPlayer* lastStarted();

 Q_SIGNALS:
  void changed();

 private:
  void disposePlayer();

  QUrl _poster;
  MavuVideoSources _sources;
  std::function<void()> _onOpenWeb;
  std::unique_ptr<MavuMediaPlayer> _player;
  QMetaObject::Connection _errors;
  bool _loading = false;
  std::optional<QString> _error;
  std::optional<QString> _quality;
  bool _shown = true;
};
