/*
 * Builds the page for writing a feed post once, then redraws it from FeedNewsComposerState
 * whenever the state reports a change. Widgets hold no draft of their own: typing, picking,
 * removing and reordering go to the state, whose changed signal leads to rebuild, while a decoded
 * picture takes the lighter path through showPicture. Dialogs and sheets are coroutines, so code
 * after a wait first checks that the page still exists. Publishing and closing meet in finish,
 * which emits finished once. The opening function at the end places the page on a page stack or
 * over the window and takes it away again on that signal.
 */
#include "screens/feed/feed_news_composer.h"

#include "screens/feed/mavu_composer_pager.h"
#include "screens/feed/mavu_news_music_sheet.h"
#include "services/feed/mavu_news_music_picker_state.h"
#include "widgets/common/mavu_icons.h"

#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QStyleHints>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "base/mavu_launch.h"
#include "screens/feed/mavu_feed_texts.h"
#include "services/feed/mavu_feed_rules.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"

namespace {

// Plain text keeps names, captions and post text from being read as rich text by QLabel. Leaving
// out the text gives an empty label that rebuild or rebuildMusicCard fills later; the object name
// is for lookup and is not translated.
QLabel* translatedPlainLabel(QWidget* parent, const char* name, const char* text = nullptr) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(QString::fromLatin1(name));
  if (text) label->setText(mavuFeedText(text));
  return label;
}

// A label with its icon before it, in one row.
QHBoxLayout* withIcon(QLabel* icon, QLabel* label) {
  // The layout has no parent here, so the caller must add it to another layout, which then owns
  // it.
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(icon, 0, Qt::AlignVCenter);
  row->addWidget(label, 1);
  return row;
}

// Gives an empty list both for a cancelled dialog and for one destroyed during the wait, so
// pickFiles needs one check for either.
QCoro::Task<QStringList> pickWithDialog(QWidget* anchor) {
  // The window owns the dialog and may take it down while the coroutine waits, hence the guarded
  // pointer and the tests after the wait.
  QPointer<QFileDialog> dialog = new QFileDialog(anchor->window());
  dialog->setObjectName(QStringLiteral("composerFilePicker"));
  dialog->setFileMode(QFileDialog::ExistingFiles);
  // The same dialog on every system, and no platform helper process.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
  dialog->setNameFilters({mavuFeedText("Фото и видео") +
                          QStringLiteral(" (*.jpg *.jpeg *.png *.webp *.mp4 *.m4v *.mov)")});
  auto waiting = mavuDialogResult(dialog.data());
  const int result = co_await std::move(waiting);
  // The selection is read while the dialog still exists; deleteLater comes after it.
  const QStringList chosen = dialog ? dialog->selectedFiles() : QStringList();
  if (dialog) dialog->deleteLater();
  if (result != QDialog::Accepted) co_return QStringList();
  co_return chosen;
}

// True only when the closing button accepted the dialog; any other result keeps the draft.
QCoro::Task<bool> askToDropDraft(QWidget* anchor) {
  QPointer<MavuDialog> dialog = new MavuDialog(mavuFeedText("Закрыть редактор?"), anchor->window());
  dialog->setObjectName(QStringLiteral("composerCloseDialog"));
  // The dialog deletes itself on closing, so nothing below touches it once the wait is over.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setMessage(mavuFeedText("Черновик новости будет удалён."));
  dialog->addButton(mavuFeedText("Продолжить"), MavuButton::Kind::Outlined, QDialog::Rejected);
  MavuButton* close =
      dialog->addButton(mavuFeedText("Закрыть"), MavuButton::Kind::Filled, QDialog::Accepted);
  close->setObjectName(QStringLiteral("composerCloseConfirm"));
  auto waiting = mavuDialogResult(dialog.data());
  co_return co_await std::move(waiting) == QDialog::Accepted;
}

// The composer can go before the sheet opens or while it is open; both cases answer with no
// choice. The picker is held by reference across the wait, so its owner must keep it alive until
// this coroutine ends.
QCoro::Task<std::optional<QList<MavuTrackRecord>>> openMusicSheet(
    QPointer<FeedNewsComposer> composer, MavuNewsMusicPickerState& picker,
    MavuMusicPlayer* player) {
  if (!composer) co_return std::nullopt;
  auto choosing = mavuChooseNewsMusic(composer, composer->state(), picker, player);
  std::optional<QList<MavuTrackRecord>> chosen = co_await std::move(choosing);
  if (!composer) co_return std::nullopt;
  co_return chosen;
}

// Rounded to a whole percent: 0.456 becomes 45.6 and shows as "46%".
QString percent(double progress) {
  return QString::number(static_cast<int>(std::lround(progress * 100))) + QStringLiteral("%");
}

}  // namespace

// Takes over the state and stores the two dialogs as callables, which pickFiles and requestClose
// go through. The order below matters: rebuild and restyle dereference nearly every member, so all
// widgets must exist before either first runs.
FeedNewsComposer::FeedNewsComposer(std::unique_ptr<FeedNewsComposerState> state, QWidget* parent)
    : QWidget(parent),
      _state(std::move(state)),
      _picker(pickWithDialog),
      _question(askToDropDraft) {
  setObjectName(QStringLiteral("feedNewsComposer"));
  setAutoFillBackground(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* centre = new QHBoxLayout;
  outer->addLayout(centre, 1);
  auto* body = new QWidget(this);
  // In a wider window the column stops at 760 pixels and the layout centres it in the space left.
  body->setMaximumWidth(760);
  centre->addWidget(body);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(12, 8, 12, 0);
  column->setSpacing(8);

  auto* header = new QHBoxLayout;
  _back = new MavuIconButton(QStringLiteral("arrow_back"), mavuFeedText("Закрыть"), body);
  _back->setObjectName(QStringLiteral("composerBack"));
  connect(_back, &MavuIconButton::clicked, this,
          [this] { mavuLaunch(this, requestClose(), "Composer close"); });
  header->addWidget(_back);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  _title = translatedPlainLabel(body, "composerTitle", "Новая публикация");
  _subtitle = translatedPlainLabel(body, "composerSubtitle", "Поделитесь моментом");
  titles->addWidget(_title);
  titles->addWidget(_subtitle);
  header->addLayout(titles, 1);
  QLabel* badge = translatedPlainLabel(body, "composerBadge");
  badge->setText(QStringLiteral("MAVU"));
  header->addLayout(withIcon(iconLabel(body, "auto_awesome", 16), badge));
  column->addLayout(header);

  _scroll = new QScrollArea(body);
  // Tab passes over the scroll area and goes straight to the controls inside it.
  _scroll->setFocusPolicy(Qt::NoFocus);
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Made without a parent because setWidget below hands it to the scroll area. Its layout is
  // installed first, as QScrollArea expects.
  auto* page = new QWidget;
  auto* list = new QVBoxLayout(page);
  list->setContentsMargins(0, 0, 0, 12);
  list->setSpacing(12);
  // Adds a framed card to the page and returns its inner layout for the caller to fill. The frame
  // is kept in _cards, so that restyle can repaint it when the theme changes.
  const auto card = [this, page, list] {
    auto* frame = new QFrame(page);
    frame->setObjectName(QStringLiteral("composerCard"));
    _cards.append(frame);
    list->addWidget(frame);
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(14, 12, 14, 12);
    inner->setSpacing(6);
    return inner;
  };

  QVBoxLayout* author = card();
  auto* authorRow = new QHBoxLayout;
  _avatar = new MavuAvatar(QString(), QString(), 25, page);
  authorRow->addWidget(_avatar);
  auto* who = new QVBoxLayout;
  _authorName = translatedPlainLabel(page, "composerAuthor");
  // With the width hint ignored, a long name is clipped instead of making the whole column wider.
  _authorName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  _authorLine = translatedPlainLabel(page, "composerAuthorLine");
  who->addWidget(_authorName);
  who->addWidget(_authorLine);
  authorRow->addLayout(who, 1);
  QLabel* open = translatedPlainLabel(page, "composerPublic", "Публично");
  authorRow->addLayout(withIcon(iconLabel(page, "public", 16), open));
  author->addLayout(authorRow);

  QVBoxLayout* editor = card();
  auto* editorHeader = new QHBoxLayout;
  auto* editorTitles = new QVBoxLayout;
  editorTitles->addWidget(translatedPlainLabel(page, "composerHeading", "Что нового?"));
  editorTitles->addWidget(
      translatedPlainLabel(page, "composerHeadingLine", "Напишите пару строк или начните с фото"));
  editorHeader->addLayout(editorTitles, 1);
  editorHeader->addWidget(iconLabel(page, "edit", 20), 0, Qt::AlignTop);
  editor->addLayout(editorHeader);
  _editor = new QPlainTextEdit(page);
  _editor->setObjectName(QStringLiteral("composerText"));
  _editor->setPlaceholderText(mavuFeedText("Расскажите, что происходит…"));
  // Tab leaves the field instead of typing a tab character, so the keyboard can reach the controls
  // below.
  _editor->setTabChangesFocus(true);
  _editor->setFrameShape(QFrame::NoFrame);
  // Four to eight lines of the current font plus 12 pixels: a line spacing of 20 gives a height
  // between 92 and 172.
  const int line = _editor->fontMetrics().lineSpacing();
  _editor->setMinimumHeight(line * 4 + 12);
  _editor->setMaximumHeight(line * 8 + 12);
  connect(_editor, &QPlainTextEdit::textChanged, this, [this] {
    // The field refuses more than 5000 user-perceived characters.
    const QString text = _editor->toPlainText();
    if (mavu::feed::graphemeCount(text) > FeedNewsComposerState::kMaxTextLength) {
      // setPlainText emits textChanged, which would enter this handler again; the blocker holds it
      // back until the end of this block.
      const QSignalBlocker blocker(_editor);
      _editor->setPlainText(
          mavu::feed::firstGraphemes(text, FeedNewsComposerState::kMaxTextLength));
      // Replacing the text puts the cursor at the start, so it goes back to the end where typing
      // went on.
      _editor->moveCursor(QTextCursor::End);
    }
    // Read again from the field, so the state gets the shortened text. The rebuild that may follow
    // does not write the field's text, which leaves the cursor alone and starts no loop.
    _state->setText(_editor->toPlainText());
  });
  editor->addWidget(_editor);
  auto* counterRow = new QHBoxLayout;
  QLabel* seen =
      translatedPlainLabel(page, "composerAudienceLine", "Публикацию увидят в открытой ленте");
  counterRow->addLayout(withIcon(iconLabel(page, "public", 14), seen), 1);
  _counter = translatedPlainLabel(page, "composerCounter");
  counterRow->addWidget(_counter);
  editor->addLayout(counterRow);

  QVBoxLayout* media = card();
  auto* mediaHeader = new QHBoxLayout;
  auto* mediaTitles = new QVBoxLayout;
  mediaTitles->addWidget(
      translatedPlainLabel(page, "composerMediaHeading", "Добавить в публикацию"));
  mediaTitles->addWidget(translatedPlainLabel(page, "composerMediaLine", "Фото, видео или музыка"));
  mediaHeader->addLayout(mediaTitles, 1);
  _mediaSummary = translatedPlainLabel(page, "composerMediaSummary");
  mediaHeader->addWidget(_mediaSummary);
  media->addLayout(mediaHeader);
  // The tile starts without text because its wording depends on whether there are attachments;
  // rebuild sets it.
  _mediaTile = new MavuButton(QString(), MavuButton::Kind::Outlined, page);
  _mediaTile->setObjectName(QStringLiteral("composerMediaTile"));
  _mediaTile->setMinimumHeight(80);
  _mediaTile->setIcon(mavuIcon(QStringLiteral("add_photo_alternate"), MavuColors::primary()));
  connect(_mediaTile, &QPushButton::clicked, this,
          [this] { mavuLaunch(this, pickFiles(), "Composer pick"); });
  auto* tiles = new QHBoxLayout;
  tiles->addWidget(_mediaTile, 1);
  _musicTile = new MavuButton(QString(), MavuButton::Kind::Outlined, page);
  _musicTile->setObjectName(QStringLiteral("composerMusicTile"));
  _musicTile->setMinimumHeight(80);
  _musicTile->setIcon(mavuIcon(QStringLiteral("queue_music"), QColor::fromRgb(0x14B8A6)));
  connect(_musicTile, &QPushButton::clicked, this,
          [this] { mavuLaunch(this, chooseMusic(), "Composer music"); });
  tiles->addWidget(_musicTile, 1);
  media->addLayout(tiles);
  _gallery = new QWidget(page);
  auto* gallery = new QVBoxLayout(_gallery);
  gallery->setContentsMargins(0, 0, 0, 0);
  // The pager with the badge and the remove button over its top corners.
  _pager = new MavuComposerPager(_gallery);
  _pager->setAccessibleName(mavuFeedText("Вложения публикации"));
  // A page turned by hand is reported to the state. The rebuild that follows jumps the pager only
  // if its page differs from the state's index.
  connect(_pager, &MavuComposerPager::pageTurned, this,
          [this](int index) { _state->setMediaIndex(index); });
  auto* galleryTop = new QHBoxLayout(_pager);
  galleryTop->setContentsMargins(10, 10, 10, 10);
  _badge = translatedPlainLabel(_pager, "composerMediaBadge");
  galleryTop->addWidget(_badge, 0, Qt::AlignTop);
  galleryTop->addStretch(1);
  _removeShown =
      new MavuIconButton(QStringLiteral("close"), mavuFeedText("Удалить вложение"), _pager);
  _removeShown->setObjectName(QStringLiteral("composerRemoveShown"));
  _removeShown->setColor(Qt::white);
  // The index is asked for at the moment of the click, since this one button serves whichever
  // attachment is shown. The strip's buttons each keep a fixed index instead.
  connect(_removeShown, &MavuIconButton::clicked, this,
          [this] { _state->removeAttachment(_state->mediaIndex()); });
  galleryTop->addWidget(_removeShown, 0, Qt::AlignTop);
  gallery->addWidget(_pager);
  _caption = translatedPlainLabel(_gallery, "composerMediaCaption");
  gallery->addWidget(_caption);
  _strip = new QWidget(_gallery);
  _strip->setObjectName(QStringLiteral("composerStrip"));
  _stripLayout = new QHBoxLayout(_strip);
  _stripLayout->setContentsMargins(0, 0, 0, 0);
  _stripLayout->setSpacing(8);
  auto* stripScroll = new QScrollArea(_gallery);
  stripScroll->setFocusPolicy(Qt::NoFocus);
  stripScroll->setWidget(_strip);
  stripScroll->setWidgetResizable(true);
  // The vertical bar is off, so these 108 pixels must hold a whole 82-pixel tile; the 26 left over
  // give room for the horizontal bar of a long row.
  stripScroll->setFixedHeight(92 + 16);
  stripScroll->setFrameShape(QFrame::NoFrame);
  stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  gallery->addWidget(stripScroll);
  media->addWidget(_gallery);

  // The chosen playlist: its title, count, first four tracks and the more-line.
  _musicCard = new QWidget(page);
  _musicCard->setObjectName(QStringLiteral("composerMusicCard"));
  auto* musicColumn = new QVBoxLayout(_musicCard);
  musicColumn->setContentsMargins(0, 4, 0, 0);
  auto* musicHeader = new QHBoxLayout;
  auto* musicTitles = new QVBoxLayout;
  musicTitles->setSpacing(0);
  musicTitles->addWidget(translatedPlainLabel(_musicCard, "composerMusicKind", "Музыка"));
  _musicTitle = translatedPlainLabel(_musicCard, "composerMusicTitle");
  musicTitles->addWidget(_musicTitle);
  _musicCount = translatedPlainLabel(_musicCard, "composerMusicCount");
  musicTitles->addWidget(_musicCount);
  musicHeader->addLayout(musicTitles, 1);
  _musicRemove =
      new MavuIconButton(QStringLiteral("close"), mavuFeedText("Убрать плейлист"), _musicCard);
  _musicRemove->setObjectName(QStringLiteral("composerMusicRemove"));
  // An empty track list stands for no playlist: rebuildMusicCard then hides both this card and the
  // one in the preview.
  connect(_musicRemove, &MavuIconButton::clicked, this, [this] { _state->setMusicTracks({}); });
  musicHeader->addWidget(_musicRemove, 0, Qt::AlignTop);
  musicColumn->addLayout(musicHeader);
  _musicRows = new QVBoxLayout;
  _musicRows->setSpacing(2);
  musicColumn->addLayout(_musicRows);
  media->addWidget(_musicCard);

  _preview = new QWidget(page);
  auto* preview = new QVBoxLayout(_preview);
  preview->setContentsMargins(0, 0, 0, 0);
  preview->addWidget(
      translatedPlainLabel(_preview, "composerPreviewHeading", "Предпросмотр в ленте"));
  _previewName = translatedPlainLabel(_preview, "composerPreviewName");
  preview->addWidget(_previewName);
  preview->addWidget(
      translatedPlainLabel(_preview, "composerPreviewLine", "Только что · Доступно всем"));
  _previewText = translatedPlainLabel(_preview, "composerPreviewText");
  _previewText->setWordWrap(true);
  preview->addWidget(_previewText);
  _previewMedia = new MavuComposerPreviewMedia(_preview);
  preview->addWidget(_previewMedia);
  _previewMusic = new QWidget(_preview);
  _previewMusic->setObjectName(QStringLiteral("composerPreviewMusic"));
  auto* previewMusic = new QVBoxLayout(_previewMusic);
  previewMusic->setContentsMargins(0, 4, 0, 0);
  previewMusic->setSpacing(2);
  _previewMusicTitle = translatedPlainLabel(_previewMusic, "composerPreviewMusicTitle");
  previewMusic->addWidget(_previewMusicTitle);
  _previewMusicRows = new QVBoxLayout;
  previewMusic->addLayout(_previewMusicRows);
  preview->addWidget(_previewMusic);
  list->addWidget(_preview);

  // The error card: its icon and the text on the error container's tile.
  _errorTile = new QFrame(page);
  _errorTile->setObjectName(QStringLiteral("composerErrorTile"));
  auto* errorRow = new QHBoxLayout(_errorTile);
  errorRow->setContentsMargins(12, 10, 12, 10);
  errorRow->setSpacing(8);
  _errorIcon = new QLabel(_errorTile);
  _errorIcon->setObjectName(QStringLiteral("composerErrorIcon"));
  _errorIcon->setFixedSize(20, 20);
  errorRow->addWidget(_errorIcon, 0, Qt::AlignTop);
  _error = translatedPlainLabel(_errorTile, "composerError");
  _error->setWordWrap(true);
  errorRow->addWidget(_error, 1);
  list->addWidget(_errorTile);
  _progressCard = new QWidget(page);
  auto* progress = new QVBoxLayout(_progressCard);
  _progress = new QProgressBar(_progressCard);
  // Thousandths let the bar move in finer steps than the text beside it: 0.4567 sets the bar to
  // 457 while the label says "46%".
  _progress->setRange(0, 1000);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(6);
  progress->addWidget(_progress);
  _progressText = translatedPlainLabel(_progressCard, "composerProgressText");
  _progressText->setAlignment(Qt::AlignCenter);
  progress->addWidget(_progressText);
  list->addWidget(_progressCard);
  // Takes up the spare height of a short page, so the cards stay together at the top.
  list->addStretch(1);
  _scroll->setWidget(page);
  column->addWidget(_scroll, 1);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(0, 8, 0, 12);
  QLabel* audience = translatedPlainLabel(body, "composerAudience", "Всем");
  bar->addLayout(withIcon(iconLabel(body, "public", 16), audience));
  _publish = new MavuButton(QString(), MavuButton::Kind::Filled, body);
  _publish->setObjectName(QStringLiteral("composerPublish"));
  _publish->setMinimumHeight(50);
  // Launched on the state and not on this page, because the destructor lets the state outlive the
  // page and a publication may still be running then.
  connect(_publish, &QPushButton::clicked, this,
          [this] { mavuLaunch(_state.get(), _state->publish(), "Post publish"); });
  bar->addWidget(_publish, 1);
  column->addLayout(bar);

  // Turns a held press into a drag. dragFilter starts it on a left press and cancelDrag stops it
  // when the pointer moves away or the button comes up first.
  _hold = new QTimer(this);
  _hold->setSingleShot(true);
  connect(_hold, &QTimer::timeout, this, [this] {
    QWidget* tile = _pressedTile;
    // Publishing may have begun since the press, and then the order must stay as it is.
    if (!tile || _state->isPublishing()) return cancelDrag();
    // A value of zero or more in _dragFrom is what tells dragFilter that a drag is on; -1 means
    // the press is still waiting.
    _dragFrom = tile->property("attachment").toInt();
    // From here on dragFilter swallows the moves and the release, so the button would stay drawn
    // as pressed.
    if (auto* button = qobject_cast<QAbstractButton*>(tile)) button->setDown(false);
    // Drawn above its neighbours while it slides over them. This also changes the child order,
    // which is why dropIndex goes by geometry.
    tile->raise();
    tile->setCursor(Qt::ClosedHandCursor);
    Q_EMIT attachmentPickedUp(_dragFrom);
  });
  connect(_state.get(), &FeedNewsComposerState::changed, this, &FeedNewsComposer::rebuild);
  // Kept apart from changed because a full rebuild replaces the strip's tiles and would end a drag
  // each time a photo finished decoding.
  connect(_state.get(), &FeedNewsComposerState::pictureReady, this, &FeedNewsComposer::showPicture);
  connect(_state.get(), &FeedNewsComposerState::published, this,
          [this](const MavuPublishedNews& news) { finish(news); });
  // The page stack's back request is the close button's.
  new MavuBackGuard(this, [this] {
    mavuLaunch(this, requestClose(), "Composer back");
    // The answer is the same whatever requestClose decides, since its question may still be open;
    // the page goes later, through finish.
    return false;
  });
  mavuOnThemeChange(this, [this] {
    restyle();
    rebuild();
  });
  // The icon labels are still blank at this point, and this call paints them, so it has to follow
  // the last iconLabel call.
  restyle();
  rebuild();
  // Comes last, so that the signals for a loaded name or picture find rebuild connected.
  mavuLaunch(_state.get(), _state->loadProfile(), "Composer profile");
}

// Releasing the pointer stops the member's own destructor from deleting the state on the spot.
// Signals it emits afterwards no longer reach this page, because Qt drops the connections of a
// destroyed receiver.
FeedNewsComposer::~FeedNewsComposer() {
  // A publication still running keeps its own copies; the state goes once
  // its tasks have let go.
  _state.release()->deleteLater();
}

// Called with the news after a publication and with nothing after a plain close. The exchange lets
// only the first call through, so the receiver cannot be told twice to remove the page.
void FeedNewsComposer::finish(std::optional<MavuPublishedNews> news) {
  if (std::exchange(_finished, true)) return;
  Q_EMIT finished(std::move(news));
}

// Shared by the back button, the Escape key and the page stack's back request. Without a draft
// that needs a question it finishes at once; a refusal leaves everything unchanged.
QCoro::Task<void> FeedNewsComposer::requestClose() {
  if (!_state->mayClose() || _finished) co_return;
  if (_state->closeNeedsConfirmation()) {
    QPointer<FeedNewsComposer> self(this);
    auto asking = _question(this);
    const bool drop = co_await std::move(asking);
    // The order of the tests matters: _state belongs to the page, so it may be read only if the
    // page survived the wait. mayClose is asked again because the answer can change while the
    // dialog is open.
    if (!self || !drop || !_state->mayClose()) co_return;
  }
  finish(std::nullopt);
}

QCoro::Task<void> FeedNewsComposer::chooseMusic() {
  // Without a provider the player is null, and it is passed on as such to both the state and the
  // sheet.
  MavuMusicPlayer* player = _music ? _music() : nullptr;
  QPointer<FeedNewsComposer> self(this);
  FeedNewsComposerState::MusicSheet sheet = _musicSheet;
  if (!sheet) {
    // The lambda is no coroutine itself: it copies its captures into openMusicSheet's parameters,
    // so the waiting coroutine does not depend on the lambda staying alive. The guarded pointer is
    // captured in place of this for the same wait.
    sheet = [self, player](MavuNewsMusicPickerState& picker) {
      return openMusicSheet(self, picker, player);
    };
  }
  auto choosing = _state->chooseMusic(player, std::move(sheet));
  // Nothing of the page is used after this wait, so no check of the guarded pointer is needed
  // here.
  co_await std::move(choosing);
}

// The first test matches the one that disables the media tile in rebuild. The dialog yields only
// paths; pickAttachments on the state decides what becomes of them.
QCoro::Task<void> FeedNewsComposer::pickFiles() {
  if (_state->isPublishing() || _state->isPicking()) co_return;
  QPointer<FeedNewsComposer> self(this);
  auto picking = _picker(this);
  const QStringList paths = co_await std::move(picking);
  // Covers a page that went away during the wait as well as a cancelled dialog, with the page
  // tested before anything of it is used.
  if (!self || paths.isEmpty()) co_return;
  auto adding = _state->pickAttachments(paths);
  co_await std::move(adding);
}

namespace {

// The playlist's rows under a card: the first `rows` tracks and the more-line.
void fillPlaylistRows(QBoxLayout* layout, QWidget* parent, const QList<MavuTrackRecord>& tracks,
                      qsizetype rows) {
  // Taking an item out passes its ownership here, and deleting the item alone would leave its
  // label behind. The labels send no signals that lead to this code, so they can go at once,
  // unlike the strip's buttons.
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // The smaller of the two limits keeps the index inside a short list.
  for (qsizetype i = 0; i < std::min(rows, tracks.size()); ++i) {
    const MavuTrackRecord& track = tracks.at(i);
    const QString artist = track.artist().trimmed();
    QLabel* row = translatedPlainLabel(parent, "composerMusicRow");
    row->setText(QStringLiteral("♪ ") + mavu::feed::trackTitle(track.map()) +
                 (artist.isEmpty() ? QString() : QStringLiteral(" · ") + artist));
    layout->addWidget(row);
  }
  // With seven tracks and four rows, four are named and the last line counts the remaining three;
  // with exactly four there is no such line.
  if (tracks.size() > rows) {
    QLabel* more = translatedPlainLabel(parent, "composerMusicMore");
    more->setText(mavuFeedText("Ещё ") + QString::number(tracks.size() - rows) +
                  mavuFeedText(" песен"));
    layout->addWidget(more);
  }
}

}  // namespace

// Fills the card in the editor with up to four rows and the preview's card with up to two. An
// empty playlist hides both, though their texts are still updated.
void FeedNewsComposer::rebuildMusicCard() {
  const FeedNewsComposerState& s = *_state;
  const QList<MavuTrackRecord>& tracks = s.musicTracks();
  _musicCard->setVisible(!tracks.isEmpty());
  const QString title = s.playlistTitle().trimmed();
  _musicTitle->setText(title.isEmpty() ? mavuFeedText("Музыкальный плейлист") : title);
  _musicCount->setText(QString::number(tracks.size()) + mavuFeedText(" песен · MAVU Музыка"));
  _musicRemove->setEnabled(!s.isPublishing());
  fillPlaylistRows(_musicRows, _musicCard, tracks, 4);
  // The preview's compact card: the same heading, two rows.
  _previewMusic->setVisible(!tracks.isEmpty());
  // Put together from the two labels set above, so it must come after them.
  _previewMusicTitle->setText(QStringLiteral("♫ ") + _musicTitle->text() + QStringLiteral(" · ") +
                              _musicCount->text());
  fillPlaylistRows(_previewMusicRows, _previewMusic, tracks, 2);
}

namespace {

// Keeps the order of the attachments, so one index means the same item in the pager, the strip,
// the preview and the state.
QList<MavuComposerPage> composerPages(const FeedNewsComposerState& s) {
  QList<MavuComposerPage> pages;
  for (const MavuFeedAttachment& a : s.attachments())
    pages.append({a.page, a.isVideo(), a.name, a.decoding});
  return pages;
}

// A strip tile's picture, or what stands for it (a video's mark, a photo
// that does not decode), and its position when there are several.
void showThumbnail(QPushButton* tile, const MavuFeedAttachment& a, int index, int count) {
  // A photo still decoding gets no mark, only its number. The second of three attachments reads "?
  // 2" if it cannot be decoded and "▶ 2" if it is a video without a picture; a single attachment
  // has no number.
  QString text;
  if (!a.thumbnail.isNull()) {
    tile->setIcon(QPixmap::fromImage(a.thumbnail));
    tile->setIconSize(QSize(78, 78));
  } else if (a.isVideo()) {
    text = QStringLiteral("▶");
  } else if (!a.decoding) {
    text = QStringLiteral("?");
  }
  if (count > 1) text += QStringLiteral(" %1").arg(index + 1);
  tile->setText(text);
}

}  // namespace

// One photo's pictures came in: its page, strip tile and preview show them.
void FeedNewsComposer::showPicture(quint64 key) {
  // Changes the existing widgets in place, so a drag and the keyboard focus survive the arrival of
  // a picture.
  const FeedNewsComposerState& s = *_state;
  const QList<MavuComposerPage> pages = composerPages(s);
  _pager->setPages(pages);
  const int count = static_cast<int>(pages.size());
  for (int i = 0; i < count; ++i) {
    const MavuFeedAttachment& a = s.attachments().at(i);
    // Matched by key and not by position, because the order may have changed while the photo was
    // decoding. If the attachment is gone, no tile or preview is touched.
    if (a.key != key) continue;
    for (QObject* child : _strip->children()) {
      auto* tile = qobject_cast<QPushButton*>(child);
      // The strip also holds the remove buttons, so the object name picks out the tiles before the
      // position is compared.
      if (tile && tile->objectName() == QLatin1String("composerAttachment") &&
          tile->property("attachment").toInt() == i) {
        showThumbnail(tile, a, i, count);
      }
    }
    // The preview shows one attachment at a time and changes only if that is the one whose picture
    // came.
    if (i == std::clamp(s.mediaIndex(), 0, count - 1)) _previewMedia->setPage(pages.at(i));
  }
}

// Brings every part in line with the state and may run at any time, as often as needed. The
// editor's text is the exception: it flows from the field to the state and not back.
void FeedNewsComposer::rebuild() {
  const FeedNewsComposerState& s = *_state;
  const bool busy = s.isPublishing();
  _avatar->setName(s.authorName());
  // A link that fails the check is replaced by an empty one, so the avatar is not given an address
  // it should not load.
  _avatar->setPictureLink(mavu::feed::validMediaUrl(s.authorPicture()) ? s.authorPicture()
                                                                       : QString());
  _authorName->setText(s.authorName());
  _authorLine->setText(s.authorLine());
  _editor->setReadOnly(busy);
  _editor->setEnabled(!busy);
  _counter->setText(s.counter());
  _mediaSummary->setText(s.mediaSummary());
  const bool any = !s.attachments().isEmpty();
  _mediaTile->setText(
      any ? mavuFeedText("Ещё медиа") + QStringLiteral("\n") + mavuFeedText("Из галереи")
          : mavuFeedText("Медиа") + QStringLiteral("\n") + mavuFeedText("Фото · видео"));
  _mediaTile->setEnabled(!busy && !s.isPicking());
  _gallery->setVisible(any);
  if (any) {
    _badge->setText(
        QStringLiteral("🖼 %1 / %2").arg(s.mediaIndex() + 1).arg(s.attachments().size()));
    _badge->setStyleSheet(
        QStringLiteral("color: white; background: rgba(0, 0, 0, 140); "
                       "border-radius: 12px; padding: 3px 10px;"));
    // Only the first attachment is looked at, which takes a video to stand alone. The 30 is part
    // of the text, so a different photo limit has to be changed here too.
    _caption->setText(s.attachments().first().isVideo()
                          ? mavuFeedText("Одно видео · MP4")
                          : QString::number(s.attachments().size()) +
                                mavuFeedText(" из 30 фото · проведите, чтобы листать"));
  }
  _removeShown->setEnabled(!busy);
  const QList<MavuComposerPage> pages = composerPages(s);
  // The pages go in before the index is compared, so that a jump to an attachment just added finds
  // its page.
  _pager->setPages(pages);
  // The state moved the shown attachment (a pick, a removal, a reorder, a
  // strip tile): the pager jumps there without sliding.
  if (_pager->current() != s.mediaIndex()) _pager->jumpTo(s.mediaIndex());
  _previewMedia->setVisible(any);
  if (any) {
    // Runs only with at least one page; for an empty list the upper bound would be -1, below the
    // lower one, which std::clamp does not allow.
    const int shown = std::clamp(s.mediaIndex(), 0, int(pages.size()) - 1);
    _previewMedia->setPage(pages.at(shown));
  }
  const qsizetype tracks = s.musicTracks().size();
  _musicTile->setText(tracks == 0 ? mavuFeedText("Музыка") + QStringLiteral("\n") +
                                        mavuFeedText("Ваши треки")
                                  : mavuFeedText("Плейлист") + QStringLiteral("\n") +
                                        QString::number(tracks) + mavuFeedText(" песен"));
  _musicTile->setEnabled(!busy);
  // A button that is not checkable ignores setChecked, so this has to come first.
  _musicTile->setCheckable(true);
  _musicTile->setChecked(tracks > 0);
  rebuildMusicCard();
  rebuildStrip();

  _preview->setVisible(s.hasDraft());
  _previewName->setText(s.authorName());
  const QString trimmed = s.text().trimmed();
  _previewText->setText(trimmed.isEmpty() ? mavuFeedText("Здесь будет ваш текст публикации")
                                          : trimmed);
  _error->setText(s.error().value_or(QString()));
  _error->setVisible(s.error().has_value());
  _errorTile->setVisible(s.error().has_value());
  const bool progressShown = busy && s.uploadProgress().has_value();
  // Both stand at the end of a long page: a new failure or the start of the
  // uploads is scrolled into view, so pressing "Опубликовать" never seems to
  // do nothing.
  QWidget* reveal = nullptr;
  // An error that was already revealed does not pull the page down on every later rebuild. Once
  // cleared, the same text counts as new again, because _revealedError is emptied with it.
  if (s.error() && s.error() != _revealedError) reveal = _error;
  // Must be read before setVisible below, since the change from hidden to shown is what marks the
  // start of the uploads. If an error is new as well, the progress card wins.
  if (progressShown && !_progressCard->isVisibleTo(this)) reveal = _progressCard;
  _revealedError = s.error();
  _progressCard->setVisible(progressShown);
  if (reveal) {
    // Waits for the next turn of the event loop, when the layout has given the newly shown widget
    // its place. With the widget as context the call is dropped if the widget is destroyed first.
    QTimer::singleShot(0, reveal, [scroll = QPointer<QScrollArea>(_scroll), reveal] {
      if (scroll && reveal->isVisibleTo(scroll)) scroll->ensureWidgetVisible(reveal, 0, 12);
    });
  }
  if (s.uploadProgress()) {
    _progress->setValue(static_cast<int>(std::lround(*s.uploadProgress() * 1000)));
    _progressText->setText(mavuFeedText("Загружаем вложения · ") + percent(*s.uploadProgress()));
  }
  _publish->setEnabled(s.canPublish());
  // Three cases: the plain label when idle, the percentage once uploads report progress, and a
  // general wording for a publication that has no progress to show.
  _publish->setText(!busy ? mavuFeedText("Опубликовать") + QStringLiteral("  →")
                    : s.uploadProgress() ? percent(*s.uploadProgress())
                                         : mavuFeedText("Публикуем…"));
  // The strip's tiles are new after each rebuild and Qt adds new widgets at the end of the Tab
  // chain, so the order is set again once everything is in place.
  mavuTabInReadingOrder(this);
}

void FeedNewsComposer::rebuildStrip() {
  const FeedNewsComposerState& s = *_state;
  // A rebuild replaces the tiles: a drag in progress ends with it.
  cancelDrag();
  // The focused tile is remembered by its position because the widget itself is about to be
  // replaced; -1 means the focus is elsewhere. This must happen before the tiles are hidden, which
  // would move the focus.
  QWidget* focused = focusWidget();
  const int focusedIndex =
      focused && focused->parent() == _strip ? focused->property("attachment").toInt() : -1;
  while (QLayoutItem* item = _stripLayout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Gone from sight at once; deleted once the event that led here is over.
      widget->hide();
      // Leaves the strip's children at once, so the loops over them in showPicture, dropIndex and
      // eventFilter do not meet a tile that is waiting to be deleted.
      widget->setParent(nullptr);
      // A remove button's own click can lead here through the state's signal, so deleting it
      // directly would destroy it while its signal is still being delivered.
      widget->deleteLater();
    }
    delete item;
  }
  const bool busy = s.isPublishing();
  const int count = static_cast<int>(s.attachments().size());
  for (int i = 0; i < count; ++i) {
    const MavuFeedAttachment& a = s.attachments().at(i);
    auto* tile = new QPushButton(_strip);
    tile->setObjectName(QStringLiteral("composerAttachment"));
    // The position the drag, the keyboard and showPicture read back. It equals the index captured
    // by the click handlers and holds until the next rebuild of the strip.
    tile->setProperty("attachment", i);
    tile->setFixedSize(82, 82);
    tile->setToolTip(a.name);
    tile->setAccessibleName(a.name);
    showThumbnail(tile, a, i, count);
    tile->installEventFilter(this);
    connect(tile, &QPushButton::clicked, this, [this, i] { _state->setMediaIndex(i); });
    _stripLayout->addWidget(tile);
    auto* remove =
        new MavuIconButton(QStringLiteral("close"), mavuFeedText("Удалить вложение"), _strip);
    remove->setObjectName(QStringLiteral("composerRemoveAttachment"));
    remove->setIconSize(16);
    // Only removal is barred during a publication; the tiles stay enabled, so the attachments can
    // still be looked through.
    remove->setEnabled(!busy);
    connect(remove, &MavuIconButton::clicked, this, [this, i] { _state->removeAttachment(i); });
    _stripLayout->addWidget(remove, 0, Qt::AlignTop);
    // Shown now, so that the focus can land on it at once.
    tile->show();
    remove->show();
    if (i == focusedIndex) tile->setFocus(Qt::OtherFocusReason);
  }
  _stripLayout->addStretch(1);
}

// With other tiles centred at 150 and 260, a tile dropped with its centre at 200 gets index 1. The
// dragged tile itself is not counted, so the result can be passed straight to reorderAttachment.
int FeedNewsComposer::dropIndex(QWidget* dragged) const {
  // The count of the other tiles whose middle lies before the dragged one's:
  // its place in the order after the move.
  const int middle = dragged->geometry().center().x();
  int to = 0;
  for (QObject* child : _strip->children()) {
    auto* tile = qobject_cast<QWidget*>(child);
    if (!tile || tile == dragged || tile->objectName() != QLatin1String("composerAttachment") ||
        tile->isHidden())
      continue;
    if (tile->geometry().center().x() < middle) ++to;
  }
  return to;
}

// Only forgets the press; it does not move a tile back. Whoever ends a real drag must replace the
// tiles or lay them out again, as rebuildStrip and the release branch do.
void FeedNewsComposer::cancelDrag() {
  _hold->stop();
  _pressedTile = nullptr;
  _dragFrom = -1;
}

// Goes through three stages: no pressed tile, a press waiting for the hold timer with _dragFrom at
// -1, and a drag with _dragFrom at the starting index. Returning true keeps the event from the
// button, which happens only during a drag.
bool FeedNewsComposer::dragFilter(QWidget* tile, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || _state->isPublishing()) return false;
      // Pressing and holding picks the tile up; a quick click only shows it.
      _pressedTile = tile;
      _dragFrom = -1;
      // Kept in the tile's own coordinates, so the same point stays under the pointer during the
      // drag.
      _grab = mouse->position().toPoint();
      _hold->start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
      // The button still gets the press, so a quick click works as usual.
      return false;
    }
    case QEvent::MouseMove: {
      if (_pressedTile != tile) return false;
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (_dragFrom < 0) {
        // Moving away before the hold ends is no drag.
        if ((mouse->position().toPoint() - _grab).manhattanLength() >
            QGuiApplication::styleHints()->startDragDistance())
          cancelDrag();
        return false;
      }
      const QPoint at = tile->mapToParent(mouse->position().toPoint());
      // Moves sideways only and stays inside the strip. In a strip 400 wide an 82-pixel tile may
      // reach x = 318: grabbed at 30 with the pointer at 350 it would land on 320 and is held at
      // 318. The inner maximum keeps the bounds in order when the strip is narrower than the tile.
      tile->move(std::clamp(at.x() - _grab.x(), 0, std::max(0, _strip->width() - tile->width())),
                 tile->y());
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (_pressedTile != tile) return false;
      // Saved first because cancelDrag resets it.
      const int from = _dragFrom;
      cancelDrag();
      // No drag had begun, so the release goes on to the button and becomes a click.
      if (from < 0) return false;
      auto* button = qobject_cast<QAbstractButton*>(tile);
      if (button) button->setDown(false);
      // Measured while the tile still lies where it was let go, before a layout pass or a rebuild
      // moves it.
      const int to = dropIndex(tile);
      if (to != from && !_state->isPublishing()) {
        _state->reorderAttachment(from, to);
      } else {
        // Back to its place.
        _stripLayout->invalidate();
        _stripLayout->activate();
      }
      // Swallowed, so that dropping a tile does not also count as a click on it.
      return true;
    }
    default:
      return false;
  }
}

bool FeedNewsComposer::eventFilter(QObject* watched, QEvent* event) {
  // The drag logic sees a tile's events first and passes on those it has no use for, key presses
  // among them.
  if (watched->parent() == _strip && watched->objectName() == QLatin1String("composerAttachment") &&
      dragFilter(static_cast<QWidget*>(watched), event))
    return true;
  if (event->type() == QEvent::KeyPress && watched->parent() == _strip) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers().testFlag(Qt::ControlModifier) &&
        (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
      // The keyboard's way to reorder, beside dragging.
      const int from = watched->property("attachment").toInt();
      const int to = from + (key->key() == Qt::Key_Right ? 1 : -1);
      // At either end there is no neighbour to swap with: Ctrl+Left on tile 0 gives -1 and moves
      // nothing, yet the key is still consumed below.
      if (to >= 0 && to < _state->attachments().size() && !_state->isPublishing()) {
        // The state's signal replaces the tiles during this call and gives the focus to the tile
        // at the old position. The loop below therefore searches the new children for the target
        // position; the old tile is out of the strip but not yet deleted.
        _state->reorderAttachment(from, to);
        // The moved tile keeps the focus.
        for (QObject* child : _strip->children()) {
          auto* tile = qobject_cast<QWidget*>(child);
          if (tile && tile->property("attachment") == to && tile->isWidgetType() &&
              tile->objectName() == QLatin1String("composerAttachment"))
            tile->setFocus(Qt::OtherFocusReason);
        }
      }
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Applies the theme's colours to widgets that already exist, so it can run again on every theme
// change. Text and visibility are left to rebuild.
void FeedNewsComposer::restyle() {
  const MavuTheme theme = mavuTheme();
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, MavuColors::background());
  setPalette(palette);
  const QString text = MavuColors::text().name();
  const QString muted = MavuColors::muted().name();
  _title->setStyleSheet(QStringLiteral("color: %1; font-size: 20px; font-weight: 800;").arg(text));
  _subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
  _authorName->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(text));
  _authorLine->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(muted));
  _counter->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(muted));
  for (QWidget* card : _cards) {
    card->setStyleSheet(
        QStringLiteral("QFrame#composerCard { background: %1; border: 1px solid %2; "
                       "border-radius: 18px; }")
            .arg(MavuColors::card().name(), MavuColors::outline().name()));
  }
  _errorTile->setStyleSheet(
      QStringLiteral("QFrame#composerErrorTile { background: %1; border-radius: 14px; }")
          .arg(theme.scheme.errorContainer.name()));
  _error->setStyleSheet(QStringLiteral("color: %1;").arg(theme.scheme.onErrorContainer.name()));
  _errorIcon->setPixmap(
      mavuIcon(QStringLiteral("error_outline"), theme.scheme.onErrorContainer).pixmap(20, 20));
  // Each label was given its fixed size in iconLabel, and the icon is drawn to exactly that size.
  for (auto it = _icons.cbegin(); it != _icons.cend(); ++it) {
    it.key()->setPixmap(mavuIcon(it.value(), MavuColors::primary()).pixmap(it.key()->size()));
  }
  _previewText->setStyleSheet(QStringLiteral("color: %1;").arg(text));
  _editor->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(text));
  // A general colour for labels without a style of their own; a widget's own style sheet wins over
  // one inherited from a parent.
  setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(text));
  _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  // QScrollArea turns on background filling for the widget it is given, which would hide the card
  // or page behind it. This covers the main page and the attachment strip alike.
  for (QScrollArea* area : findChildren<QScrollArea*>()) {
    area->viewport()->setAutoFillBackground(false);
    if (area->widget()) area->widget()->setAutoFillBackground(false);
  }
  _scroll->viewport()->setAutoFillBackground(false);
  _scroll->widget()->setAutoFillBackground(false);
}

// Returns a blank label and records its icon's name. Entries are not taken out of _icons and
// restyle dereferences each one, so use this only for labels that live as long as the page.
QLabel* FeedNewsComposer::iconLabel(QWidget* parent, const char* name, int size) {
  auto* label = new QLabel(parent);
  label->setFixedSize(size, size);
  // Painted by restyle, in the theme's colour.
  _icons.insert(label, QString::fromLatin1(name));
  return label;
}

// Escape arrives here when the focused child leaves it unhandled, and it goes through the same
// question as the back button.
void FeedNewsComposer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    mavuLaunch(this, requestClose(), "Composer close");
    return;
  }
  QWidget::keyPressEvent(event);
}

// Shows the composer and returns it without giving up ownership: the page is closed or deleted
// when finished comes. done is called only for a published post, not for a plain close.
FeedNewsComposer* mavuOpenFeedNewsComposer(std::unique_ptr<FeedNewsComposerState> state,
                                           QWidget* anchor,
                                           std::function<void(const MavuPublishedNews&)> done) {
  auto* composer = new FeedNewsComposer(std::move(state));
  MavuPageStack* stack = MavuPageStack::of(anchor);
  // The stack may be destroyed before the composer finishes, so the handler keeps a guarded
  // pointer to it.
  QPointer<MavuPageStack> guard(stack);
  QObject::connect(composer, &FeedNewsComposer::finished, composer,
                   [composer, guard, done](std::optional<MavuPublishedNews> news) {
                     // Closing through the stack is right only while the stack still holds this
                     // page. Otherwise the composer removes itself, and by deleteLater, because
                     // its own signal is being delivered.
                     if (guard && guard->contains(composer)) {
                       guard->close(composer);
                     } else {
                       composer->deleteLater();
                     }
                     if (news && done) done(*news);
                   });
  if (stack) {
    stack->push(composer);
  } else {
    // Over the whole window, like a full-screen dialog.
    QWidget* window = anchor->window();
    // Setting a parent hides a widget, so show has to follow, and raise puts it above the window's
    // other children.
    composer->setParent(window);
    composer->setGeometry(window->rect());
    composer->show();
    composer->raise();
  }
  // Done last, when the page has its place in the window, so that typing can begin at once.
  composer->editor()->setFocus(Qt::OtherFocusReason);
  return composer;
}
