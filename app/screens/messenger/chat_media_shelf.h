// The media of a conversation's bubbles without widgets: photo previews by
// attachment id (through the address reuse and the preview loader), the
// voice message playing in place with its position and duration, music
// attachments, the page of each in-bubble gallery and the transcripts under
// voice messages. The delegate paints from it; the view forwards taps to it.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QSet>

#include <memory>
#include <unordered_map>

#include "services/messenger/mavu_chat_media_addresses.h"

class MavuChatMusicAttachmentState;
class MavuChatMusicAttachments;
class MavuChatOperations;
class MavuVoiceTranscriptState;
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

// What a video circle shows.
struct ChatCircleLook {
  bool busy = false;
  bool playing = false;
  bool failed = false;
  qint64 durationMs = 0;
  QImage frame;  // the latest picture while a player exists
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

  // Video circles play in place, muted and looping, while at least 55 % of
  // them lies inside the window's visible band; one in the whole program.
  static constexpr int kCirclePicture = 182;
  static constexpr int kBandTop = 88;
  static constexpr int kBandBottom = 122;
  static constexpr double kVisibleShare = 0.55;
  // Whether a box `top`..`top + height` of a window `windowHeight` high lies
  // far enough inside the band (never in a window under 210 px).
  static bool inVisibleBand(int top, int height, int windowHeight);
  ChatCircleLook circle(const QString& id) const;
  // The circle's play button: starts, or pauses until it is pressed again or
  // leaves the view and comes back.
  void pressCircle(const QString& id);
  // The circles now in the band; every other one is out of view.
  void setVisibleCircles(const QSet<QString>& ids, qreal devicePixelRatio = 1);
  bool circleVisible(const QString& id) const;
  // Whether the program is in front, as the platform last reported it.
  void setForeground(bool foreground) { _foreground = foreground; }
  bool foreground() const { return _foreground; }
  // The circle that plays in the whole program, if it is one of this shelf's.
  QString activeCircle() const;
  MavuMediaPlayer* circlePlayer(const QString& id) const;

  // "01:05"; minutes padded to two digits at least.
  static QString timeLabel(qint64 ms);

  // Music attachments play through their own states (made with the first
  // paint); without a client they draw as not loaded.
  void setMusic();
  MavuChatMusicAttachmentState* music(const QString& id);
  // The leading control: the retry of failed details, else play or pause.
  void pressMusic(const QString& id);
  // A press on the seek bar at `fraction` (0..1) of its width.
  void seekMusic(const QString& id, double fraction);

  // The attachment whose viewer a bubble opened (one at a time), empty while
  // none is open: that bubble shows itself busy.
  void setViewing(const QString& id);
  const QString& viewing() const { return _viewing; }

  // The page a message's gallery shows, kept within 0..count-1.
  int galleryPage(const QString& key, int count) const;
  void showGalleryPage(const QString& key, int page, int count);

  // Transcripts under voice messages while the conversation's automatic
  // transcription is on; each is asked for at its first paint.
  void setAutoTranscribe(bool on) { _autoTranscribe = on; }
  bool autoTranscribe() const { return _autoTranscribe; }
  MavuVoiceTranscriptState* transcript(const QString& messageId, const QString& mediaId);
  void retryTranscript(const QString& messageId, const QString& mediaId);

 Q_SIGNALS:
  void changed(QString id);
  // What the bubbles of `id` (a media id, or a message id for transcripts)
  // show changed its height: their rows are measured again.
  void resized(QString id);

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
  struct Circle;
  void setCircleVisible(const QString& id, bool visible);
  void startCircle(const QString& id);
  QCoro::Task<void> openCircle(QString id, quint64 generation);
  void makeActiveCircle(const QString& id);
  void pauseForAnotherCircle(const QString& id);
  void forgetCircle(Circle& circle);
  void failCircle(const QString& id);

  MavuChatOperations& _chat;
  MavuChatMediaAddresses _addresses;
  QHash<QString, PhotoEntry> _previews;
  QHash<QString, PhotoEntry> _posters;
  MavuChatVideoCache* _videos = nullptr;
  QString _host;
  std::unique_ptr<MavuMediaPlayer> _player;
  MavuChatMusicAttachments* _music = nullptr;
  QHash<QString, bool> _musicSeekShown;
  QHash<QString, int> _galleryPages;
  QString _viewing;
  bool _autoTranscribe = false;
  struct Transcript {
    MavuVoiceTranscriptState* state = nullptr;
    QString signature;  // what its height depends on
  };
  QHash<QString, Transcript> _transcripts;  // by message id and media id
  std::unordered_map<QString, std::unique_ptr<Circle>> _circles;
  qreal _circleRatio = 1;
  bool _foreground = true;
  QString _voiceId;
  ChatVoiceLook _voice;
  quint64 _voiceGeneration = 0;
};
