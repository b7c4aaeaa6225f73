// The photo and file viewer without widgets: the list it pages through, the
// current load, the decoded photo, saving and opening, and the status line.
// The save dialog and the launcher come in as seams.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/messenger/mavu_chat_attachment_download.h"

struct ChatAttachmentViewerSeams {
  // The save dialog ("Сохранить вложение", the suggested name); it writes the
  // bytes and gives the chosen location, none when cancelled.
  std::function<QCoro::Task<std::optional<QUrl>>(QString, QByteArray)> saveFile;
  // Hands a location to the system's default application.
  std::function<bool(const QUrl&)> openUrl;
  // Where the copies made for opening go (the system's temporary folder).
  QString temporaryRoot;
};

class ChatAttachmentViewerState : public QObject {
  Q_OBJECT

 public:
  enum class Phase { loading, loaded, failed };

  // `ids` is never empty; an initial id outside it starts at the first.
  ChatAttachmentViewerState(MavuChatOperations& chat, QStringList ids, QString initialId,
                            bool photoMode, ChatAttachmentViewerSeams seams,
                            MavuChatAttachmentTimings timings = {}, QObject* parent = nullptr);
  ~ChatAttachmentViewerState() override;

  // The id list of a photo viewer: the photo ids when they hold the id, else
  // the id alone.
  static QStringList photoList(const std::optional<QStringList>& photoIds, const QString& id);
  // Removes the copies made for opening ("mavu-chat-*" folders) that belong
  // to this user; run at start and at sign-out.
  static void removeTemporaryCopies(const QString& temporaryRoot);

  void start();
  const QStringList& ids() const { return _ids; }
  int index() const { return _index; }
  bool photoMode() const { return _photoMode; }
  Phase phase() const { return _phase; }
  bool busy() const { return _busy; }
  const std::optional<MavuChatAttachment>& attachment() const { return _attachment; }
  const QImage& photo() const { return _photo; }
  const std::optional<QString>& statusMessage() const { return _status; }
  QString title() const;
  bool canGoBack() const { return !_busy && _index > 0; }
  bool canGoForward() const { return !_busy && _index + 1 < _ids.size(); }

  void reload(int index);
  void retry() { reload(_index); }
  QCoro::Task<void> save();
  QCoro::Task<void> open();

  // Zoom and swipe paging over the photo.
  const QTransform& zoom() const { return _zoom; }
  bool zoomed() const;
  void toggleZoom(QPointF at);
  static constexpr double kMaxZoom = 5;
  // A pinch: scales by `factor` about `at`, within 1..kMaxZoom; at 1 the
  // photo is back as it was.
  void zoomBy(double factor, QPointF at);
  // A drag over a zoomed photo moves it.
  void panBy(QPointF delta);
  void beginPhotoGesture(int pointers, QPointF at);
  void updatePhotoGesture(int pointers, QPointF at);
  void endPhotoGesture(int pointersLeft);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> load(int generation);
  QCoro::Task<std::optional<QUrl>> fileForOpen();
  void finishAction(std::optional<QString> status);

  MavuChatAttachmentDownload _download;
  QStringList _ids;
  int _index = 0;
  bool _photoMode;
  ChatAttachmentViewerSeams _seams;
  int _generation = 0;
  Phase _phase = Phase::loading;
  std::optional<MavuChatAttachment> _attachment;
  QImage _photo;
  bool _busy = false;
  std::optional<QString> _status;
  std::optional<QUrl> _saved;
  std::optional<QUrl> _temporaryCopy;
  QTransform _zoom;
  std::optional<QPointF> _swipeStart;
  QPointF _swipeDelta;
};
