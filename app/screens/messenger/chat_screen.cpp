#include "screens/messenger/chat_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/messenger/chat_attachment_sheet.h"
#include "screens/messenger/chat_attachment_viewer.h"
#include "screens/messenger/chat_composer.h"
#include "screens/messenger/chat_media_button.h"
#include "screens/messenger/chat_media_shelf.h"
#include "screens/messenger/chat_message_actions.h"
#include "screens/messenger/chat_message_delegate.h"
#include "screens/messenger/chat_message_list_model.h"
#include "screens/messenger/chat_message_list_view.h"
#include "screens/messenger/chat_screen_dialogs.h"
#include "screens/messenger/chat_selection_bar.h"
#include "screens/messenger/chat_upload_bar.h"
#include "screens/messenger/chat_voice_bar.h"
#include "screens/messenger/chat_voice_recording.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

// The seams the caller left empty open this page's own dialogs.
ChatScreenContext withDialogs(ChatScreenContext context,
                              const std::shared_ptr<ChatScreenDialogs>& dialogs,
                              const std::shared_ptr<ChatAttachmentSheet>& sheet) {
  ChatScreenDialogs::fill(dialogs, context.seams);
  if (!context.seams.pickFiles) {
    context.seams.pickFiles = [sheet](ChatAttachmentCategory category) {
      return sheet->pickFiles(category);
    };
  }
  if (!context.seams.reviewAttachments) {
    context.seams.reviewAttachments = [sheet](ChatAttachmentCategory category,
                                              QList<ChatPickedFile> files) {
      return sheet->review(category, std::move(files));
    };
  }
  return context;
}

// The state outlives its page until its close has ended.
QCoro::Task<void> closeDetached(ChatScreenState* state) {
  auto closing = state->close();
  co_await std::move(closing);
  state->deleteLater();
}

QCoro::Task<void> loadEarlierPage(ChatScreenState* state) {
  auto loading = state->loadEarlier(false);
  co_await std::move(loading);
}

QToolButton* headerButton(const QString& name, const QString& tip, const QString& icon,
                          const QString& ring) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setIcon(mavuIcon(icon, MavuColors::text()));
  button->setFocusPolicy(Qt::StrongFocus);
  button->setAutoRaise(true);
  button->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid transparent; "
                                       "border-radius: 8px; padding: 4px; }"
                                       "QToolButton:focus { border-color: %1; }")
                            .arg(ring));
  button->hide();
  return button;
}

}  // namespace

ChatScreen::ChatScreen(ChatScreenContext context, ChatScreenArguments arguments, QWidget* parent)
    : QWidget(parent),
      _dialogs(std::make_shared<ChatScreenDialogs>(this)),
      _sheet(std::make_shared<ChatAttachmentSheet>(this)),
      _state(std::make_unique<ChatScreenState>(withDialogs(std::move(context), _dialogs, _sheet),
                                               std::move(arguments))),
      _actions(std::make_unique<ChatMessageActions>(*_state, _dialogs, this)),
      _media(std::make_unique<ChatMediaShelf>(_state->chat())),
      _voice(std::make_unique<ChatVoiceRecording>(
          *_state, [] { return std::make_unique<MavuVoiceRecorder>(); })),
      _model(new ChatMessageListModel(this)),
      _back(new QToolButton),
      _title(new QLabel),
      _selectAll(nullptr),
      _cancelSelection(nullptr),
      _list(new ChatMessageListView),
      _selectionBar(new ChatSelectionBar),
      _composerHost(*_state),
      _composerNotice(new QLabel),
      _uploadBar(new ChatUploadBar),
      _voiceBar(new ChatVoiceBar(*_voice)),
      _composer(new ChatComposer(_composerHost)) {
  setObjectName(QStringLiteral("chatScreen"));
  const QString ring = MavuColors::secondary().name(QColor::HexArgb);

  _back->setObjectName(QStringLiteral("back"));
  _back->setArrowType(Qt::LeftArrow);
  _back->setAccessibleName(QStringLiteral("Назад"));
  _back->setToolTip(QStringLiteral("Назад"));
  _back->setFocusPolicy(Qt::StrongFocus);
  _back->setAutoRaise(true);
  _back->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid transparent; "
                                      "border-radius: 8px; padding: 4px; }"
                                      "QToolButton:focus { border-color: %1; }")
                           .arg(ring));
  _title->setObjectName(QStringLiteral("title"));
  // Server names are plain text, never Qt's rich-text guess.
  _title->setTextFormat(Qt::PlainText);
  QFont titleFont = _title->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
  _title->setFont(titleFont);
  _title->setText(_state->title());

  _selectAll =
      headerButton(QStringLiteral("selectAll"), QStringLiteral("Выбрать показанные сообщения"),
                   QStringLiteral("select_all"), ring);
  _cancelSelection = headerButton(QStringLiteral("cancelSelection"),
                                  QStringLiteral("Отменить выбор"), QStringLiteral("close"), ring);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(8, 8, 8, 8);
  header->addWidget(_back);
  header->addWidget(_title, 1);
  header->addWidget(_selectAll);
  header->addWidget(_cancelSelection);

  _list->setMessages(_model);
  _list->delegate()->setMediaShelf(_media.get());
  _composerNotice->setObjectName(QStringLiteral("composerNotice"));
  _composerNotice->setTextFormat(Qt::PlainText);
  _composerNotice->setWordWrap(true);
  _composerNotice->setContentsMargins(12, 4, 12, 0);
  _composerNotice->hide();
  _selectionBar->hide();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(header);
  column->addWidget(_list, 1);
  column->addWidget(_selectionBar);
  column->addWidget(_composerNotice);
  column->addWidget(_uploadBar);
  column->addWidget(_voiceBar);
  column->addWidget(_composer);

  // The page stack's back (Esc, the back button, the system) asks the state
  // first: an open search or selection closes before the page does.
  new MavuBackGuard(this, [this] { return _state->handleBack(); });
  connect(_back, &QToolButton::clicked, this, &ChatScreen::goBack);
  connect(_composer, &ChatComposer::sendRequested, this, &ChatScreen::sendComposer);
  connect(_composer, &ChatComposer::textEdited, _state.get(), &ChatScreenState::setComposerText);
  connect(_list, &ChatMessageListView::scrolled, this,
          [this](double distance) { _state->reportScroll(distance); });
  connect(_list, &ChatMessageListView::bubbleVisibility, this,
          [this](qint64 number, double fraction, double visible, double height) {
            _state->reportBubbleVisibility(number, fraction, visible, height);
          });
  connect(_list, &ChatMessageListView::earlierWanted, this, [this] {
    if (_state->olderCursor() && !_state->loadingEarlier() && _state->historyLoaded())
      mavuLaunch(_state.get(), loadEarlierPage(_state.get()), "Chat earlier page");
  });
  connect(_list, &ChatMessageListView::actionsRequested, this,
          [this](const QModelIndex& index, const QPoint& at) {
            _actions->activate(_model->row(index.row()), at);
          });
  connect(_list, &ChatMessageListView::rowClicked, this,
          [this](const QModelIndex& index) { _actions->click(_model->row(index.row())); });
  connect(_composer, &ChatComposer::attachRequested, this,
          [this] { mavuLaunch(this, attach(), "Chat attachment"); });
  connect(_uploadBar, &ChatUploadBar::cancelRequested, _state.get(),
          &ChatScreenState::cancelUpload);
  connect(_state.get(), &ChatScreenState::uploadProgressChanged, this,
          [this] { _uploadBar->show(_state->uploadProgress()); });
  ChatMediaButton* mic = _composer->mediaButton();
  connect(mic, &ChatMediaButton::holdStarted, _voice.get(), &ChatVoiceRecording::pressed);
  connect(mic, &ChatMediaButton::holdMoved, _voice.get(), &ChatVoiceRecording::dragged);
  connect(mic, &ChatMediaButton::holdEnded, _voice.get(), &ChatVoiceRecording::released);
  connect(mic, &ChatMediaButton::holdLost, _voice.get(), &ChatVoiceRecording::pointerLost);
  connect(_voice.get(), &ChatVoiceRecording::changed, this, [this] {
    _voiceBar->sync();
    _composer->setRecording(_voice->recording() && _voice->locked());
  });
  connect(_list, &ChatMessageListView::mediaClicked, this,
          [this](const QModelIndex& index) { openMedia(index.row()); });
  connect(_media.get(), &ChatMediaShelf::changed, _list->viewport(),
          [this] { _list->viewport()->update(); });
  connect(_list, &ChatMessageListView::bubbleDoubleClicked, this,
          [this](const QModelIndex& index) { _actions->doubleClick(_model->row(index.row())); });
  connect(_list, &ChatMessageListView::shortcutPressed, this,
          [this](const QModelIndex& index, int key, Qt::KeyboardModifiers modifiers) {
            _actions->shortcut(_model->row(index.row()), key, modifiers);
          });
  connect(_selectAll, &QToolButton::clicked, this, [this] { _state->selectAllVisibleMessages(); });
  connect(_cancelSelection, &QToolButton::clicked, this,
          [this] { _state->exitMessageSelection(); });
  connect(_selectionBar, &ChatSelectionBar::deleteRequested, this,
          [this] { mavuLaunch(_state.get(), _state->deleteSelectedMessages(), "Chat deletion"); });
  connect(_state.get(), &ChatScreenState::notice, this, &ChatScreen::showNotice);
  connect(_state.get(), &ChatScreenState::snackBar, this,
          [this](const QString& text) { showNotice(ChatNotice(text)); });
  connect(_state.get(), &ChatScreenState::changed, this, &ChatScreen::sync);
  connect(_state.get(), &ChatScreenState::scrollToNewestRequested, _list,
          &ChatMessageListView::scrollToNewest);
  connect(_state.get(), &ChatScreenState::focusComposerRequested, composer(),
          qOverload<>(&QWidget::setFocus));

  MavuKeyboardPreferences& keyboard = MavuKeyboardPreferences::instance();
  if (!keyboard.loaded()) mavuLaunch(this, keyboard.load(), "Keyboard preferences");
  mavuTabInReadingOrder(this);
  _state->start();
  sync();
}

QCoro::Task<void> ChatScreen::attach() {
  QPointer<ChatScreen> self(this);
  if (!_state->canAttach()) co_return;
  auto choosing = _sheet->chooseCategory();
  const std::optional<ChatAttachmentCategory> category = co_await std::move(choosing);
  if (!self || !category) co_return;
  auto picking = _state->pickAttachment(*category);
  co_await std::move(picking);
}

void ChatScreen::openMedia(int row) {
  const ChatMessageListModel::Row& message = _model->row(row);
  if (message.media.isEmpty() || _viewingMedia) return;
  const auto& first = message.media.constFirst();
  const QString& kind = first.kind;
  static const QStringList viewed = {"image", "graffiti", "video", "circle", "document", "file"};
  if (!viewed.contains(kind)) {
    _media->toggleVoice(first.id);
    return;
  }
  QStringList photos;
  for (const auto& attachment : message.media) {
    if (attachment.kind == QLatin1String("image") || attachment.kind == QLatin1String("graffiti"))
      photos.append(attachment.id);
  }
  mavuLaunch(this, viewMedia(kind, first.id, photos), "Chat media viewer");
}

QCoro::Task<void> ChatScreen::viewMedia(QString kind, QString id, QStringList photoIds) {
  QPointer<ChatScreen> self(this);
  _viewingMedia = true;
  _media->stopVoice();
  std::exception_ptr failure;
  try {
    if (kind == QLatin1String("image") || kind == QLatin1String("graffiti")) {
      auto showing = showMavuChatImageViewer(this, photoIds, _state->api(), _state->chat(), id);
      co_await std::move(showing);
    } else {
      // Videos and circles open as files until the video viewer is built.
      auto showing = showMavuChatFileViewer(this, _state->api(), _state->chat(), id);
      co_await std::move(showing);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) _viewingMedia = false;
  if (failure) std::rethrow_exception(failure);
}

ChatScreen::~ChatScreen() {
  // A recording ends with the page: no file, notice or microphone block stays.
  _voice->leave();
  // The state stops before anything it awaits can answer: an open dialog
  // closed below resumes a state that no longer changes.
  ChatScreenState* state = _state.release();
  QObject::disconnect(state, nullptr, this, nullptr);
  mavuLaunch(state, closeDetached(state), "Chat close");
  _dialogs->closeAll();
}

void ChatScreen::showNotice(const ChatNotice& notice) {
  if (!isVisible()) return;
  // A notice with an action stays until it is dismissed.
  const int duration = notice.durationMs > 0 ? notice.durationMs : std::numeric_limits<int>::max();
  std::function<void()> action;
  if (!notice.action.isEmpty()) {
    QPointer<ChatScreenState> state(_state.get());
    action = [state] {
      if (state) state->runNoticeAction();
    };
  }
  MavuSnackBar::show(this, notice.text, duration, notice.action, std::move(action));
}

void ChatScreen::syncSelection() {
  const bool selecting = _state->selecting();
  _selectAll->setVisible(selecting);
  _selectAll->setEnabled(!_state->deleting());
  _cancelSelection->setVisible(selecting);
  if (selecting) {
    _title->setText(QString::number(_state->selectedIds().size()) + QStringLiteral(" выбрано"));
    _selectionBar->show(int(_state->selectedIds().size()), _state->deleting(),
                        _state->deletionDone(), _state->deletionTotal());
  } else {
    _title->setText(_state->title());
    _selectionBar->hide();
  }
}

QPlainTextEdit* ChatScreen::composer() const { return _composer->editor(); }

void ChatScreen::sync() {
  ChatMessageDelegate* delegate = _list->delegate();
  const bool relayout = delegate->selecting() != _state->selecting() ||
                        delegate->textSize() != _state->textSize() ||
                        delegate->compact() != _state->compactBubbles();
  delegate->setSelecting(_state->selecting());
  delegate->setTextSize(_state->textSize());
  delegate->setCompact(_state->compactBubbles());
  _composer->setAttachEnabled(_state->canAttach());
  _composer->mediaButton()->setEnabled(_state->canAttach() || _voice->recording());
  _composerNotice->setVisible(_state->composerNotice().has_value());
  _composerNotice->setText(_state->composerNotice().value_or(QString()));
  _list->setWallpaper(_state->wallpaperIndex());
  ChatMessageListModel::Decor decor;
  if (_state->searchOpen()) decor.query = _state->searchText().trimmed();
  decor.selectedIds = _state->selectedIds();
  _model->update(_state->visibleMessages(), _state->textEchoes(), _state->selfId(), decor);
  if (relayout) _list->relayoutAll();
  syncSelection();
  // The state empties the composer after a send and fills it from a draft;
  // typing never comes back here unchanged.
  _composer->setText(_state->composerText());
}

void ChatScreen::sendComposer() {
  _state->setComposerText(_composer->text());
  if (_state->composerText().trimmed().isEmpty()) return;
  _state->send();
  sync();
}

void ChatScreen::goBack() {
  if (MavuPageStack* stack = MavuPageStack::of(this)) {
    stack->back();
  } else {
    _state->handleBack();
  }
}

void ChatScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    goBack();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_F5) {
    mavuLaunch(_state.get(), _state->refresh(), "Chat refresh");
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ChatScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _state->setLaidOut(true);
  _state->setOnTop(true);
}

void ChatScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  _state->setOnTop(false);
  _media->stopVoice();
}
