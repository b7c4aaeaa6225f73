// The full-screen page of one chat photo (zoom, paging) or file (open with
// the default application, save), built from ChatAttachmentViewerState.
#pragma once

#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

#include "screens/messenger/chat_attachment_viewer_state.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class ChatPhotoView;

class ChatAttachmentViewer : public QWidget {
  Q_OBJECT

 public:
  // Takes the state; `parent` may be none (the page stack adopts it).
  explicit ChatAttachmentViewer(std::unique_ptr<ChatAttachmentViewerState> state,
                                QWidget* parent = nullptr);
  ~ChatAttachmentViewer() override;
  ChatAttachmentViewerState& state() const { return *_state; }

  // The seams of the product: QFileDialog and a QSaveFile write for saving,
  // QDesktopServices for opening, the system's temporary folder.
  static ChatAttachmentViewerSeams systemSeams(QWidget* dialogParent);

 Q_SIGNALS:
  void closeRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void sync();

  std::unique_ptr<ChatAttachmentViewerState> _state;
  QToolButton* _back;
  QLabel* _title;
  QToolButton* _savePhoto;
  QProgressBar* _busy;
  QStackedWidget* _content;
  QLabel* _errorText;
  QPushButton* _retry;
  ChatPhotoView* _photo;
  QLabel* _fileName;
  QPushButton* _openFile;
  QPushButton* _saveFile;
  QLabel* _status;
  QWidget* _paging;
  QToolButton* _previous;
  QToolButton* _next;
};

// Pushes the viewer on the page stack of `context` and completes when it has
// closed. The photo list is the photo ids when they hold the id, else the id.
QCoro::Task<void> showMavuChatImageViewer(QWidget* context, std::optional<QStringList> photoIds,
                                          MavuChatOperations& chat, QString id);
QCoro::Task<void> showMavuChatFileViewer(QWidget* context, MavuChatOperations& chat, QString id);
