// The media of a conversation's bubbles without widgets: photo previews by
// attachment id (through the address reuse and the preview loader), and the
// voice message playing in place with its position and duration. The
// delegate paints from it; the view forwards taps to it.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "services/messenger/mavu_chat_media_addresses.h"

class MavuApi;
class MavuChatOperations;
class MavuChatVideoCache;
class MavuMediaPlayer;

// What a voice bubble shows.
struct ChatVoiceLook {
  bool busy = false;
  bool playing = false;
  bool failed = false;
  qint64 positionMs = 0;
  qint64 durationMs = 0;
};

class ChatMediaShelf : public QObject {
  Q_OBJECT

 public:
  enum class Preview { none, loading, ready, failed };
  static constexpr int kPhotoWidth = 232;

  ChatMediaShelf(MavuChatOperations& chat, MavuChatMediaAddresses::Clock clock = {},
                 QObject* parent = nullptr);
  ~ChatMediaShelf() override;

  MavuChatMediaAddresses& addresses() { return _addresses; }

  // Starts the preview of a photo once; a failed one is asked again on the
  // next call (every repaint of a failed photo asks again only after retry).
  void wantPreview(const QString& id, qreal devicePixelRatio);
  Preview previewState(const QString& id) const;
  QImage preview(const QString& id) const { return _previews.value(id).image; }
  // The retry control: drops the address and the failed preview.
  void retryPreview(const QString& id);

  ChatVoiceLook voice(const QString& id) const;
  // Plays, pauses or resumes the voice message; one plays at a time. A tap
  // while it is being prepared does nothing.
  void toggleVoice(const QString& id);
  // Stops and forgets the player (the page left, the app went away).
  void stopVoice();

  // Where video circles are kept; `host` keys their posters. Without it
  // circles show no poster.
  void setVideos(MavuChatVideoCache* videos, QString host);
  // The circle's poster, made once (the circle is downloaded into the cache
  // first) and kept process-wide; a null image until it is there or when
  // none can be made.
  void wantPoster(const QString& id);
  QImage poster(const QString& id) const { return _posters.value(id).image; }

  // "01:05"; minutes padded to two digits at least.
  static QString timeLabel(qint64 ms);

 Q_SIGNALS:
  void changed(QString id);

 private:
  struct PhotoEntry {
    Preview state = Preview::none;
    QImage image;
  };
  // The attachment's address; empty when it cannot be had.
  QCoro::Task<QString> addressOrNothing(QString id);
  QCoro::Task<void> loadPreview(QString id, qreal devicePixelRatio);
  QCoro::Task<void> startVoice(QString id, quint64 generation);
  QCoro::Task<void> loadPoster(QString id);
  void forgetPlayer();

  MavuChatMediaAddresses _addresses;
  QHash<QString, PhotoEntry> _previews;
  QHash<QString, PhotoEntry> _posters;
  MavuChatVideoCache* _videos = nullptr;
  QString _host;
  std::unique_ptr<MavuMediaPlayer> _player;
  QString _voiceId;
  ChatVoiceLook _voice;
  quint64 _voiceGeneration = 0;
};
