/*
 * Builds the conversation page around a ChatScreenState, which holds the data. Signals of the
 * widgets become calls on the state, and its changed() signal runs sync(), which brings the list,
 * the header, the bars and the composer in line with it. Longer work runs in coroutines started
 * through mavuLaunch(); those that use the page after a wait first check a QPointer to it. The
 * constructor connects everything before it starts the state, and the destructor hands the state
 * to a coroutine that deletes it once its close has ended.
 */
#include "screens/messenger/chat_screen.h"

#include <QApplication>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/messenger/chat_attachment_sheet.h"
#include "screens/messenger/chat_attachment_viewer.h"
#include "screens/messenger/chat_composer.h"
#include "screens/messenger/chat_header_avatar.h"
#include "screens/messenger/chat_media_button.h"
#include "screens/messenger/chat_media_shelf.h"
#include "screens/messenger/chat_menu.h"
#include "screens/messenger/chat_message_actions.h"
#include "screens/messenger/chat_message_area.h"
#include "screens/messenger/chat_message_delegate.h"
#include "screens/messenger/chat_message_list_model.h"
#include "screens/messenger/chat_message_list_view.h"
#include "screens/messenger/chat_pinned_banner.h"
#include "screens/messenger/chat_reply_banner.h"
#include "screens/messenger/chat_screen_dialogs.h"
#include "screens/messenger/chat_selection_bar.h"
#include "screens/messenger/chat_texts.h"
#include "screens/messenger/chat_upload_bar.h"
#include "screens/messenger/chat_video_viewer.h"
#include "screens/messenger/chat_voice_bar.h"
#include "screens/messenger/chat_voice_recording.h"
#include "services/appearance/mavu_appearance.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/translation/mavu_translation.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/activity/mavu_activity_label.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_profile_badges.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

// The seams the caller left empty open this page's own dialogs.
ChatScreenContext withDialogs(ChatScreenContext context,
                              const std::shared_ptr<ChatScreenDialogs>& dialogs,
                              const std::shared_ptr<ChatAttachmentSheet>& sheet) {
  ChatScreenDialogs::fill(dialogs, context.seams);
  // Filled only when unset, so a picker given by the caller stays in use. The lambda holds the
  // shared sheet by value, which keeps that object alive for as long as the state keeps the seam,
  // even when the page has dropped its own reference.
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
  // The destructor has given up ownership, so this is where the state gets deleted. deleteLater()
  // waits for the event loop, so the object is not destroyed under a call of its own that may
  // still be on the stack.
  state->deleteLater();
}

QCoro::Task<void> loadEarlierPage(ChatScreenState* state) {
  // False stands for a page wanted by scrolling; loadEarlierByButton() passes true for one the
  // user asked for.
  auto loading = state->loadEarlier(false);
  co_await std::move(loading);
}

// Icons in the secondary accent, as the call buttons: the text colour alone
// fades on the light band of some designs.
QToolButton* headerButton(const QString& name, const QString& tip, const QString& icon,
                          const QString& ring) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setIcon(mavuIcon(icon, MavuColors::secondary()));
  button->setFocusPolicy(Qt::StrongFocus);
  button->setAutoRaise(true);
  button->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid transparent; "
                                       "border-radius: 8px; padding: 4px; }"
                                       "QToolButton:focus { border-color: %1; }")
                            .arg(ring));
  // Starts hidden; syncHeader() shows the buttons that belong to the current mode.
  button->hide();
  return button;
}

// The header's toolbar: 64 px in the classic design, 58 in the others.
int headerToolbarHeight() {
  return MavuAppearance::instance().designValue() == MavuDesign::Classic ? 64 : 58;
}

// The header's search button needs this much width.
constexpr int kSearchButtonWidth = 385;

QCoro::Task<void> loadEarlierByButton(ChatScreenState* state) {
  auto loading = state->loadEarlier(true);
  co_await std::move(loading);
}

// A small spinner over a call button while the recipient is looked up.
MavuCircularProgress* callSpinner(QToolButton* button) {
  auto* spinner = new MavuCircularProgress(18, button);
  // The spinner is a child lying on top of the button, so without this it would take the hover and
  // clicks meant for the button.
  spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
  spinner->hide();
  return spinner;
}

QWidget* barRow(const QString& name, std::initializer_list<QWidget*> children) {
  auto* bar = new QWidget;
  bar->setObjectName(name);
  bar->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 4, 12, 4);
  bool first = true;
  for (QWidget* child : children) {
    // The first child gets all the spare width and the others their natural size, which puts a
    // label at the left and its button at the right end. The bar fills its background from the
    // palette, which the constructor's restyle step sets.
    row->addWidget(child, first ? 1 : 0);
    first = false;
  }
  bar->hide();
  return bar;
}

QPushButton* flatButton(const QString& name, const QString& text) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  button->setFlat(true);
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

}  // namespace

// _dialogs and _sheet go into the state's context, and _actions, _media, _voice and the composer
// host read the state, so they must be initialised in that order. C++ follows the order in which
// the class declares its members, not this list, so a change there has to keep it. The pointers
// that begin as nullptr get their widgets in the body, before restyle() first uses them.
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
      _peerBadges(new MavuProfileBadges({}, 15)),
      _subtitle(new QLabel),
      _avatar(new ChatHeaderAvatar(_state->chatTitle(), _state->arguments().peerPicture)),
      _activity(new MavuActivityLabel(MavuActivityStatus(), 11, false, 1)),
      _chevron(new QLabel),
      _retryLink(flatButton(QStringLiteral("retryLink"), {})),
      _titleBox(new QWidget),
      _searchBox(new QWidget),
      _searchField(new QLineEdit),
      _clearSearch(nullptr),
      _searchButton(nullptr),
      _audioCall(nullptr),
      _videoCall(nullptr),
      _audioSpinner(nullptr),
      _videoSpinner(nullptr),
      _menuButton(nullptr),
      _closeSearch(nullptr),
      _selectAll(nullptr),
      _cancelSelection(nullptr),
      _searchSummary(nullptr),
      _foundLabel(new QLabel),
      _searchEarlier(flatButton(QStringLiteral("summaryEarlier"), {})),
      _filterBar(nullptr),
      _filterLabel(new QLabel),
      _deletionLine(new QProgressBar),
      _pinned(new ChatPinnedBanner),
      _list(new ChatMessageListView),
      _area(new ChatMessageArea(_list)),
      _selectionBar(new ChatSelectionBar),
      _composerHost(*_state),
      _composerNotice(new QLabel),
      _replyBanner(new ChatReplyBanner),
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
  _title->setText(_state->chatTitle());
  _peerBadges->setObjectName(QStringLiteral("peerBadges"));
  _peerBadges->hide();

  _subtitle->setObjectName(QStringLiteral("subtitle"));
  _subtitle->setTextFormat(Qt::PlainText);
  _subtitle->setText(chatText(QStringLiteral("Медиа и файлы")));
  _retryLink->setToolTip(chatText(QStringLiteral("Не удалось обновить переписку")));
  _retryLink->hide();
  auto* titles = new QVBoxLayout(_titleBox);
  titles->setContentsMargins(0, 0, 0, 0);
  titles->setSpacing(0);
  auto* nameRow = new QHBoxLayout;
  nameRow->setContentsMargins(0, 0, 0, 0);
  nameRow->setSpacing(0);
  nameRow->addWidget(_title);
  nameRow->addSpacing(4);
  nameRow->addWidget(_peerBadges, 0, Qt::AlignVCenter);
  nameRow->addStretch(1);
  titles->addLayout(nameRow);
  titles->addWidget(_subtitle);
  titles->addWidget(_activity);
  titles->addWidget(_retryLink, 0, Qt::AlignLeft);
  _activity->setObjectName(QStringLiteral("activity"));
  _activity->hide();
  _chevron->setObjectName(QStringLiteral("chevron"));
  _chevron->setPixmap(
      mavuIcon(QStringLiteral("chevron_right"), MavuColors::muted()).pixmap(18, 18));

  _searchField->setObjectName(QStringLiteral("searchField"));
  _searchField->setPlaceholderText(chatText(QStringLiteral("Найти сообщение")));
  _searchField->setAccessibleName(chatText(QStringLiteral("Найти сообщение")));
  _clearSearch = headerButton(QStringLiteral("clearSearch"), chatText(QStringLiteral("Очистить")),
                              QStringLiteral("backspace"), ring);
  auto* searchRow = new QHBoxLayout(_searchBox);
  searchRow->setContentsMargins(0, 0, 0, 0);
  searchRow->addWidget(_searchField, 1);
  searchRow->addWidget(_clearSearch);
  _searchBox->hide();

  _searchButton =
      headerButton(QStringLiteral("searchMessages"),
                   chatText(QStringLiteral("Поиск по сообщениям")), QStringLiteral("search"), ring);
  _audioCall = headerButton(QStringLiteral("audioCall"), chatText(QStringLiteral("Аудиозвонок")),
                            QStringLiteral("call"), ring);
  _videoCall = headerButton(QStringLiteral("videoCall"), chatText(QStringLiteral("Видеозвонок")),
                            QStringLiteral("videocam"), ring);
  _audioSpinner = callSpinner(_audioCall);
  _videoSpinner = callSpinner(_videoCall);
  _menuButton =
      headerButton(QStringLiteral("chatMenuButton"), chatText(QStringLiteral("Дополнительно")),
                   QStringLiteral("more_vert"), ring);
  _closeSearch =
      headerButton(QStringLiteral("closeSearch"), chatText(QStringLiteral("Закрыть поиск")),
                   QStringLiteral("close"), ring);
  _selectAll =
      headerButton(QStringLiteral("selectAll"), QStringLiteral("Выбрать показанные сообщения"),
                   QStringLiteral("select_all"), ring);
  _cancelSelection = headerButton(QStringLiteral("cancelSelection"),
                                  QStringLiteral("Отменить выбор"), QStringLiteral("close"), ring);

  // The header's band of the card colour spans the window, a rule under it;
  // its content keeps to the page's column.
  _headerBand = new QWidget;
  _headerBand->setObjectName(QStringLiteral("chatHeader"));
  _headerBand->setAutoFillBackground(true);
  auto* rule = new QWidget;
  rule->setObjectName(QStringLiteral("chatHeaderRule"));
  rule->setAutoFillBackground(true);
  rule->setFixedHeight(1);
  auto* band = new QVBoxLayout(_headerBand);
  band->setContentsMargins(0, 0, 0, 0);
  band->setSpacing(0);
  auto* toolbar = new QWidget;
  toolbar->setObjectName(QStringLiteral("chatHeaderToolbar"));
  auto* header = new QHBoxLayout(toolbar);
  band->addWidget(toolbar);
  band->addWidget(rule);
  header->setContentsMargins(kHeaderMargin, 0, kHeaderMargin, 0);
  header->addWidget(_back);
  header->addWidget(_avatar);
  header->addSpacing(8);
  header->addWidget(_titleBox, 1, Qt::AlignVCenter);
  header->addWidget(_chevron);
  header->addWidget(_searchBox, 1);
  // The buttons of all modes sit in one row. No two modes show the same set, so the visible ones
  // close up and the layout never has to be rebuilt.
  for (QToolButton* button : {_searchButton, _audioCall, _videoCall, _menuButton, _closeSearch,
                              _selectAll, _cancelSelection})
    header->addWidget(button);

  _foundLabel->setObjectName(QStringLiteral("foundCount"));
  _foundLabel->setTextFormat(Qt::PlainText);
  _searchSummary = barRow(QStringLiteral("searchSummary"), {_foundLabel, _searchEarlier});
  _filterLabel->setObjectName(QStringLiteral("filterLabel"));
  _filterLabel->setTextFormat(Qt::PlainText);
  auto* resetFilter = flatButton(QStringLiteral("resetFilter"), QStringLiteral("Сбросить"));
  _filterBar = barRow(QStringLiteral("filterBar"), {_filterLabel, resetFilter});
  _deletionLine->setObjectName(QStringLiteral("deletionLine"));
  // An empty range makes the bar run as a busy indicator without a percentage.
  _deletionLine->setRange(0, 0);
  _deletionLine->setTextVisible(false);
  _deletionLine->setFixedHeight(2);
  _deletionLine->hide();
  _pinned->hide();
  // Runs once now and again on each theme change. The bands are plain widgets that fill themselves
  // from their palette, so their colours go there and not into a style sheet, which would also
  // reach their children.
  const auto restyle = [this, rule, toolbar] {
    QPalette bandPalette = _headerBand->palette();
    bandPalette.setColor(QPalette::Window, MavuColors::card());
    bandPalette.setColor(QPalette::WindowText, MavuColors::text());
    bandPalette.setColor(QPalette::ButtonText, MavuColors::text());
    _headerBand->setPalette(bandPalette);
    QColor line = MavuColors::outline();
    // Scales the outline's own alpha, so an outline that is already translucent gets fainter
    // still: 1.0 becomes 0.8 and 0.5 becomes 0.4.
    line.setAlphaF(line.alphaF() * 0.8);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, line);
    rule->setPalette(rulePalette);
    // The height depends on the design, so it is set again here. With the 1 px rule the whole band
    // is 65 px in the classic design and 59 in the others.
    toolbar->setFixedHeight(headerToolbarHeight());
    _headerBand->setFixedHeight(headerToolbarHeight() + rule->height());
    const QString muted = QStringLiteral("color: %1;").arg(MavuColors::muted().name());
    _subtitle->setStyleSheet(muted + QStringLiteral(" font-size: 11px;"));
    _foundLabel->setStyleSheet(muted);
    _retryLink->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-size: 11px; border: 2px solid transparent; "
                       "padding: 0 2px; } QPushButton:focus { border-color: %1; }")
            .arg(MavuColors::secondary().name()));
    for (QWidget* bar : {_searchSummary, _filterBar}) {
      QPalette palette = bar->palette();
      palette.setColor(QPalette::Window, MavuColors::card());
      bar->setPalette(palette);
    }
    _searchButton->setIcon(mavuIcon(QStringLiteral("search"), MavuColors::secondary()));
    for (MavuCircularProgress* spinner : {_audioSpinner, _videoSpinner})
      spinner->setColour(MavuColors::secondary());
    // The call buttons' icons depend on the state as well as on the colour, as they are empty
    // during a call lookup, so they are set there.
    syncHeader();
  };
  // Runs syncHeader() too, so the header's widgets, both bars and the state must exist by this
  // point.
  restyle();
  mavuOnThemeChange(this, restyle);
  _searchField->addAction(mavuIcon(QStringLiteral("search"), MavuColors::muted()),
                          QLineEdit::LeadingPosition);

  _list->setMessages(_model);
  _list->delegate()->setMediaShelf(_media.get());
  _composerNotice->setObjectName(QStringLiteral("composerNotice"));
  _composerNotice->setTextFormat(Qt::PlainText);
  _composerNotice->setWordWrap(true);
  _composerNotice->setContentsMargins(12, 4, 12, 0);
  _composerNotice->hide();
  _replyBanner->hide();
  connect(_replyBanner, &ChatReplyBanner::cancelled, this, [this] {
    _state->setReplyQuote(std::nullopt);
    // Called directly, so the banner disappears with this click.
    sync();
  });
  _selectionBar->hide();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(_headerBand);
  // The bars and the composer keep to the page's column; the list spans the
  // page so its wallpaper does, and its rows keep to the column themselves.
  auto* bars = new QVBoxLayout;
  bars->setSpacing(0);
  bars->addWidget(_searchSummary);
  bars->addWidget(_filterBar);
  bars->addWidget(_deletionLine);
  bars->addWidget(_pinned);
  column->addLayout(bars);
  column->addWidget(_area, 1);
  auto* below = new QVBoxLayout;
  below->setSpacing(0);
  below->addWidget(_selectionBar);
  column->addLayout(below);
  // The header has to stay first: syncColumn() adds the header's margin to the row at index 0.
  _columnRows = {header, bars, below};
  _composerColumn = new QWidget;
  auto* composing = new QVBoxLayout(_composerColumn);
  composing->setContentsMargins(0, 0, 0, 0);
  composing->setSpacing(0);
  composing->addWidget(_replyBanner);
  composing->addWidget(_composerNotice);
  composing->addWidget(_uploadBar);
  composing->addWidget(_voiceBar);
  composing->addWidget(_composer);
  _composerSplit = new QBoxLayout(QBoxLayout::TopToBottom);
  _composerSplit->setSpacing(0);
  _composerSplit->addWidget(_composerColumn);
  below->addLayout(_composerSplit);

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
    // Scrolling near the top may ask repeatedly, so a load starts only with an older page to
    // fetch, with the state finding one due, and with the first history in place. The buttons for
    // earlier messages do not go through this test.
    if (_state->olderCursor() && _state->earlierDue() && _state->historyLoaded())
      mavuLaunch(_state.get(), loadEarlierPage(_state.get()), "Chat earlier page");
  });
  connect(_list, &ChatMessageListView::actionsRequested, this,
          [this](const QModelIndex& index, const QPoint& at) {
            _actions->activate(_model->row(index.row()), at);
          });
  connect(_list, &ChatMessageListView::outgoingMarkClicked, this, [this](const QModelIndex& index) {
    _actions->pressOutgoingMark(_model->row(index.row()));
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
  connect(mic, &ChatMediaButton::holdStarted, this, [this, mic] {
    // Round videos are recorded on phones only; the desktop says so.
    if (!mic->circleMode()) {
      _voice->pressed();
    } else if (_state->canAttach() && !_voice->recording()) {
      _state->setComposerNotice(
          chatText(QStringLiteral("Запись видеокружков доступна на Android")));
    }
  });
  // The rest of the hold goes to the recording whatever the button's mode. holdLost stands for a
  // hold that ends without a release, which the recording would otherwise not hear of.
  connect(mic, &ChatMediaButton::holdMoved, _voice.get(), &ChatVoiceRecording::dragged);
  connect(mic, &ChatMediaButton::holdEnded, _voice.get(), &ChatVoiceRecording::released);
  connect(mic, &ChatMediaButton::holdLost, _voice.get(), &ChatVoiceRecording::pointerLost);
  connect(_voice.get(), &ChatVoiceRecording::changed, this, [this] {
    _voiceBar->sync();
    // The composer is told of a recording only once it is locked. While the button is still held,
    // the voice bar alone shows it, and the button under the pointer stays as it is.
    _composer->setRecording(_voice->recording() && _voice->locked());
  });
  connect(_list, &ChatMessageListView::mediaClicked, this,
          [this](const QModelIndex& index) { openMedia(index.row()); });
  _media->setVideos(_state->videos(), _state->chat().siteUrl().host());
  _media->setMusic();
  _media->setAutoTranscribe(_state->autoTranscribe());
  // A change that leaves the sizes alone needs just a repaint of the visible part; when media
  // change their size, the rows must be measured again, which is what the resized signal is for.
  connect(_media.get(), &ChatMediaShelf::changed, _list->viewport(),
          [this] { _list->viewport()->update(); });
  connect(_media.get(), &ChatMediaShelf::resized, this, &ChatScreen::remeasureMedia);
  connect(_list, &ChatMessageListView::replySwiped, this, [this](const QModelIndex& index) {
    if (!_state->deleting()) _state->beginReply(_model->row(index.row()).text);
  });
  connect(_list, &ChatMessageListView::bubbleDoubleClicked, this,
          [this](const QModelIndex& index) { _actions->doubleClick(_model->row(index.row())); });
  connect(_list, &ChatMessageListView::shortcutPressed, this,
          [this](const QModelIndex& index, int key, Qt::KeyboardModifiers modifiers) {
            _actions->shortcut(_model->row(index.row()), key, modifiers);
          });
  // Both buttons call the same toggle. That works because syncHeader() shows this one only with
  // the search closed and the closing one only with it open, so each click has one direction.
  connect(_searchButton, &QToolButton::clicked, _state.get(), &ChatScreenState::toggleChatSearch);
  connect(_closeSearch, &QToolButton::clicked, _state.get(), &ChatScreenState::toggleChatSearch);
  // textEdited reports typing but not setText(), so the text that syncHeader() writes into the
  // field does not come back to the state as an edit.
  connect(_searchField, &QLineEdit::textEdited, _state.get(), &ChatScreenState::setSearchText);
  connect(_clearSearch, &QToolButton::clicked, this, [this] {
    _state->setSearchText({});
    // The click may have taken the focus from the field; returning it lets the user type the next
    // query straight away.
    _searchField->setFocus();
  });
  connect(_state.get(), &ChatScreenState::focusSearchRequested, this, [this] {
    // After the frame that shows the field.
    QTimer::singleShot(0, this, [this] {
      // Checked again because the search may have been closed, or a selection begun, between the
      // request and this later turn of the event loop.
      if (_state->searchOpen() && !_state->selecting()) _searchField->setFocus();
    });
  });
  connect(_audioCall, &QToolButton::clicked, this,
          [this] { mavuLaunch(_state.get(), _state->call(false), "Chat audio call"); });
  connect(_videoCall, &QToolButton::clicked, this,
          [this] { mavuLaunch(_state.get(), _state->call(true), "Chat video call"); });
  connect(_menuButton, &QToolButton::clicked, this,
          [this] { mavuLaunch(this, showMenu(), "Chat menu"); });
  connect(_retryLink, &QPushButton::clicked, this,
          [this] { mavuLaunch(_state.get(), _state->retryHistory(), "Chat history retry"); });
  connect(_searchEarlier, &QPushButton::clicked, this,
          [this] { mavuLaunch(_state.get(), loadEarlierByButton(_state.get()), "Chat earlier"); });
  connect(resetFilter, &QPushButton::clicked, this,
          [this] { _state->setChatFilter(ChatFilter::all); });
  connect(_pinned, &ChatPinnedBanner::openRequested, this,
          [this] { mavuLaunch(this, showPinned(), "Chat pinned message"); });
  connect(_pinned, &ChatPinnedBanner::unpinRequested, this,
          [this] { mavuLaunch(_state.get(), _state->changePin(std::nullopt), "Chat unpin"); });
  // The area's own retry and the link in the header start the same reload. The link is for a
  // failure with messages still listed; see syncHeader().
  connect(_area, &ChatMessageArea::retryRequested, this,
          [this] { mavuLaunch(_state.get(), _state->retryHistory(), "Chat history retry"); });
  connect(_area, &ChatMessageArea::earlierRequested, this,
          [this] { mavuLaunch(_state.get(), loadEarlierByButton(_state.get()), "Chat earlier"); });
  connect(_area, &ChatMessageArea::showAllRequested, _state.get(),
          &ChatScreenState::showAllMessages);
  connect(_area, &ChatMessageArea::jumpRequested, this, [this] { _state->scrollToBottom(); });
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
  // setFocus() also has a form taking a reason, so the overload without arguments is named here.
  connect(_state.get(), &ChatScreenState::focusComposerRequested, composer(),
          qOverload<>(&QWidget::setFocus));
  connect(_state.get(), &ChatScreenState::composerBlurRequested, composer(), &QWidget::clearFocus);
  connect(_composer, &ChatComposer::fieldTapped, _state.get(),
          [this] { _state->setKeyboardOpen(true); });

  MavuKeyboardPreferences& keyboard = MavuKeyboardPreferences::instance();
  // Loaded by the first page that needs them; a later page finds them ready and skips the load.
  if (!keyboard.loaded()) mavuLaunch(this, keyboard.load(), "Keyboard preferences");
  connect(&keyboard, &MavuKeyboardPreferences::changed, _state.get(),
          &ChatScreenState::keyboardSettingsChanged);
  // The peer's picture opens the peer's page where the root gives one.
  _avatar->setClickable(_state->offersPeerProfile());
  connect(_avatar, &ChatHeaderAvatar::clicked, this,
          [this] { mavuLaunch(_state.get(), _state->openPeerProfile(), "Chat peer profile"); });
  connectMedia();
  // The order of these last steps matters: the Tab order is set once the widgets are in their
  // layouts, and the state starts after its signals are connected, so that nothing it reports is
  // lost. The closing sync() draws the first picture even if start() reports nothing.
  mavuTabInReadingOrder(this);
  _state->start();
  sync();
}

QCoro::Task<void> ChatScreen::attach() {
  QPointer<ChatScreen> self(this);
  if (!_state->canAttach()) co_return;
  auto choosing = _sheet->chooseTile(!MavuKeyboardPreferences::instance().customKeyboard());
  const std::optional<ChatAttachmentTile> tile = co_await std::move(choosing);
  // The page may be gone when the choice arrives, so `self` is tested before any member is used. A
  // sheet closed without a choice gives no tile and ends here.
  if (!self || !tile) co_return;
  auto acting = runAttachmentTile(*tile);
  co_await std::move(acting);
}

// Decides what a click on a row's media does. The list's last hit names the part that was struck:
// arrows, the seek line and the transcript's retry are dealt with first, and just a hit on the
// attachment itself goes on to the choice by kind. A lone music track and a circle play in place,
// pictures, videos and documents open a viewer, and what is left is played as voice.
void ChatScreen::openMedia(int row) {
  const ChatMessageListModel::Row& message = _model->row(row);
  // _viewingMedia stays set while a viewer is open, so a second click cannot open another one over
  // it.
  if (message.media.isEmpty() || _viewingMedia) return;
  using Part = ChatMessageDelegate::MediaHit::Part;
  const ChatMessageDelegate::MediaHit hit = _list->lastMediaHit(_model->index(row));
  const int count = int(message.media.size());
  switch (hit.part) {
    case Part::none:
      return;
    case Part::previous:
    case Part::next:
      // One step from the attachment that was struck: from index 2, next asks for 3 and previous
      // for 1. The index is not limited here, so previous from 0 asks for -1; the count goes along
      // with it.
      _media->showGalleryPage(message.key, hit.attachment + (hit.part == Part::next ? 1 : -1),
                              count);
      checkCircles();
      return;
    case Part::seek:
      _media->seekMusic(message.media.constFirst().id, hit.fraction);
      return;
    case Part::transcriptRetry:
      _media->retryTranscript(message.message->id, message.media.constFirst().id);
      return;
    case Part::open:
      break;
  }
  // The hit may lie outside the list, so it is brought to the nearest end: with 3 attachments, 5
  // becomes 2 and -1 becomes 0. The list is not empty at this point, so the upper bound is at
  // least 0.
  const auto& first = message.media.at(std::clamp(hit.attachment, 0, count - 1));
  const QString& kind = first.kind;
  if (kind == QLatin1String("music") && count == 1) {
    _media->pressMusic(first.id);
    return;
  }
  if (kind == QLatin1String("circle")) {
    _media->pressCircle(first.id);
    return;
  }
  static const QStringList viewed = {"image", "graffiti", "video", "circle", "document", "file"};
  if (!viewed.contains(kind)) {
    _media->toggleVoice(first.id);
    return;
  }
  // Collects the pictures of the whole message, so the viewer can page through them; other kinds
  // between them are left out. The one that was clicked is passed separately, as the place to
  // begin.
  QStringList photos;
  for (const auto& attachment : message.media) {
    if (attachment.kind == QLatin1String("image") || attachment.kind == QLatin1String("graffiti"))
      photos.append(attachment.id);
  }
  mavuLaunch(this, viewMedia(kind, first.id, photos), "Chat media viewer");
}

// The arguments are taken by value because the coroutine outlives the click: the model's row they
// were read from may change or vanish while the viewer is open. Voice playback stops before the
// viewer appears.
QCoro::Task<void> ChatScreen::viewMedia(QString kind, QString id, QStringList photoIds) {
  QPointer<ChatScreen> self(this);
  _viewingMedia = true;
  _media->setViewing(id);
  _media->stopVoice();
  checkCircles();
  std::exception_ptr failure;
  try {
    if (kind == QLatin1String("image") || kind == QLatin1String("graffiti")) {
      auto showing = showMavuChatImageViewer(this, photoIds, _state->chat(), id);
      co_await std::move(showing);
    } else if (kind == QLatin1String("video") || kind == QLatin1String("circle")) {
      auto showing = showMavuChatVideoViewer(this, _state->chat(), _state->videos(), id);
      co_await std::move(showing);
    } else {
      auto showing = showMavuChatFileViewer(this, _state->chat(), id);
      co_await std::move(showing);
    }
  } catch (...) {
    // Kept until the page is back in order and thrown again at the end. If it left from here,
    // _viewingMedia would stay set, and openMedia() would turn away each later click.
    failure = std::current_exception();
  }
  // The viewer may end because the page was destroyed; then there is nothing left to reset, and
  // touching a member would be an error.
  if (self) {
    _viewingMedia = false;
    _media->setViewing({});
    checkCircles();
  }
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
  // A page that is covered or closed drops its notices; they are not kept for its return.
  if (!isVisible()) return;
  // A notice with an action stays until it is dismissed.
  const int duration = notice.durationMs > 0 ? notice.durationMs : std::numeric_limits<int>::max();
  std::function<void()> action;
  if (!notice.action.isEmpty()) {
    // The snack bar may still be on screen when the page is gone, so its action holds a guarded
    // pointer to the state and not the page. Pressed too late, it does nothing.
    QPointer<ChatScreenState> state(_state.get());
    action = [state] {
      if (state) state->runNoticeAction();
    };
  }
  MavuSnackBar::show(this, notice.text, duration, notice.action, std::move(action));
}

void ChatScreen::syncSelection() {
  const bool selecting = _state->selecting();
  if (selecting) {
    _selectionBar->show(int(_state->selectedIds().size()), _state->deleting(),
                        _state->deletionDone(), _state->deletionTotal());
  } else {
    _selectionBar->hide();
  }
  // The selection bar takes the composer's place; with the search open the
  // composer shows only while a voice message is being recorded.
  const bool composing = !selecting && (!_state->searchOpen() || _voice->recording());
  _composer->setVisible(composing);
  _composerNotice->setVisible(composing && _state->composerNotice().has_value());
  // The quote is set before the banner is shown, so an older one does not flash up. A selection
  // just hides the banner; the quote stays in the state and returns with the composer.
  if (_state->replyQuote()) _replyBanner->setQuote(*_state->replyQuote());
  _replyBanner->setVisible(composing && _state->replyQuote().has_value());
  syncKeyboard();
}

// Puts the header into one of three modes: selection, search or plain conversation. It reads
// nothing but the state and the page's width and writes whole values, so it can be repeated
// freely; sync(), a resize and a theme change all call it.
void ChatScreen::syncHeader() {
  const bool selecting = _state->selecting();
  // Selection wins over an open search, so exactly one of the three modes holds. The search is
  // still open in the state and comes back when the selection ends.
  const bool searching = _state->searchOpen() && !selecting;
  const bool conversation = !selecting && !searching;
  _selectAll->setVisible(selecting);
  _selectAll->setEnabled(!_state->deleting());
  _cancelSelection->setVisible(selecting);
  _closeSearch->setVisible(searching);
  _searchBox->setVisible(searching);
  _titleBox->setVisible(!searching);
  // Too narrow a page loses this button first; the menu's search action calls the same toggle.
  _searchButton->setVisible(conversation && width() >= kSearchButtonWidth);
  for (QToolButton* call : {_audioCall, _videoCall}) {
    call->setVisible(conversation);
    call->setEnabled(!_state->calling());
  }
  for (MavuCircularProgress* spinner : {_audioSpinner, _videoSpinner}) {
    spinner->setVisible(conversation && _state->calling());
    // Centres the spinner on its button: a button 34 px wide leaves (34 - 18) / 2 = 8 px at each
    // side. The audio button's size serves for both, as headerButton() builds them alike. The
    // icons are emptied below, so the spinner does not turn over them.
    spinner->move((_audioCall->width() - spinner->width()) / 2,
                  (_audioCall->height() - spinner->height()) / 2);
  }
  _audioCall->setIcon(
      _state->calling() ? QIcon() : mavuIcon(QStringLiteral("call"), MavuColors::secondary()));
  _videoCall->setIcon(
      _state->calling() ? QIcon() : mavuIcon(QStringLiteral("videocam"), MavuColors::secondary()));
  _menuButton->setVisible(conversation);
  // Written only when different: setText() moves the cursor to the end, which would disturb
  // someone correcting the middle of a query on each sync.
  if (_searchField->text() != _state->searchText()) _searchField->setText(_state->searchText());
  _clearSearch->setVisible(searching && !_state->searchText().isEmpty());
  if (selecting) {
    _title->setText(QString::number(_state->selectedIds().size()) + QStringLiteral(" выбрано"));
  } else {
    _title->setText(_state->chatTitle());
  }
  // The peer's badges follow his name; none without a peer.
  const QStringList badges = !selecting && _state->peer() ? _state->peer()->badges : QStringList();
  if (_peerBadges->kinds() != badges) _peerBadges->setKinds(badges);
  _peerBadges->setVisible(!badges.isEmpty());
  // A failed refresh with messages listed offers the retry under the name.
  const bool retry = !selecting && _state->historyError() && _state->listsAnything();
  _retryLink->setVisible(retry);
  _retryLink->setText(_state->conversationIdMissing()
                          ? chatText(QStringLiteral("Повторить"))
                          : chatText(QStringLiteral("Обновить историю")));
  // The poll's report of the peer's activity, which may be none.
  std::optional<MavuActivityStatus> activity;
  if (_state->peerActivity()) activity = *_state->peerActivity();
  _avatar->setVisible(conversation);
  _avatar->setName(_state->chatTitle());
  // The peer's own picture once he is known, unless the opener gave one.
  if (_state->arguments().peerPicture.isEmpty() && _state->peer() && _state->peer()->picture &&
      _avatar->avatar()->pictureUrl() != QUrl(*_state->peer()->picture)) {
    // The comparison above keeps each later sync from setting the same link again.
    _avatar->avatar()->setPictureLink(*_state->peer()->picture);
  }
  _avatar->setActivity(activity);
  _chevron->setVisible(conversation);
  // The retry link, the activity and the subtitle share the place under the name, and at most one
  // of them shows. The link comes first, then the activity, and the subtitle fills in when there
  // is neither.
  const bool showActivity = conversation && !retry && activity.has_value();
  if (activity && _activity->status() != *activity) _activity->setStatus(*activity);
  _activity->setVisible(showActivity);
  _subtitle->setVisible(!selecting && !retry && !showActivity);
}

// `visibleCount` is the length of the list the model has just been given, so the number found
// agrees with the rows on screen. The bars are independent of each other: a query and a filter can
// both be active, and then both bars show.
void ChatScreen::syncBars(qsizetype visibleCount) {
  const bool query = ChatAreaRules::queryActive(*_state);
  _searchSummary->setVisible(query);
  if (query) {
    _foundLabel->setText(QStringLiteral("Найдено: ") + QString::number(visibleCount));
    // Without an older page there is nothing more to search, so the button goes; during a load or
    // a deletion it stays in place but is disabled.
    _searchEarlier->setVisible(_state->olderCursor().has_value());
    _searchEarlier->setText(ChatAreaRules::earlierText(_state->loadingEarlier(), false));
    _searchEarlier->setEnabled(!_state->loadingEarlier() && !_state->deleting());
  }
  const bool filtered = _state->chatFilter() != ChatFilter::all;
  _filterBar->setVisible(filtered);
  if (filtered) {
    _filterLabel->setText(QStringLiteral("Фильтр · ") +
                          ChatMessageRules::filterLabel(_state->chatFilter()));
  }
  // In a selection the selection bar already shows how far the deletion has come, so the thin line
  // is for a deletion running without one.
  _deletionLine->setVisible(_state->deleting() && !_state->selecting());
  // The pinned message belongs to the plain timeline; during a search or a selection it gives up
  // its room.
  const bool pinned = _state->pinnedMessage() && _state->viewingTimeline() &&
                      !_state->searchOpen() && !_state->selecting();
  if (pinned) {
    _pinned->show(*_state->pinnedMessage(), _state->changingPin());
  } else {
    _pinned->hide();
  }
}

QCoro::Task<void> ChatScreen::showMenu() {
  QPointer<ChatScreen> self(this);
  // The field loses its focus and the keyboard closes before the menu opens, so the two do not
  // compete for the page.
  composer()->clearFocus();
  _state->setKeyboardOpen(false);
  // The menu writes its choice here and this coroutine reads it after the wait. It is shared, so
  // it stays valid whichever of the two ends first, and it stays empty when the menu is closed
  // without a choice.
  auto chosen = std::make_shared<std::optional<ChatMenuChoice>>();
  auto running = _dialogs->run(makeChatMenu(this, *_state, chosen));
  co_await std::move(running);
  if (!self || !*chosen) co_return;
  ChatScreenState* state = _state.get();
  switch ((*chosen)->action) {
    case ChatMenuAction::search:
      state->toggleChatSearch();
      break;
    case ChatMenuAction::jumpToLatest:
      // The filter goes first: under one, the newest message might not be listed, and the jump
      // would end at the newest that passes.
      state->setChatFilter(ChatFilter::all);
      state->scrollToBottom();
      break;
    case ChatMenuAction::filter:
      state->setChatFilter((*chosen)->filter);
      break;
    case ChatMenuAction::select:
      state->beginMessageSelection();
      break;
    case ChatMenuAction::automation:
      // Work done by the state is launched on the state, as it outlives the page; dialogs opened
      // by the page itself are launched on the page.
      mavuLaunch(state, state->showChatAutomationSettings(), "Chat automation");
      break;
    case ChatMenuAction::features:
      mavuLaunch(state, state->showMessengerFeatures(), "Chat features");
      break;
    case ChatMenuAction::quickReplies:
      mavuLaunch(this, showQuickReplies(), "Chat quick replies");
      break;
    case ChatMenuAction::comfort:
      mavuLaunch(this, showComfort(), "Chat comfort");
      break;
    case ChatMenuAction::refresh:
      mavuLaunch(state, state->retryHistory(), "Chat history retry");
      break;
    case ChatMenuAction::attachments:
    case ChatMenuAction::links:
      mavuLaunch(this, showAttachments((*chosen)->action == ChatMenuAction::links),
                 "Chat attachments");
      break;
  }
}

QCoro::Task<void> ChatScreen::showQuickReplies() {
  QPointer<ChatScreen> self(this);
  auto chosen = std::make_shared<std::optional<QString>>();
  auto running = _dialogs->run(makeChatQuickReplies(this, chosen));
  co_await std::move(running);
  if (!self || !*chosen) co_return;
  _state->insertQuickReply(**chosen);
  composer()->setFocus();
  // Moves the cursor behind the inserted reply, so that typing goes on after it.
  composer()->moveCursor(QTextCursor::End);
}

QCoro::Task<void> ChatScreen::showComfort() {
  auto running = _dialogs->run(makeChatComfort(this, *_state));
  co_await std::move(running);
}

QCoro::Task<void> ChatScreen::showPinned() {
  if (!_state->pinnedMessage()) co_return;
  // The message is read once and the sheet is filled before the wait, so a pin changed or removed
  // meanwhile leaves the open sheet as it is. An unpin just before the click ends at the test
  // above.
  const MavuChatMessage message = _state->pinnedMessage();
  auto running = _dialogs->run(makeChatPinnedSheet(this, *message, _state->mine(*message)));
  co_await std::move(running);
}

QPlainTextEdit* ChatScreen::composer() const { return _composer->editor(); }

// Carries the whole state over to the widgets. It runs on each changed() signal and can be called
// directly; the steps that would disturb the user, such as moving the focus or measuring all rows,
// are taken only when a value has really changed.
void ChatScreen::sync() {
  ChatMessageDelegate* delegate = _list->delegate();
  // Must be worked out before the setters below, since it compares what the delegate and the shelf
  // still hold with what the state now says. These settings change row heights without changing
  // the messages, so the model's update alone would not have the rows measured again.
  const bool relayout = delegate->selecting() != _state->selecting() ||
                        delegate->textSize() != _state->textSize() ||
                        delegate->compact() != _state->compactBubbles() ||
                        _media->autoTranscribe() != _state->autoTranscribe();
  _media->setAutoTranscribe(_state->autoTranscribe());
  delegate->setSelecting(_state->selecting());
  delegate->setTextSize(_state->textSize());
  delegate->setCompact(_state->compactBubbles());
  _composer->setAttachEnabled(_state->canAttach());
  // The recording's own hold keeps the button: disabling it mid-press would
  // take its focus and grab, and discard the recording being started.
  ChatMediaButton* mic = _composer->mediaButton();
  const bool micEnabled = _state->canAttach() || _voice->starting() || _voice->recording();
  if (!micEnabled && mic->hasFocus()) {
    // Disabled, it would hand its focus on along the chain, to the back
    // button, which a Space still held would press: it keeps it for later.
    _micFocusParked = true;
    mic->clearFocus();
  }
  mic->setEnabled(micEnabled);
  if (micEnabled && _micFocusParked) {
    _micFocusParked = false;
    // The focus returns only if nobody has it: a user who has meanwhile gone to another field is
    // not pulled back.
    if (!QApplication::focusWidget() && isVisible()) mic->setFocus(Qt::OtherFocusReason);
  }
  _composerNotice->setText(_state->composerNotice().value_or(QString()));
  _list->setWallpaper(_state->wallpaperIndex());
  ChatMessageListModel::Decor decor;
  // With the search closed the query stays empty, so no highlights remain in the rows. Outer
  // blanks are not part of the query.
  if (_state->searchOpen()) decor.query = _state->searchText().trimmed();
  decor.selectedIds = _state->selectedIds();
  decor.arrived = _state->arrivedIds();
  _state->setViewingTimeline(_state->viewingTimeline());
  // Taken once and used for the model, the area and the bars, so that rows and counts come from
  // the same list.
  const QList<MavuChatMessage> visible = _state->visibleMessages();
  _model->update(visible, _state->textEchoes(), _state->selfId(), decor);
  // After the model's update, so the new rows are the ones being measured.
  if (relayout) _list->relayoutAll();
  _area->sync(*_state, visible.size());
  syncSelection();
  syncHeader();
  syncBars(visible.size());
  // The state empties the composer after a send and fills it from a draft;
  // typing never comes back here unchanged.
  _composer->setText(_state->composerText());
}

void ChatScreen::sendComposer() {
  // send() takes no text, so the editor's content goes into the state first. Blank text is stored
  // but not sent. The sync() at the end brings the emptied text back to the editor.
  _state->setComposerText(_composer->text());
  if (_state->composerText().trimmed().isEmpty()) return;
  _state->send();
  sync();
}

void ChatScreen::goBack() {
  // The stack asks the guard set in the constructor before it leaves the page. A page outside a
  // stack has nowhere to go back to, so it can only close its own search or selection.
  if (MavuPageStack* stack = MavuPageStack::of(this)) {
    stack->back();
  } else {
    _state->handleBack();
  }
}

void ChatScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    goBack();
    // Accepted, so the key does not travel on to a parent that might go back a second time.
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

void ChatScreen::syncColumn() {
  // Centres the column: a page 200 px wider than kMaxPageWidth gets 100 at each side, a narrower
  // one 0. The margins are replaced as a whole, so the header's own margin has to be added again
  // each time.
  const int side = std::max(0, (width() - ChatMessageDelegate::kMaxPageWidth) / 2);
  for (QBoxLayout* row : std::as_const(_columnRows)) {
    const int inner = row == _columnRows.value(0) ? kHeaderMargin : 0;
    row->setContentsMargins(side + inner, 0, side + inner, 0);
  }
}

void ChatScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  syncColumn();
  // The search button depends on the page's width, so a resize has to decide on it anew.
  syncHeader();
  syncKeyboard();
}

void ChatScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _state->setLaidOut(true);
  _state->setOnTop(true);
}

void ChatScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Only the on-top mark is taken back; that the page was laid out once stays set. Voice playback
  // ends with the page's visibility.
  _state->setOnTop(false);
  _media->stopVoice();
}
