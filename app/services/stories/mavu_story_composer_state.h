// The story composer without widgets: caption, media, drawing, layers, music,
// audience, background, filter and lifetime, the layer tools' rules, undo and
// clear, and publishing with its progress and kept upload ids. Everything runs
// on the UI thread; after each wait nothing changes once the screen closed.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSizeF>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/gateway/mavu_json.h"
#include "services/people/mavu_people_operations.h"
#include "services/stories/mavu_story_operations.h"
#include "services/stories/mavu_story_records.h"

// What the picked file's first bytes say it is: image/jpeg, image/png,
// image/webp or video/mp4; none for anything else (HEIF and AVIF photos
// carry "ftyp" too, and would go up as a video nobody can play).
std::optional<QString> mavuStoryMediaType(const QByteArray& bytes);

// The assumed size of a layer while it is dragged.
QSizeF mavuStoryLayerDragSize(const QString& type);

class MavuStoryComposerState : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kMaxMediaBytes = 26'214'400;
  static constexpr int kMaxCaption = 500;

  // The story operations for the uploads, the music and the story; the
  // people's for the friends a mention offers.
  struct Operations {
    MavuStoryOperations stories;
    MavuPeopleOperations people;
  };

  // `onPublished` runs once after a successful publication (the feed reloads
  // its strip); the screen closes when it completes.
  MavuStoryComposerState(Operations operations, std::function<QCoro::Task<void>()> onPublished,
                         QObject* parent = nullptr);
  ~MavuStoryComposerState() override;

  // The screen is gone: no later answer changes anything.
  void close();
  bool isClosed() const { return _closed; }

  // Content of the story.
  const QString& caption() const { return _caption; }
  void setCaption(const QString& caption);
  // The layers in the order they were added, as the previews draw them.
  const QList<mavu::stories::StoryLayer>& layers() const { return _layers; }
  // The story the layer previews are drawn for: the chosen music, no votes.
  mavu::stories::StoryRecord layerStory() const;
  const std::optional<QByteArray>& mediaBytes() const { return _mediaBytes; }
  const QString& mediaName() const { return _mediaName; }
  const QString& mediaType() const { return _mediaType; }
  bool hasMedia() const { return _mediaBytes.has_value(); }
  bool mediaIsVideo() const { return _mediaType == QLatin1String("video/mp4"); }
  const std::optional<QString>& mediaUploadId() const { return _mediaUploadId; }
  const std::optional<QByteArray>& drawingBytes() const { return _drawingBytes; }
  const std::optional<QString>& drawingUploadId() const { return _drawingUploadId; }
  const std::optional<mavu::stories::StoryMusicTrack>& musicTrack() const { return _musicTrack; }
  const QString& audience() const { return _audience; }
  const QString& background() const { return _background; }
  const QString& filter() const { return _filter; }
  int hours() const { return _hours; }
  const std::optional<QString>& error() const { return _error; }
  const std::optional<QString>& status() const { return _status; }
  const std::optional<double>& progress() const { return _progress; }
  bool isPublishing() const { return _publishing; }
  bool hasContent() const;

  // Options; inert while publishing.
  void setAudience(const QString& audience);
  void setBackground(const QString& name);
  void setFilter(const QString& name);
  void setHours(int hours);

  // Reads the file on a worker, checks its size and first bytes and attaches
  // it; a failure shows its message and keeps the media attached before.
  QCoro::Task<void> pickMedia(QString path);
  // Attaches bytes already read (the same checks).
  void attachMedia(QByteArray bytes, QString name);
  void removeMedia();
  // A drawing confirmed in the drawing dialog replaces the previous one.
  void setDrawing(QByteArray png);

  // The layer tools.
  void addTextLayer(const QString& text);
  void addEmojiLayer(const QString& emoji);
  // The friend's user name; nothing for a friend without one.
  void addMentionLayer(const mavu::stories::StoryMentionFriend& person);
  void addLinkLayer(const QString& text);
  void addPollLayer(const QString& question, const QString& first, const QString& second);
  void chooseMusic(const mavu::stories::StoryMusicTrack& track);
  // The library's tracks, else the trending ones; none (with the error text)
  // when both are empty or a request failed.
  QCoro::Task<std::optional<QList<mavu::stories::StoryMusicTrack>>> musicTracks();
  // The first page of friends; none (with the error text) when it is empty or
  // failed.
  QCoro::Task<std::optional<QList<mavu::stories::StoryMentionFriend>>> friendsForMention();

  // One drag step of a layer on a canvas of `canvas`.
  void moveLayer(qsizetype index, qreal dx, qreal dy, QSizeF canvas);
  void setDraggedLayer(std::optional<qsizetype> index);
  const std::optional<qsizetype>& draggedLayer() const { return _dragged; }

  void undoLastChange();
  // After the confirmation.
  void clearStory();

  // Uploads what is missing and creates the story; true when it was
  // published and the screen should close.
  QCoro::Task<bool> publish();

  // The text shown for a failure.
  static QString message(const std::exception& error);

 Q_SIGNALS:
  void changed();

 private:
  bool inert() const { return _publishing || _closed; }
  void setError(std::optional<QString> error);
  void replaceLayer(const QString& type, MavuOrderedObject layer);
  void appendLayer(MavuOrderedObject layer);
  // Reads the layers again after their written form changed.
  void readLayers();
  void dropMedia();
  // The records a sheet offers, or none with the failure or `emptyText` shown.
  template <typename Record>
  std::optional<QList<Record>> offered(const std::optional<QString>& failed,
                                       const QList<Record>& records, const QString& emptyText);

  Operations _operations;
  std::function<QCoro::Task<void>()> _onPublished;
  bool _closed = false;

  QString _caption;
  // The layers as they are sent, each in the key order it was written in.
  QList<MavuOrderedObject> _written;
  QList<mavu::stories::StoryLayer> _layers;
  std::optional<QByteArray> _mediaBytes;
  QString _mediaName;
  QString _mediaType;
  std::optional<QString> _mediaUploadId;
  std::optional<QByteArray> _drawingBytes;
  std::optional<QString> _drawingUploadId;
  std::optional<MavuOrderedObject> _musicReference;
  std::optional<mavu::stories::StoryMusicTrack> _musicTrack;
  QString _audience = QStringLiteral("public");
  QString _background = QStringLiteral("aurora");
  QString _filter;
  int _hours = 24;
  std::optional<QString> _error;
  std::optional<QString> _status;
  std::optional<double> _progress;
  std::optional<qsizetype> _dragged;
  bool _publishing = false;
};
