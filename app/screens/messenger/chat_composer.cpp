/*
 * Lays out the row of text field and buttons, sizes the field to its text, and turns keys, clicks
 * and picks into signals or host calls. Typed text runs through textChanged, which sets the send
 * button and emits textEdited; setText works the other way with the editor's signals blocked, so
 * text set from outside does not echo back. The emoji and sticker sheets share one slot, _sheet,
 * so opening one closes the other. Stickers arrive as a future from the host, and the sheet's body
 * is drawn again when that future finishes.
 */
#include "screens/messenger/chat_composer.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

#include "base/mavu_launch.h"
#include "screens/messenger/chat_composer_host.h"
#include "screens/messenger/chat_media_button.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/composer/mavu_emoji_picker.h"
#include "widgets/composer/mavu_emoji_search.h"
#include "widgets/composer/mavu_sticker_icon.h"
#include "widgets/composer/mavu_sticker_picker.h"

namespace {

// The composer may be destroyed while the search page is open, so it is held weakly and checked
// after the wait. No result or an empty one inserts nothing.
QCoro::Task<> searchAndInsert(QPointer<ChatComposer> composer) {
  auto page = searchMavuEmoji(composer);
  const std::optional<QString> picked = co_await std::move(page);
  if (composer && picked && !picked->isEmpty()) composer->insertEmoji(*picked);
}

// takeAt hands the item to the caller, which must delete it; its widget is separate and goes
// later, from the event loop. Only widgets placed directly in the layout are handled, which is all
// that showStickers adds.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
}

}  // namespace

// The host is kept by reference and must outlive the composer. The field and buttons start without
// a parent; adding them to the row, which is installed on this widget, gives them one.
ChatComposer::ChatComposer(ChatComposerHost& host, QWidget* parent)
    : QWidget(parent),
      _host(host),
      _attach(new MavuIconButton(QStringLiteral("attach_file"), QStringLiteral("Прикрепить"))),
      _editor(new QPlainTextEdit),
      _emoji(new MavuIconButton(QStringLiteral("sentiment_satisfied"), QStringLiteral("Эмодзи"))),
      _stickers(new MavuIconButton(QString(), QStringLiteral("Стикеры"))),
      _media(new ChatMediaButton),
      _send(new QPushButton(QStringLiteral("Отправить"))) {
  setObjectName(QStringLiteral("composerRow"));
  _editor->setObjectName(QStringLiteral("composer"));
  _editor->setPlaceholderText(QStringLiteral("Сообщение"));
  _editor->setTabChangesFocus(true);
  // The empty field fits its text; fitHeight turns the bar on once it does not.
  _editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The unfocused border is transparent but as wide as the focused one, so gaining focus does not
  // shift the text. HexArgb keeps the colour's alpha, which a plain name() would drop.
  _editor->setStyleSheet(
      QStringLiteral("QPlainTextEdit { border: 2px solid transparent; border-radius: 8px; }"
                     "QPlainTextEdit:focus { border-color: %1; }")
          .arg(MavuColors::secondary().name(QColor::HexArgb)));
  // Keys and show events reach the editor itself, while presses land on its viewport, so the
  // filter has to sit on both.
  _editor->installEventFilter(this);
  _editor->viewport()->installEventFilter(this);
  connect(_editor->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
          this, &ChatComposer::fitHeight);
  _emoji->setObjectName(QStringLiteral("emoji"));
  _stickers->setObjectName(QStringLiteral("stickers"));
  // The icon button draws hover and the focus ring; the glyph sits on it.
  auto* glyph = new MavuStickerIcon(24, std::nullopt, _stickers);
  // Centres the 24 pixel glyph: a button hint 40 wide puts it at (40 - 24) / 2 = 8.
  glyph->move((_stickers->sizeHint().width() - 24) / 2, (_stickers->sizeHint().height() - 24) / 2);
  _send->setObjectName(QStringLiteral("send"));
  mavuStyleTextButton(_send);
  _send->setEnabled(false);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 8);
  _attach->setObjectName(QStringLiteral("attach"));
  // Bottom alignment keeps the buttons beside the last line as the field grows upwards in height.
  row->addWidget(_attach, 0, Qt::AlignBottom);
  row->addWidget(_editor, 1);
  row->addWidget(_emoji, 0, Qt::AlignBottom);
  row->addWidget(_stickers, 0, Qt::AlignBottom);
  row->addWidget(_media, 0, Qt::AlignBottom);
  row->addWidget(_send, 0, Qt::AlignBottom);

  connect(_send, &QPushButton::clicked, this, &ChatComposer::sendRequested);
  connect(_attach, &QAbstractButton::clicked, this, &ChatComposer::attachRequested);
  connect(_emoji, &QAbstractButton::clicked, this, &ChatComposer::openEmojiSheet);
  connect(_stickers, &QAbstractButton::clicked, this, &ChatComposer::openStickerSheet);
  // The button is set before textEdited goes out, so a listener that calls setText has the last
  // word on it.
  connect(_editor, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = _editor->toPlainText();
    enableSend(text);
    Q_EMIT textEdited(text);
  });
  setInputFontSize(MavuKeyboardPreferences::instance().inputFontSize());
}

void ChatComposer::setAttachEnabled(bool enabled) { _attach->setEnabled(enabled); }

void ChatComposer::setRecording(bool recording) {
  _recording = recording;
  showParts();
}

void ChatComposer::setCustomKeyboard(bool on) {
  if (on == _customKeyboard) return;
  _customKeyboard = on;
  // No platform keyboard or input method opens over the in-app one.
  _editor->setAttribute(Qt::WA_InputMethodEnabled, !on);
  showParts();
}

// Both flags are weighed here, so the end of a recording does not bring the sticker button back
// while the custom keyboard is on. The media button is not in the list and stays as it is during a
// recording.
void ChatComposer::showParts() {
  for (QWidget* part : std::initializer_list<QWidget*>{_attach, _editor, _emoji, _send}) {
    part->setVisible(!_recording);
  }
  _stickers->setVisible(!_recording && !_customKeyboard);
}

void ChatComposer::setMaxLines(int lines) {
  // A limit of 0 or less becomes 1, which keeps the bounds in fitHeight's qBound in order.
  lines = std::max(1, lines);
  if (lines == _maxLines) return;
  _maxLines = lines;
  fitHeight();
}

void ChatComposer::setInputFontSize(qreal size) {
  QFont font = _editor->font();
  const int pixels = qRound(size);
  // Sizes are compared after rounding, so 16.4 after 16 changes nothing. A font set in points
  // reports -1 here and is given its pixel size.
  if (font.pixelSize() == pixels) return;
  font.setPixelSize(pixels);
  _editor->setFont(font);
  fitHeight();
}

// Runs on each document size change, and also after a new font, line limit, show or style change,
// as those alter the height without necessarily changing the line count.
void ChatComposer::fitHeight() {
  // The plain text layout measures its document in lines.
  const int needed = qCeil(_editor->document()->documentLayout()->documentSize().height());
  const int lines = qBound(1, needed, _maxLines);
  // Until the text outgrows the field there is nothing to scroll: a bar (or a
  // handle for a pixel of rounding) would only take room from the text.
  _editor->setVerticalScrollBarPolicy(needed > _maxLines ? Qt::ScrollBarAsNeeded
                                                         : Qt::ScrollBarAlwaysOff);
  // Around its text the field draws its border and the theme's padding, which
  // only its laid-out viewport tells; before the first layout a usual figure.
  const int around = _editor->height() - _editor->viewport()->height();
  // A difference of 0 or less, or of 80 or more, is not taken as border and padding, and 36 stands
  // in; a difference of 20 is used as it is.
  const int chrome = around > 0 && around < 80 ? around : 36;
  const int margin = qCeil(2 * _editor->document()->documentMargin());
  // With 3 lines at a spacing of 20, a document margin of 4 and a chrome of 36, the height is 60 +
  // 8 + 36 = 104. Twelve lines under a limit of 10 count as 10, with the bar on.
  _editor->setFixedHeight(_editor->fontMetrics().lineSpacing() * lines + margin + chrome);
}

ChatComposer::~ChatComposer() {
  if (_sheet) _sheet->close();
}

// Equal text is not set again, which would move the caret and drop the undo history. The blocker
// silences textChanged, so enableSend has to be called by hand; the document layout's own signal
// still reaches fitHeight.
void ChatComposer::setText(const QString& text) {
  if (text != _editor->toPlainText()) {
    const QSignalBlocker quiet(_editor);
    _editor->setPlainText(text);
    _editor->moveCursor(QTextCursor::End);
  }
  enableSend(text);
}

// Text of spaces or line breaks alone counts as empty. Focus must move before the button is
// disabled, while it still has it.
void ChatComposer::enableSend(const QString& text) {
  const bool ready = !text.trimmed().isEmpty();
  // A disabled button hands its focus to the next control in the chain (the
  // page's back button after a send): the field keeps it instead.
  if (!ready && _send->hasFocus()) _editor->setFocus(Qt::OtherFocusReason);
  _send->setEnabled(ready);
}

QString ChatComposer::text() const { return _editor->toPlainText(); }

// The insert replaces any selection and passes through textChanged, so the send button and
// textEdited follow as with typing.
void ChatComposer::insertEmoji(const QString& emoji) {
  if (emoji.isEmpty()) return;
  _editor->insertPlainText(emoji);
  mavuLaunch(this, MavuKeyboardPreferences::instance().recordEmoji(emoji), "record a recent emoji");
}

// The old sheet is closed before _sheet is replaced, since afterwards nothing here would point to
// it. The editor is held weakly because a sheet can also close while the composer is being
// destroyed.
void ChatComposer::openSheet(MavuBottomSheet* sheet) {
  if (_sheet) _sheet->close();
  _sheet = sheet;
  const QPointer<QPlainTextEdit> editor(_editor);
  connect(sheet, &MavuBottomSheet::closed, this, [editor] {
    if (editor) editor->setFocus(Qt::OtherFocusReason);
  });
  sheet->open();
}

void ChatComposer::openEmojiSheet() {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("emojiSheet"));
  content->setAccessibleName(QStringLiteral("Эмодзи"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* search = new MavuIconButton(QStringLiteral("search"), MavuEmojiSearchPage::kTitle);
  search->setObjectName(QStringLiteral("emojiSearchButton"));
  auto* picker = new MavuEmojiPicker;
  MavuKeyboardPreferences& preferences = MavuKeyboardPreferences::instance();
  picker->setRecents(preferences.recentEmoji());
  // The picker is the connection's context, so the link ends with the picker although the
  // preferences live on.
  connect(&preferences, &MavuKeyboardPreferences::changed, picker,
          [picker, &preferences] { picker->setRecents(preferences.recentEmoji()); });
  connect(picker, &MavuEmojiPicker::picked, this, &ChatComposer::insertEmoji);
  column->addWidget(search, 0, Qt::AlignRight);
  column->addWidget(picker, 1);

  auto* sheet = new MavuBottomSheet(content, this);
  sheet->setHeightFraction(0.5);
  // The sheet closes before the search starts; the search depends on the composer alone, which
  // searchAndInsert holds weakly.
  connect(search, &QAbstractButton::clicked, this, [this, sheet] {
    sheet->close();
    mavuLaunch(this, searchAndInsert(this), "emoji search");
  });
  openSheet(sheet);
}

void ChatComposer::openStickerSheet() {
  const QFuture<QList<MavuChatSticker>> request = _host.stickersRequest();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("stickerSheet"));
  content->setAccessibleName(kStickerTitle);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* titleRow = new QHBoxLayout;
  auto* title = new QLabel(kStickerTitle);
  QFont font = title->font();
  font.setBold(true);
  title->setFont(font);
  titleRow->addWidget(new MavuStickerIcon(22));
  titleRow->addWidget(title, 1);
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("stickerBody"));
  // showStickers works through body->layout(), so the body needs its layout before the first call.
  new QVBoxLayout(body);
  column->addLayout(titleRow);
  column->addWidget(body, 1);

  auto* sheet = new MavuBottomSheet(content, this);
  sheet->setHeightFraction(0.5);
  openSheet(sheet);
  showStickers(body, request);
}

// Draws one of three states: waiting, failed or the picker. An unfinished request shows the
// spinner and calls this method again when done, so the body is cleared first each time.
void ChatComposer::showStickers(QWidget* body, const QFuture<QList<MavuChatSticker>>& request) {
  QLayout* layout = body->layout();
  clearLayout(layout);
  if (!request.isFinished()) {
    layout->addWidget(new MavuCircularProgress(28));
    layout->setAlignment(Qt::AlignCenter);
    // The watcher is a child of the body, and the body is the connection's context, so a sheet
    // that is gone gets no redraw. The signal is connected before setFuture so that a quick finish
    // is not missed.
    auto* watcher = new QFutureWatcher<QList<MavuChatSticker>>(body);
    connect(watcher, &QFutureWatcherBase::finished, body,
            [this, body, request] { showStickers(body, request); });
    watcher->setFuture(request);
    return;
  }
  // Undoes the centring left by the waiting pass, so the picker can fill the body.
  layout->setAlignment({});
  QList<MavuChatSticker> stickers;
  try {
    // result() rethrows the exception a failed request ended with, which leads to the retry view.
    stickers = request.result();
  } catch (...) {
    auto* failed = new QLabel(kStickerFailed);
    failed->setObjectName(QStringLiteral("stickerFailed"));
    failed->setAlignment(Qt::AlignCenter);
    failed->setWordWrap(true);
    auto* retry = mavuTextButton(kRetry);
    retry->setObjectName(QStringLiteral("stickerRetry"));
    connect(retry, &QPushButton::clicked, this, [this] {
      // The failed request must be forgotten first, because openStickerSheet asks the host for its
      // request again and could be given the same failure.
      _host.forgetStickersRequest();
      if (_sheet) _sheet->close();
      openStickerSheet();
    });
    layout->addWidget(failed);
    layout->addWidget(retry);
    layout->setAlignment(Qt::AlignCenter);
    return;
  }
  MavuStickerPicker::Options options;
  options.tileSize = kStickerTile;
  // Without a way to send (no conversation, a recording) the stickers show
  // but cannot be picked.
  if (_host.canSendText()) {
    // Whether stickers can be picked is settled when the body is drawn, not at the click. The
    // callback lives in the picker, so it holds the composer weakly.
    const QPointer<ChatComposer> self(this);
    options.pick = [self](const QString& code) {
      if (!self) return;
      if (self->_sheet) self->_sheet->close();
      self->_host.sendText(code);
    };
  }
  layout->addWidget(new MavuStickerPicker(stickers, std::move(options)));
}

// Returning true keeps a key from the field; everything else passes on, so a press that emits
// fieldTapped still places the caret.
bool ChatComposer::eventFilter(QObject* watched, QEvent* event) {
  // Shown, the field is laid out and its border and padding can be read.
  if (watched == _editor &&
      (event->type() == QEvent::Show || event->type() == QEvent::StyleChange)) {
    fitHeight();
  }
  if (watched == _editor->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)) {
    Q_EMIT fieldTapped();
  }
  if (watched == _editor && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // The keypad's Enter carries KeypadModifier; without masking it, the comparisons below would
      // not match that key.
      const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
      const bool enterSends = MavuKeyboardPreferences::instance().enterToSend();
      // With Enter-sends on, Enter sends and Shift+Enter breaks the line;
      // otherwise Enter breaks the line and Ctrl+Enter sends.
      const bool sends =
          enterSends ? modifiers == Qt::NoModifier : modifiers == Qt::ControlModifier;
      if (sends) {
        Q_EMIT sendRequested();
        return true;
      }
      // Catches Shift+Enter in both modes, and Ctrl+Enter when Enter sends. Plain Enter with the
      // setting off falls through, and the field breaks the line itself.
      if (modifiers == Qt::ShiftModifier || modifiers == Qt::ControlModifier) {
        _editor->insertPlainText(QStringLiteral("\n"));
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}
