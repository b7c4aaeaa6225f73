/*
 * Shows one photo or file as a page and turns input into calls on its state object, which does the
 * loading, saving, opening and zooming. Data flows back one way: the state emits changed(), and
 * sync() sets the widgets from it, so the handlers don't touch the widgets themselves. The free
 * functions at the end build the state, wrap it in a viewer, start it, push the page on the stack
 * and wait until it has closed. Saving and opening reach the system through replaceable functions
 * handed to the state.
 */
#include "screens/messenger/chat_attachment_viewer.h"

#include <QGestureEvent>
#include <QNativeGestureEvent>
#include <QPinchGesture>

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include "base/mavu_launch.h"
#include "screens/messenger/chat_texts.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"

// The photo fitted into the page under the state's zoom; double click zooms,
// a pinch (touchpad or touch screen) zooms about its centre, a drag moves a
// zoomed photo and pages an unzoomed one.
class ChatPhotoView : public QWidget {
 public:
  // Keeps a reference, not a copy: the state has to outlive painting and input here, which the
  // viewer ensures by owning both.
  explicit ChatPhotoView(ChatAttachmentViewerState& state, QWidget* parent = nullptr)
      : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("chatPhoto"));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(120, 120);
    // Touch events must be accepted for the pinch recognizer to work on a touch screen; touchpad
    // zoom arrives separately as a native gesture.
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
  }

 protected:
  // Both kinds of pinch end in zoomBy() with a factor relative to the previous event and a centre
  // in widget coordinates. What isn't a zoom goes on to QWidget, which also dispatches the paint
  // and mouse events below.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::NativeGesture) {
      auto* gesture = static_cast<QNativeGestureEvent*>(event);
      if (gesture->gestureType() == Qt::ZoomNativeGesture) {
        // The native value is an increment around zero, so 0.1 means a factor of 1.1 and -0.1 a
        // factor of 0.9.
        _state.zoomBy(1 + gesture->value(), gesture->position());
        return true;
      }
    } else if (event->type() == QEvent::Gesture) {
      auto* gestures = static_cast<QGestureEvent*>(event);
      // gesture() returns null when the event carries no pinch, and the cast keeps it null.
      if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
        // A pinch event may report just a moved centre or a rotation; those leave the zoom alone.
        // The centre is in screen coordinates and has to be mapped.
        if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
          _state.zoomBy(pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint()));
        gestures->accept(pinch);
        return true;
      }
    }
    return QWidget::event(event);
  }
  // The fit is computed anew from the widget's size, so a resize needs no stored geometry. An 800
  // x 800 photo in a 400 x 300 widget becomes 300 x 300 at (50, 0).
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage& image = _state.photo();
    if (image.isNull()) return;
    QSizeF size = image.size();
    size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Set after the background is filled, so the black covers the whole widget at every zoom. The
    // transform works in widget coordinates, the same ones the mouse positions use.
    painter.setTransform(_state.zoom());
    painter.drawImage(target, image);
    if (hasFocus()) {
      // Without the reset the focus frame would be scaled and moved along with the photo.
      painter.resetTransform();
      painter.setPen(QPen(MavuColors::primary(), 2));
      // The inset keeps the 2 px pen inside the widget, where half of it would otherwise be cut
      // off.
      painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override { _state.toggleZoom(event->position()); }
  // A mouse counts as one pointer. The state decides whether the drag becomes a swipe; a zoomed
  // photo is moved in mouseMoveEvent() instead.
  void mousePressEvent(QMouseEvent* event) override {
    _last = event->position();
    _state.beginPhotoGesture(1, event->position());
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (_state.zoomed()) _state.panBy(event->position() - _last);
    // Updated even while unzoomed, so that a pan starting in mid-drag begins at the current
    // position and doesn't jump.
    _last = event->position();
    _state.updatePhotoGesture(1, event->position());
  }
  void mouseReleaseEvent(QMouseEvent*) override { _state.endPhotoGesture(0); }

 private:
  ChatAttachmentViewerState& _state;
  QPointF _last;
};

namespace {

// Runs on a worker thread and so takes its own copies. QSaveFile writes to a temporary file and
// replaces the target in commit(), so a failed write leaves an existing file as it was.
bool writeSaved(QString path, QByteArray bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) return false;
  return file.commit();
}

// Three outcomes that the state's save() tells apart: the file's address when written, none when
// the user cancelled, an exception when writing failed.
QCoro::Task<std::optional<QUrl>> saveWithDialog(QPointer<QWidget> parent, QString name,
                                                QByteArray bytes) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  // This call blocks in its own event loop until the user answers; the coroutine first suspends at
  // the write below. The proposed path is the download folder plus the attachment's name.
  const QString path = QFileDialog::getSaveFileName(
      parent, chatText(QStringLiteral("Сохранить вложение")), QDir(folder).filePath(name));
  if (path.isEmpty()) co_return std::nullopt;
  QFuture<bool> writing = QtConcurrent::run(writeSaved, path, bytes);
  const bool written = co_await std::move(writing);
  if (!written) throw std::runtime_error("not saved");
  co_return QUrl::fromLocalFile(path);
}

QToolButton* iconButton(const QString& name, const QString& tip) {
  auto* button = new QToolButton;
  button->setToolTip(chatText(tip));
  button->setAccessibleName(chatText(tip));
  button->setFocusPolicy(Qt::StrongFocus);
  button->setAutoRaise(true);
  button->setIconSize(QSize(24, 24));
  // The icon's name is stored on the button because its colour depends on the theme; the
  // constructor's restyle step reads it and sets the icon.
  button->setProperty("mavuIcon", name);
  return button;
}

}  // namespace

// The parent is held weakly because a save may be requested after that widget has gone; the dialog
// then simply has no parent.
ChatAttachmentViewerSeams ChatAttachmentViewer::systemSeams(QWidget* dialogParent) {
  ChatAttachmentViewerSeams seams;
  QPointer<QWidget> parent(dialogParent);
  seams.saveFile = [parent](QString name, QByteArray bytes) {
    return saveWithDialog(parent, std::move(name), std::move(bytes));
  };
  seams.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  seams.temporaryRoot = QDir::tempPath();
  return seams;
}

// The state must be initialized before the photo view, which receives a reference to it; members
// follow their order of declaration, so keep `_state` first in the class. The child widgets start
// without a parent and are adopted by the layouts and the stacked widget below.
ChatAttachmentViewer::ChatAttachmentViewer(std::unique_ptr<ChatAttachmentViewerState> state,
                                           QWidget* parent)
    : QWidget(parent),
      _state(std::move(state)),
      _back(iconButton(QStringLiteral("arrow_back"), QStringLiteral("Назад"))),
      _title(new QLabel),
      _savePhoto(iconButton(QStringLiteral("download"), QStringLiteral("Сохранить фото"))),
      _busy(new QProgressBar),
      _content(new QStackedWidget),
      _errorText(new QLabel),
      _retry(new QPushButton(chatText(QStringLiteral("Повторить")))),
      _photo(new ChatPhotoView(*_state)),
      _fileName(new QLabel),
      _openFile(new QPushButton(chatText(QStringLiteral("Открыть файл")))),
      _saveFile(new QPushButton(chatText(QStringLiteral("Сохранить")))),
      _status(new QLabel),
      _paging(new QWidget),
      _previous(iconButton(QStringLiteral("chevron_left"), QStringLiteral("Предыдущее фото"))),
      _next(iconButton(QStringLiteral("chevron_right"), QStringLiteral("Следующее фото"))) {
  setObjectName(QStringLiteral("chatAttachmentViewer"));
  setAutoFillBackground(true);
  // File names and messages are shown literally, even when they look like markup.
  for (QLabel* label : {_title, _errorText, _fileName, _status})
    label->setTextFormat(Qt::PlainText);
  QFont titleFont = _title->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(17);
  _title->setFont(titleFont);
  _title->setObjectName(QStringLiteral("viewerTitle"));
  _status->setObjectName(QStringLiteral("viewerStatus"));
  _status->setAlignment(Qt::AlignCenter);
  // An empty range makes the bar a moving busy indicator without a percentage.
  _busy->setRange(0, 0);
  _busy->setTextVisible(false);
  _busy->setFixedHeight(3);
  _savePhoto->setObjectName(QStringLiteral("savePhoto"));
  _openFile->setObjectName(QStringLiteral("openFile"));
  _saveFile->setObjectName(QStringLiteral("saveFile"));
  _retry->setObjectName(QStringLiteral("retryAttachment"));
  _previous->setObjectName(QStringLiteral("previousPhoto"));
  _next->setObjectName(QStringLiteral("nextPhoto"));

  auto* header = new QHBoxLayout;
  header->setContentsMargins(8, 6, 8, 6);
  header->addWidget(_back);
  header->addWidget(_title, 1);
  header->addWidget(_savePhoto);

  auto* loading = new QProgressBar;
  loading->setRange(0, 0);
  loading->setTextVisible(false);
  loading->setMaximumWidth(160);
  auto* loadingPage = new QWidget;
  (new QVBoxLayout(loadingPage))->addWidget(loading, 0, Qt::AlignCenter);

  auto* errorPage = new QWidget;
  auto* errorColumn = new QVBoxLayout(errorPage);
  errorColumn->addStretch();
  errorColumn->addWidget(_errorText, 0, Qt::AlignCenter);
  errorColumn->addWidget(_retry, 0, Qt::AlignCenter);
  errorColumn->addStretch();

  auto* filePage = new QWidget;
  auto* fileColumn = new QVBoxLayout(filePage);
  auto* fileIcon = new QLabel;
  fileColumn->addStretch();
  fileColumn->addWidget(fileIcon, 0, Qt::AlignCenter);
  fileColumn->addWidget(_fileName, 0, Qt::AlignCenter);
  auto* fileButtons = new QHBoxLayout;
  fileButtons->addStretch();
  fileButtons->addWidget(_openFile);
  fileButtons->addWidget(_saveFile);
  fileButtons->addStretch();
  fileColumn->addLayout(fileButtons);
  fileColumn->addStretch();

  // The order sets the page numbers that sync() switches to: 0 loading, 1 error, 2 photo, 3 file.
  _content->addWidget(loadingPage);
  _content->addWidget(errorPage);
  _content->addWidget(_photo);
  _content->addWidget(filePage);

  auto* pagingRow = new QHBoxLayout(_paging);
  pagingRow->addStretch();
  pagingRow->addWidget(_previous);
  pagingRow->addWidget(_next);
  pagingRow->addStretch();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 8);
  column->setSpacing(4);
  column->addLayout(header);
  column->addWidget(_busy);
  column->addWidget(_content, 1);
  column->addWidget(_status);
  column->addWidget(_paging);

  // The pairs form one chain from top to bottom, each starting where the last ended. Hidden and
  // disabled controls are skipped, so one chain serves both photos and files.
  setTabOrder(_back, _savePhoto);
  setTabOrder(_savePhoto, _retry);
  setTabOrder(_retry, _photo);
  setTabOrder(_photo, _openFile);
  setTabOrder(_openFile, _saveFile);
  setTabOrder(_saveFile, _previous);
  setTabOrder(_previous, _next);

  // Holds what depends on theme colours, so that it can be run again as a whole. `fileIcon` is
  // captured because it isn't a member.
  const auto restyle = [this, fileIcon] {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, MavuColors::background());
    palette.setColor(QPalette::WindowText, MavuColors::text());
    setPalette(palette);
    for (QToolButton* button : {_back, _savePhoto, _previous, _next}) {
      button->setIcon(mavuIcon(button->property("mavuIcon").toString(), MavuColors::text()));
    }
    _openFile->setIcon(mavuIcon(QStringLiteral("open_in_new"), MavuColors::text()));
    _saveFile->setIcon(mavuIcon(QStringLiteral("download"), MavuColors::text()));
    fileIcon->setPixmap(
        mavuIcon(QStringLiteral("insert_drive_file"), MavuColors::primary()).pixmap(72, 72));
    _status->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
    const QString focus = QStringLiteral(":focus { border: 2px solid %1; border-radius: 6px; }")
                              .arg(MavuColors::primary().name());
    for (QWidget* control : std::initializer_list<QWidget*>{_back, _savePhoto, _previous, _next,
                                                            _retry, _openFile, _saveFile}) {
      // The class name serves as the selector, giving for example "QToolButton:focus { ... }", so
      // the border applies to that kind of control while focused.
      control->setStyleSheet(QString::fromLatin1(control->metaObject()->className()) + focus);
    }
  };
  // Styled now and again on every design change.
  mavuOnThemeChange(this, restyle);
  restyle();

  connect(_back, &QToolButton::clicked, this, &ChatAttachmentViewer::closeRequested);
  connect(_retry, &QPushButton::clicked, this, [this] { _state->retry(); });
  // No range check is needed here: reload() ignores an index outside the list and a request made
  // during a save or open.
  connect(_previous, &QToolButton::clicked, this, [this] { _state->reload(_state->index() - 1); });
  connect(_next, &QToolButton::clicked, this, [this] { _state->reload(_state->index() + 1); });
  connect(_savePhoto, &QToolButton::clicked, this,
          [this] { mavuLaunch(this, _state->save(), "save"); });
  connect(_saveFile, &QPushButton::clicked, this,
          [this] { mavuLaunch(this, _state->save(), "save"); });
  connect(_openFile, &QPushButton::clicked, this,
          [this] { mavuLaunch(this, _state->open(), "open"); });
  // Connected before the first sync(), so no change falls between the initial display and later
  // updates.
  connect(_state.get(), &ChatAttachmentViewerState::changed, this, &ChatAttachmentViewer::sync);
  sync();
}

ChatAttachmentViewer::~ChatAttachmentViewer() = default;

// Sets the widgets from the state alone, without relying on what they showed before, so it may run
// after any change and as often as needed.
void ChatAttachmentViewer::sync() {
  const ChatAttachmentViewerState& state = *_state;
  const bool photo = state.photoMode();
  const bool loaded = state.phase() == ChatAttachmentViewerState::Phase::loaded;
  _title->setText(chatText(state.title()));
  _savePhoto->setVisible(photo);
  _savePhoto->setEnabled(!state.busy() && loaded);
  _busy->setVisible(state.busy());
  switch (state.phase()) {
    case ChatAttachmentViewerState::Phase::loading:
      _content->setCurrentIndex(0);
      break;
    case ChatAttachmentViewerState::Phase::failed:
      _errorText->setText(chatText(photo ? QStringLiteral("Не удалось загрузить фото")
                                         : QStringLiteral("Не удалось загрузить файл")));
      _content->setCurrentIndex(1);
      break;
    case ChatAttachmentViewerState::Phase::loaded:
      // The attachment may be dereferenced here because the state enters the loaded phase only
      // with an attachment present.
      if (photo) {
        _photo->setAccessibleName(state.attachment()->name);
        _photo->update();
        _content->setCurrentIndex(2);
      } else {
        _fileName->setText(state.attachment()->name);
        _content->setCurrentIndex(3);
      }
      break;
  }
  // Loading needs no check for these two buttons: their page is shown only in the loaded phase.
  _openFile->setEnabled(!state.busy());
  _saveFile->setEnabled(!state.busy());
  _status->setVisible(state.statusMessage().has_value());
  _status->setText(state.statusMessage() ? chatText(*state.statusMessage()) : QString());
  _paging->setVisible(state.ids().size() > 1);
  _previous->setEnabled(state.canGoBack());
  _next->setEnabled(state.canGoForward());
}

// Receives keys that the focused child leaves unhandled. An arrow at the end of the list, or while
// a file is shown, falls through to QWidget instead of being swallowed.
void ChatAttachmentViewer::keyPressEvent(QKeyEvent* event) {
  if (_state->photoMode() && event->key() == Qt::Key_Left && _state->canGoBack()) {
    _state->reload(_state->index() - 1);
  } else if (_state->photoMode() && event->key() == Qt::Key_Right && _state->canGoForward()) {
    _state->reload(_state->index() + 1);
  } else if (event->key() == Qt::Key_Escape) {
    Q_EMIT closeRequested();
  } else {
    QWidget::keyPressEvent(event);
  }
}

namespace {

// Completes at once, showing nothing, when the context has no page stack. Otherwise the caller
// resumes after the page has closed.
QCoro::Task<void> pushViewer(QWidget* context, MavuChatOperations& chat, QStringList ids,
                             QString id, bool photoMode) {
  MavuPageStack* stack = MavuPageStack::of(context);
  if (!stack) co_return;
  auto state = std::make_unique<ChatAttachmentViewerState>(
      chat, std::move(ids), std::move(id), photoMode, ChatAttachmentViewer::systemSeams(stack));
  auto* viewer = new ChatAttachmentViewer(std::move(state));
  QPointer<MavuPageStack> guard(stack);
  // The viewer merely asks to be closed; the stack does it, which also ends the wait below. The
  // raw viewer pointer is valid here since the signal comes from the viewer itself.
  QObject::connect(viewer, &ChatAttachmentViewer::closeRequested, stack, [guard, viewer] {
    if (guard) guard->close(viewer);
  });
  // Started before the push, so the page already shows its loading state when it appears.
  viewer->state().start();
  auto waiting = stack->pushAndWait(viewer);
  co_await std::move(waiting);
}

}  // namespace

QCoro::Task<void> showMavuChatImageViewer(QWidget* context, std::optional<QStringList> photoIds,
                                          MavuChatOperations& chat, QString id) {
  // The list is built in its own statement because it reads `id`, which the next one moves away.
  QStringList ids = ChatAttachmentViewerState::photoList(photoIds, id);
  auto pushing = pushViewer(context, chat, std::move(ids), std::move(id), true);
  co_await std::move(pushing);
}

QCoro::Task<void> showMavuChatFileViewer(QWidget* context, MavuChatOperations& chat, QString id) {
  // A list of one keeps the paging row hidden. The id is copied here before it is moved below.
  QStringList ids{id};
  auto pushing = pushViewer(context, chat, std::move(ids), std::move(id), false);
  co_await std::move(pushing);
}
