// What a chat message's music attachment holds between repaints: the track
// details request, the age of its playback link, the player (made on the
// first play) and the busy, failed and drag marks. Message rows are painted,
// so the conversation keeps one per "mavu-music-" + media id and the painted
// row or the widget reads it; it holds no widget.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "services/messenger/mavu_chat_types.h"

class MavuChatOperations;
class MavuMediaPlayer;

class MavuChatMusicAttachmentState : public QObject {
  Q_OBJECT

 public:
  // A link older than this is fetched again before playing.
  static constexpr std::chrono::milliseconds kLinkAge{240'000};
  // A position report this close to a seek's place ends the seek.
  static constexpr qint64 kSeekNear = 250;
  using Clock = std::function<std::chrono::milliseconds()>;
  using PlayerFactory = std::function<std::unique_ptr<MavuMediaPlayer>()>;
  enum class Details { pending, failed, ready };

  // The key a conversation files the state under.
  static QString key(const QString& mediaId) { return QStringLiteral("mavu-music-") + mediaId; }

  MavuChatMusicAttachmentState(MavuChatOperations& chat, QString mediaId,
                               QObject* parent = nullptr);
  ~MavuChatMusicAttachmentState() override;

  // A steady clock by default; suites step their own.
  void setClock(Clock clock) { _clock = std::move(clock); }
  void setPlayerFactory(PlayerFactory factory) { _makePlayer = std::move(factory); }

  const QString& mediaId() const { return _mediaId; }
  // Another client or media id: the player goes and the details load again.
  void reset(MavuChatOperations& chat, QString mediaId);

  // The details are asked for at first use (the first paint).
  void ensureLoaded();
  Details details() const;
  // Title ("Музыка" without details), artist and the second line's text.
  QString title() const;
  QString subtitle() const;

  MavuMediaPlayer* player() const { return _player.get(); }
  bool playing() const;
  bool busy() const { return _busy; }
  bool failed() const { return _failed; }
  std::optional<qint64> dragPosition() const { return _drag; }
  qint64 durationMs() const;
  // The seek bar's value: the drag position, else a seek's place until the
  // player reports it, else the player's, within 0..duration.
  qint64 shownPositionMs() const;
  // The seek bar shows: a player, not failed, a duration of 1 ms or more.
  bool seekBarShown() const;

  // Asks for the details again (the retry of a failed request).
  void reload();
  // Play, pause or retry as the control shows it.
  QCoro::Task<void> toggle();
  void drag(qint64 milliseconds);
  QCoro::Task<void> seek(qint64 milliseconds);

 Q_SIGNALS:
  void changed();

 private:
  QFuture<MavuChatMusicDetails> load();
  QCoro::Task<void> fetch(int generation, std::shared_ptr<QPromise<MavuChatMusicDetails>> promise);
  void releasePlayer();

  MavuChatOperations* _chat;
  QString _mediaId;
  Clock _clock;
  PlayerFactory _makePlayer;
  QFuture<MavuChatMusicDetails> _details;
  bool _detailsAsked = false;
  int _generation = 0;
  std::chrono::milliseconds _loadedAt{0};
  std::unique_ptr<MavuMediaPlayer> _player;
  QMetaObject::Connection _errors;
  bool _busy = false;
  bool _failed = false;
  std::optional<qint64> _drag;
  // Where the last seek went, until the player reports a position near it.
  std::optional<qint64> _seekingTo;
};

// The states of one conversation's rows by key, made on first use.
class MavuChatMusicAttachments : public QObject {
  Q_OBJECT

 public:
  explicit MavuChatMusicAttachments(MavuChatOperations& chat, QObject* parent = nullptr);
  MavuChatMusicAttachmentState& of(const QString& mediaId);
  // Drops the states whose media ids are not in `kept` (rows gone).
  void keepOnly(const QStringList& kept);

 Q_SIGNALS:
  void changed(const QString& mediaId);

 private:
  MavuChatOperations& _chat;
  QHash<QString, MavuChatMusicAttachmentState*> _states;
};
