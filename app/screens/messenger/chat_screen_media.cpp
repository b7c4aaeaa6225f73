// The conversation page's media beyond the bubbles: the attachments and
// links browser in its bottom sheet with the viewers it opens, the
// translation dialog and the transcript dialog of the message actions.
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/mavu_launch.h"
#include "l10n/mavu_localizations.h"
#include "screens/messenger/chat_attachment_page.h"
#include "screens/messenger/chat_media_shelf.h"
#include "screens/messenger/chat_message_actions.h"
#include "screens/messenger/chat_message_list_model.h"
#include "screens/messenger/chat_message_list_view.h"
#include "screens/messenger/chat_screen.h"
#include "screens/messenger/chat_screen_dialogs.h"
#include "screens/messenger/chat_texts.h"
#include "screens/messenger/mavu_chat_attachments.h"
#include "screens/messenger/mavu_voice_transcript.h"
#include "services/messenger/mavu_chat_message_presentation.h"
#include "services/translation/mavu_translation.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/composer/mavu_chat_music_attachment.h"
#include "widgets/composer/mavu_translation_dialog.h"
#include "widgets/composer/mavu_visibility_watch.h"

namespace {

// A click on the header's titles opens the attachments.
class ChatHeaderTap : public QObject {
 public:
  // The filter is a child of the widget it watches, so it goes when the widget goes and nobody has
  // to keep a pointer to it.
  ChatHeaderTap(QWidget* target, std::function<void()> tapped)
      : QObject(target), _tapped(std::move(tapped)) {
    target->installEventFilter(this);
    target->setCursor(Qt::PointingHandCursor);
    target->setToolTip(chatText(QStringLiteral("Вложения переписки")));
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // It reacts to the release and returns false, so the titles still get their own handling of
    // the event.
    if (event->type() == QEvent::MouseButtonRelease) _tapped();
    return false;
  }

 private:
  std::function<void()> _tapped;
};

// A snapshot: the page is built from the messages held at this moment, and a state with no older
// cursor reports that nothing earlier is left to load.
MavuChatAttachmentPage pageOf(const ChatScreenState& state, bool linksOnly) {
  const ChatScreenState* source = &state;
  return mavuChatAttachmentPage(
      state.messages(), linksOnly, state.olderCursor().has_value(),
      [source](const MavuShownMessage& message) { return source->mine(message); },
      QDate::currentDate());
}

// Loads one older page without the page's own error; a fresh page when one
// was merged and the conversation is still open, else none.
QCoro::Task<std::optional<MavuChatAttachmentPage>> earlierPage(QPointer<ChatScreen> screen,
                                                               bool linksOnly) {
  if (!screen) co_return std::nullopt;
  // loadEarlier() also answers false when there is no cursor, when another load is already running
  // or when the cursor moved meanwhile, so "none" here does not have to mean a network error.
  auto loading = screen->state().loadEarlier(false);
  const bool merged = co_await std::move(loading);
  if (!screen || !merged) co_return std::nullopt;
  co_return pageOf(screen->state(), linksOnly);
}

// Runs `done` once the task has ended, however it ended.
QCoro::Task<void> thenRun(QCoro::Task<void> task, std::function<void()> done) {
  // The failure is thrown on after `done`, so the launcher still sees it. The success call stands
  // outside the try block; inside it, a throwing `done` would be run a second time by the handler.
  try {
    co_await std::move(task);
  } catch (...) {
    done();
    throw;
  }
  done();
}

}  // namespace

// Works out afresh which round videos are on screen and hands the shelf the complete set, not a
// difference. When the page is hidden, a viewer is open or the program is in the background, the
// loop is skipped and the empty set goes out, so no circle of an earlier pass stays listed.
void ChatScreen::checkCircles() {
  QSet<QString> visible;
  QWidget* top = window();
  const bool foreground = isVisible() && !_viewingMedia && _media->foreground();
  if (foreground) {
    for (int i = 0; i < _model->rowCount(); ++i) {
      const ChatMessageListModel::Row& row = _model->row(i);
      if (row.media.isEmpty()) continue;
      // A gallery's circle plays while its page is the one shown.
      const int count = int(row.media.size());
      // With a single medium index 0 is used without asking the shelf. With three media and page 2
      // in front, just the third can count; a circle on another page of the gallery is ignored.
      const auto& shown = row.media.at(count > 1 ? _media->galleryPage(row.key, count) : 0);
      if (shown.kind != QLatin1String("circle")) continue;
      const QRect box = _list->shownMediaRect(_model->index(i));
      // The box is in viewport coordinates here. The band test below needs window coordinates,
      // because it compares against the height of the whole window, hence the mapping to `top`.
      if (box.isNull() || !_list->viewport()->rect().intersects(box)) continue;
      const int y = _list->viewport()->mapTo(top, box.topLeft()).y();
      if (ChatMediaShelf::inVisibleBand(y, box.height(), top->height())) visible.insert(shown.id);
    }
  }
  _media->setVisibleCircles(visible, devicePixelRatioF());
}

void ChatScreen::connectMedia() {
  QPointer<ChatScreen> self(this);
  connect(_list, &ChatMessageListView::scrolled, this, &ChatScreen::checkCircles);
  connect(_list, &ChatMessageListView::laidOut, this, &ChatScreen::checkCircles);
  // Until the platform reports a state the program counts as in front.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            // The shelf's flag has to change first, since checkCircles() reads it back through
            // foreground().
            _media->setForeground(state == Qt::ApplicationActive);
            checkCircles();
          });
  // Shown, hidden (another page on top), moved or resized: the circles look again.
  new MavuVisibilityWatch(this, [this] { checkCircles(); });
  ChatMessageActions::MediaActions actions;
  // These callbacks are stored in the actions object, so they hold the page weakly and do nothing
  // once it is gone.
  actions.translate = [self](QString text) {
    if (self) mavuLaunch(self, self->translateText(std::move(text)), "Chat translation");
  };
  actions.transcribe = [self](QString messageId, QString mediaId) {
    if (self) {
      mavuLaunch(self, self->showTranscript(std::move(messageId), std::move(mediaId)),
                 "Chat transcript");
    }
  };
  _actions->setMediaActions(std::move(actions));
  new ChatHeaderTap(_titleBox, [self] {
    if (self && !self->_state->selecting())
      mavuLaunch(self, self->showAttachments(false), "Chat attachments");
  });
}

// Returns as soon as the sheet is open; it does not wait for the sheet to close. What happens
// later runs through the two connections, which hold the sheet through a guarded pointer because
// it may be destroyed while a viewer is still up.
QCoro::Task<void> ChatScreen::showAttachments(bool linksOnly) {
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  QPointer<ChatScreen> self(this);
  MavuChatAttachmentsSeams seams;
  seams.copy = [](const QString& address) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(address);
    return true;
  };
  seams.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  // The first page is taken from memory at once. Later ones come from earlierPage() with the same
  // `linksOnly`, so both follow one filter.
  auto state = std::make_unique<MavuChatAttachmentsState>(
      pageOf(*_state, linksOnly), [self, linksOnly] { return earlierPage(self, linksOnly); },
      linksOnly, std::move(seams));
  auto* panel = new MavuChatAttachments(std::move(state), _state->title());
  auto* sheet = new MavuBottomSheet(panel, this);
  sheet->setHeightFraction(0.78);
  sheet->setMaximumPanelWidth(600);
  QPointer<MavuBottomSheet> guard(sheet);
  connect(panel, &MavuChatAttachments::closeRequested, sheet, &MavuBottomSheet::close);
  connect(panel, &MavuChatAttachments::openRequested, this,
          [this, guard](const MavuChatAttachmentItem& item, const QStringList& photoIds) {
            // One viewer at a time: the flag is raised by the viewers themselves and a second
            // request is dropped until it falls again.
            if (_viewingMedia) return;
            const QString& kind = item.kind;
            // The viewer is a page under the sheet's layer: the sheet steps
            // aside until it closes.
            if (guard) guard->hide();
            const auto back = [guard] {
              if (guard) guard->show();
            };
            // A QCoro task starts running when it is called, so the viewer may already be opening
            // on this line; that is why the sheet is hidden before it. Kinds other than voice and
            // music go to viewMedia(), together with the photo ids. thenRun() brings the sheet
            // back even if the viewer fails.
            QCoro::Task<void> viewing = kind == QLatin1String("voice") ? playVoiceAlone(item.id)
                                        : kind == QLatin1String("music")
                                            ? playMusicAlone(item.id)
                                            : viewMedia(kind, item.id, photoIds);
            mavuLaunch(this, thenRun(std::move(viewing), back), "Chat attachment");
          });
  sheet->open();
  co_return;
}

// Shows one voice message in a dialog of its own. The dialog keeps no playback state: `sync` reads
// the shelf again at every change, and the button merely toggles the shelf's voice. The coroutine
// ends when the dialog does.
QCoro::Task<void> ChatScreen::playVoiceAlone(QString id) {
  QPointer<ChatScreen> self(this);
  auto* dialog = new MavuDialog(chatText(QStringLiteral("Голосовое сообщение")), this);
  dialog->setObjectName(QStringLiteral("voiceAlone"));
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  auto* play = new QPushButton;
  play->setObjectName(QStringLiteral("voiceAlonePlay"));
  play->setFocusPolicy(Qt::StrongFocus);
  auto* status = new QLabel;
  status->setTextFormat(Qt::PlainText);
  row->addWidget(play);
  row->addWidget(status, 1);
  dialog->setContent(content);
  dialog->addButton(chatText(QStringLiteral("Закрыть")), MavuButton::Kind::Outlined,
                    QDialog::Rejected);
  ChatMediaShelf* shelf = _media.get();
  // It captures plain widget pointers, so it must not run after the dialog. Connecting it with the
  // dialog as context sees to that: the connection ends with the dialog.
  const auto sync = [shelf, id, play, status] {
    const ChatVoiceLook voice = shelf->voice(id);
    play->setIcon(mavuIcon(voice.playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"),
                           play->palette().buttonText().color()));
    const QString label = voice.playing ? QStringLiteral("Приостановить голосовое сообщение")
                                        : QStringLiteral("Воспроизвести голосовое сообщение");
    play->setAccessibleName(chatText(label));
    play->setToolTip(chatText(label));
    play->setEnabled(!voice.busy);
    // Loading goes before the duration test. A duration below 1 ms, such as 0, has no total to
    // show, so the plain name stands in place of position and total.
    if (voice.busy) {
      status->setText(chatText(QStringLiteral("Загрузка…")));
    } else if (voice.durationMs < 1) {
      status->setText(chatText(QStringLiteral("Голосовое сообщение")));
    } else {
      status->setText(ChatMediaShelf::timeLabel(voice.positionMs) + QStringLiteral(" / ") +
                      ChatMediaShelf::timeLabel(voice.durationMs));
    }
  };
  connect(shelf, &ChatMediaShelf::changed, dialog, sync);
  connect(play, &QPushButton::clicked, dialog, [shelf, id] { shelf->toggleVoice(id); });
  sync();
  // Raised before the dialog runs: it keeps checkCircles() from listing circles behind the dialog
  // and blocks a second viewer from the attachments sheet.
  _viewingMedia = true;
  auto running = _dialogs->run(dialog);
  co_await std::move(running);
  // The page may be destroyed while the dialog is up; then neither the flag nor the shelf can be
  // touched any more.
  if (!self) co_return;
  _viewingMedia = false;
  _media->stopVoice();
}

// The same state as the track's bubble: it plays on where the bubble stood.
QCoro::Task<void> ChatScreen::playMusicAlone(QString id) {
  QPointer<ChatScreen> self(this);
  // Without a music state for this id no dialog opens, and the method leaves before the flag is
  // raised, so nothing needs resetting.
  MavuChatMusicAttachmentState* music = _media->music(id);
  if (!music) co_return;
  auto* dialog = new MavuDialog(chatText(QStringLiteral("Музыка")), this);
  dialog->setObjectName(QStringLiteral("musicAlone"));
  dialog->setContent(new MavuChatMusicAttachment(*music));
  dialog->addButton(chatText(QStringLiteral("Закрыть")), MavuButton::Kind::Outlined,
                    QDialog::Rejected);
  _viewingMedia = true;
  auto running = _dialogs->run(dialog);
  co_await std::move(running);
  // Unlike playVoiceAlone(), nothing is stopped here, since the track's state is shared with its
  // bubble.
  if (self) _viewingMedia = false;
}

// `id` may name a message or one of its attachments. The loop goes through all rows without
// stopping at the first match, because the same attachment can be shown by more than one row, and
// it copes with rows that carry no message.
void ChatScreen::remeasureMedia(const QString& id) {
  for (int i = 0; i < _model->rowCount(); ++i) {
    const ChatMessageListModel::Row& row = _model->row(i);
    bool shows = row.message && row.message->id == id;
    for (const auto& attachment : row.media) shows = shows || attachment.id == id;
    if (shows) _model->remeasure(i);
  }
}

QCoro::Task<void> ChatScreen::translateText(QString text) {
  // The coroutine's own shared pointer keeps the translation object alive until the dialog has
  // ended, even if the state lets go of it earlier.
  const std::shared_ptr<MavuTranslation> translation = _state->translation();
  if (!translation) co_return;
  auto* dialog = new MavuTranslationDialog(*translation, std::move(text), mavuLocaleCode(), this);
  auto running = _dialogs->run(dialog);
  co_await std::move(running);
}

QCoro::Task<void> ChatScreen::showTranscript(QString messageId, QString mediaId) {
  auto* dialog = new MavuDialog(chatText(QStringLiteral("Расшифровка")), this);
  dialog->setObjectName(QStringLiteral("transcriptDialog"));
  auto state = std::make_unique<MavuVoiceTranscriptState>(_state->chat(), std::move(messageId),
                                                          std::move(mediaId));
  // Taken before the state is moved into the view, as start() is called through it further down,
  // once the view exists.
  MavuVoiceTranscriptState* transcript = state.get();
  auto* scroll = new QScrollArea;
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setFixedWidth(420);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(new MavuVoiceTranscript(std::move(state)));
  dialog->setContent(scroll);
  dialog->addButton(chatText(QStringLiteral("Закрыть")), MavuButton::Kind::Outlined,
                    QDialog::Rejected);
  transcript->start();
  auto running = _dialogs->run(dialog);
  co_await std::move(running);
}
