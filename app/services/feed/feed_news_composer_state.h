// The post composer without widgets: the text, the picked photos or video
// with their upload ids, the playlist, the author read from the profile, and
// the publication (uploads in order, only what has no upload id yet, then the
// post). A publication runs to its end when the screen has gone; only its
// effects here are skipped then.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <QCoro/QCoroTask>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "services/feed/mavu_feed_operations.h"
#include "services/feed/mavu_news_records.h"
#include "services/music/mavu_music_operations.h"
#include "services/music/mavu_track_record.h"
#include "services/profile/mavu_profile_operations.h"

class MavuMusicPlayer;
class MavuNewsMusicPickerState;

struct MavuFeedAttachment {
  QByteArray bytes;
  // Without folders; the upload's name and the post's.
  QString name;
  QString mime;
  std::optional<QString> uploadId;
  // The gallery's and the preview's picture (kPageWidth wide) and the
  // strip's square, decoded once on a worker after the pick; null until
  // then, and for a video or content that does not decode.
  QImage page;
  QImage thumbnail;
  // A photo whose pictures are still being decoded.
  bool decoding = false;
  // Tells attachments apart across reordering.
  quint64 key = 0;
  bool isVideo() const { return mime.startsWith(QLatin1String("video/")); }
};

class FeedNewsComposerState : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kMaxFileBytes = 26'214'400;
  static constexpr qint64 kMaxTotalBytes = 157'286'400;
  static constexpr int kMaxPhotos = 30;
  static constexpr int kMaxTextLength = 5000;
  static constexpr int kThumbnailSize = 328;
  static constexpr int kPageWidth = 900;

  // The feed's for the uploads and the post, the profile's for the author,
  // the music's for the catalogue when there is no player.
  struct Operations {
    MavuFeedOperations feed;
    MavuProfileOperations profile;
    MavuMusicOperations music;
  };

  explicit FeedNewsComposerState(Operations operations, QObject* parent = nullptr);
  ~FeedNewsComposerState() override;

  // The type of content from its first bytes, or none. HEIF and AVIF photos
  // carry "ftyp" too; they are refused rather than sent up as a video.
  static std::optional<QString> detectMime(const QByteArray& head);
  // The error card's text of a failure.
  static QString friendlyError(const std::exception_ptr& failure);

  // Asks for the author once.
  QCoro::Task<void> loadProfile();
  void setText(const QString& text);
  void setPlaylistTitle(const QString& title) { _playlistTitle = title; }
  void setMusicTracks(QList<MavuTrackRecord> tracks);
  // The picker shown by the screen: the chosen tracks, none when dismissed.
  using MusicSheet =
      std::function<QCoro::Task<std::optional<QList<MavuTrackRecord>>>(MavuNewsMusicPickerState&)>;
  // Prepares the candidates (the player's library, else the server), lets
  // `sheet` choose and takes its tracks. One at a time; never while publishing.
  QCoro::Task<void> chooseMusic(MavuMusicPlayer* player, MusicSheet sheet);
  bool isLoadingMusic() const { return _loadingMusic; }
  // Adds the files when every check passes, else none of them. Sizes and
  // types are checked before anything is read whole. The photos' pictures
  // follow, decoded on workers in pick order, each announced by
  // pictureReady.
  QCoro::Task<void> pickAttachments(QStringList paths);
  // Pictures of picked photos still being decoded.
  bool isDecodingPictures() const { return _decoding > 0; }
  void removeAttachment(int index);
  void reorderAttachment(int from, int to);
  void setMediaIndex(int index);
  QCoro::Task<void> publish();

  const QString& text() const { return _text; }
  const QString& playlistTitle() const { return _playlistTitle; }
  const QList<MavuTrackRecord>& musicTracks() const { return _musicTracks; }
  const QList<MavuFeedAttachment>& attachments() const { return _attachments; }
  int mediaIndex() const { return _mediaIndex; }
  const std::optional<double>& uploadProgress() const { return _uploadProgress; }
  bool isPublishing() const { return _publishing; }
  bool isPicking() const { return _picking; }
  const std::optional<QString>& error() const { return _error; }
  bool hasDraft() const;
  bool canPublish() const { return !_publishing && hasDraft(); }
  // Closing asks first when there is a draft; nothing while publishing.
  bool closeNeedsConfirmation() const { return hasDraft(); }
  bool mayClose() const { return !_publishing; }
  const MavuNewsAuthor& author() const { return _author; }
  QString authorName() const;
  QString authorPicture() const;
  // "@name", else "Публикация от вашего имени".
  QString authorLine() const;
  // "До 30 фото", "3 фото" or "1 видео".
  QString mediaSummary() const;
  // The live counter: UTF-16 units of the untrimmed text.
  QString counter() const;

 Q_SIGNALS:
  void changed();
  // The post is up: the screen closes with the service's answer.
  void published(const MavuPublishedNews& news);
  // The page and strip pictures of the attachment with this key are in.
  void pictureReady(quint64 key);

 private:
  QCoro::Task<void> decodePictures(QList<std::pair<quint64, QByteArray>> photos);
  Operations _operations;
  QString _text;
  QString _playlistTitle = QStringLiteral("Плейлист к новости");
  QList<MavuFeedAttachment> _attachments;
  int _decoding = 0;
  std::shared_ptr<std::atomic_bool> _picturesWanted = std::make_shared<std::atomic_bool>(true);
  QList<MavuTrackRecord> _musicTracks;
  MavuNewsAuthor _author;
  bool _profileAsked = false;
  std::optional<double> _uploadProgress;
  int _mediaIndex = 0;
  bool _publishing = false;
  bool _picking = false;
  bool _loadingMusic = false;
  std::optional<QString> _error;
  quint64 _nextKey = 1;
};
