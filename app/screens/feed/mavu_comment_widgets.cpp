/*
 * Builds the widgets of a comment list: a card for one comment, a box for writing one, a search
 * field, and a column that stacks the cards between status lines and paging buttons. Values come
 * down through setters and Inputs, and user actions go back up as callbacks or signals, so the
 * owner does the sending and deleting. A card takes its text and translation from a
 * MavuCommentCardState and refreshes when that emits changed. The column passes its rows on to
 * MavuCommentRows, and a rebuild calls beginRows(), the add methods, then endRows(). The two
 * dialogs are coroutines that wait for the dialog's result code.
 */
#include "screens/feed/mavu_comment_widgets.h"

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/mavu_launch.h"
#include "screens/feed/mavu_comment_rows.h"
#include "screens/feed/mavu_feed_texts.h"
#include "services/feed/mavu_comment_rules.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/feed/mavu_friendly_time.h"
#include "services/people/mavu_activity_person.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_profile_badges.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_text_field.h"

using namespace mavu::feed;

namespace {

QLabel* selectableLabel(QWidget* parent, const char* name) {
  QLabel* label = mavuNamedPlainLabel(parent, name);
  label->setWordWrap(true);
  // Selection brings the usual copy menu; the keyboard can select too.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

}  // namespace

// Passes a null state, so the other constructor makes one that belongs to this card and goes with
// it.
MavuCommentCard::MavuCommentCard(Inputs inputs, QWidget* parent)
    : MavuCommentCard(std::move(inputs), nullptr, parent) {}

// A state passed in is only borrowed: it has to outlive the card, which reads it through a plain
// pointer on every refresh and click. The parameter `inputs` is empty after the move, so
// everything from here on reads `_inputs`. That member is declared before `_state`, and must stay
// so, because a new state is built from it.
MavuCommentCard::MavuCommentCard(Inputs inputs, MavuCommentCardState* state, QWidget* parent)
    : QFrame(parent),
      _inputs(std::move(inputs)),
      _state(state ? state
                   : new MavuCommentCardState(_inputs.comment, _inputs.client, _inputs.translate,
                                              this)),
      _pick([this] { return mavuPickTranslationLanguage(this); }) {
  // A kept state takes the comment as it is now; the same text keeps its
  // translations.
  if (state) state->setComment(_inputs.comment, _inputs.client, _inputs.translate);
  setObjectName(QStringLiteral("commentCard"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 8);
  auto* surface = new QFrame(this);
  surface->setObjectName(QStringLiteral("commentSurface"));
  outer->addWidget(surface);
  auto* row = new QHBoxLayout(surface);
  row->setContentsMargins(10, 10, 6, 10);
  row->setSpacing(10);
  // Made empty; refresh() fills in the name and the picture.
  _avatar = new MavuAvatar(QString(), QString(), 17, surface);
  row->addWidget(_avatar, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  auto* nameRow = new QHBoxLayout;
  nameRow->setSpacing(4);
  _name = mavuNamedPlainLabel(surface, "commentAuthor");
  nameRow->addWidget(_name);
  _badges = new MavuProfileBadges({}, 15, surface);
  nameRow->addWidget(_badges);
  nameRow->addStretch(1);
  column->addLayout(nameRow);
  _text = selectableLabel(surface, "commentText");
  column->addWidget(_text);
  _translating = mavuNamedPlainLabel(surface, "commentTranslating");
  _translating->setText(mavuFeedText("Переводим…"));
  column->addWidget(_translating);
  _failed = mavuNamedPlainLabel(surface, "commentTranslationFailed");
  _failed->setWordWrap(true);
  _failed->setText(mavuFeedText("Не удалось перевести. Попробуйте ещё раз."));
  column->addWidget(_failed);
  _translation = selectableLabel(surface, "commentTranslation");
  column->addWidget(_translation);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(6);
  _time = mavuNamedPlainLabel(surface, "commentTime");
  actions->addWidget(_time);
  _reply = mavuTextButton(mavuFeedText("Ответить"));
  _reply->setObjectName(QStringLiteral("commentReply"));
  // Looks the callback up at the click, so one stored later by setInputs() is used without
  // connecting again.
  connect(_reply, &QPushButton::clicked, this, [this] {
    if (_inputs.onReply) _inputs.onReply();
  });
  actions->addWidget(_reply);
  _translate = mavuTextButton();
  _translate->setObjectName(QStringLiteral("commentTranslate"));
  // One button does both jobs. The test is the same one refresh() uses for the button's label, so
  // what it says and what it does agree. The picker is passed along and not called here, which
  // leaves asking for a language to the state.
  connect(_translate, &QPushButton::clicked, this, [this] {
    if (_state->shownTranslation()) {
      _state->hideTranslation();
    } else {
      mavuLaunch(_state, _state->translate(_pick), "Comment translation");
    }
  });
  actions->addWidget(_translate);
  actions->addStretch(1);
  column->addLayout(actions);
  row->addLayout(column, 1);

  _menu = new MavuIconButton(QStringLiteral("more_horiz"), mavuFeedText("Действия с комментарием"),
                             surface);
  _menu->setObjectName(QStringLiteral("commentMenu"));
  connect(_menu, &MavuIconButton::clicked, this, &MavuCommentCard::openMenu);
  row->addWidget(_menu, 0, Qt::AlignTop);

  // Connected only now that every child widget exists, since refresh() touches nearly all of them.
  // A changed signal from the setComment() call above is therefore not heard; the refresh()
  // closing this constructor shows its result.
  connect(_state, &MavuCommentCardState::changed, this, &MavuCommentCard::refresh);
  mavuOnThemeChange(this, [this] {
    restyle();
    refresh();
  });
  restyle();
  refresh();
}

void MavuCommentCard::setInputs(Inputs inputs) {
  // A rebuild that changes nothing the card shows leaves it alone: a list
  // rebuilds every card on each search keystroke.
  // Nor does a load that only takes the actions away and gives them back: the
  // reply button follows them alone (the menu reads them when opened).
  const bool same = inputs.comment == _inputs.comment && inputs.client == _inputs.client &&
                    inputs.isReply == _inputs.isReply;
  // Callbacks are stored even when nothing visible changed, so the buttons run the latest ones.
  // The comparison has to come before this move, which overwrites the old values.
  _inputs = std::move(inputs);
  if (same) {
    _reply->setVisible(static_cast<bool>(_inputs.onReply));
    return;
  }
  // Emits changed, which refreshes.
  _state->setComment(_inputs.comment, _inputs.client, _inputs.translate);
}

// These strings are the values choose() acts on, and openMenu() attaches the same ones to its
// actions. A new entry needs adding in all three places.
QStringList MavuCommentCard::menuEntries() const {
  QStringList entries{QStringLiteral("copy")};
  if (_inputs.onDelete) entries.append(QStringLiteral("delete"));
  return entries;
}

// Any value other than "delete" copies the comment. The delete callback is tested again here
// because a rebuild may have taken it away since the entry was offered. What is copied is the
// comment's own text, even while a translation is showing.
void MavuCommentCard::choose(const QString& value) {
  if (value == QLatin1String("delete")) {
    if (_inputs.onDelete) _inputs.onDelete();
    return;
  }
  QGuiApplication::clipboard()->setText(_state->text());
  MavuSnackBar::show(this, mavuFeedText("Комментарий скопирован"));
}

void MavuCommentCard::openMenu() {
  QPointer<MavuCommentCard> self(this);
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("commentMenuList"));
  QAction* copy = menu.addAction(mavuFeedText("Копировать текст"));
  copy->setData(QStringLiteral("copy"));
  if (_inputs.onDelete) {
    QAction* remove = menu.addAction(mavuFeedText("Удалить комментарий"));
    remove->setData(QStringLiteral("delete"));
  }
  // Opens right under the button with the left edges aligned: the point (0, button height) is
  // mapped from the button to the screen. exec() waits in its own event loop and returns null when
  // the menu is dismissed.
  QAction* chosen = menu.exec(_menu->mapToGlobal(QPoint(0, _menu->height())));
  if (self && chosen) choose(chosen->data().toString());
}

// Colours go into the style sheets as fixed names, so they do not follow the theme by themselves;
// the theme hook has to run this again. The surface rule names its object because QLabel is a
// QFrame too: a bare QFrame selector would also give the labels inside the background and the
// round corners.
void MavuCommentCard::restyle() {
  const MavuTheme theme = mavuTheme();
  setStyleSheet(QStringLiteral("QFrame#commentSurface { background: %1; border-radius: 14px; }")
                    .arg(theme.scheme.surfaceContainerLow.name()));
  const QString text = MavuColors::text().name();
  const QString muted = MavuColors::muted().name();
  _name->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(text));
  _text->setStyleSheet(QStringLiteral("color: %1;").arg(text));
  _translation->setStyleSheet(QStringLiteral("color: %1;").arg(text));
  _translating->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(muted));
  _failed->setStyleSheet(
      QStringLiteral("color: %1; font-size: 12px;").arg(theme.scheme.error.name()));
  _time->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(muted));
}

// Rewrites the whole card from `_inputs` and the state without tracking what changed, so it can be
// repeated freely. Author, badges and time come from the inputs; text, translation and its
// progress come from the state.
void MavuCommentCard::refresh() {
  const MavuFeedComment& comment = _inputs.comment;
  // A reply is set in by 26 pixels to stand under its thread; the 8 at the bottom separates it
  // from the next row.
  layout()->setContentsMargins(_inputs.isReply ? 26 : 0, 0, 0, 8);
  _avatar->setName(comment.authorName);
  _avatar->setPictureLink(comment.authorPicture);
  _name->setText(comment.authorName);
  if (comment.badges != _badges->kinds()) _badges->setKinds(comment.badges);
  _text->setText(_state->text());
  // Hidden when empty, since a visible empty label would still take a line and the column's
  // spacing.
  _text->setVisible(!_state->text().isEmpty());
  _translating->setVisible(_state->translating());
  _failed->setVisible(_state->translationFailed());
  const std::optional<QString> translation = _state->shownTranslation();
  _translation->setVisible(translation.has_value());
  _translation->setText(translation.value_or(QString()));
  // The direction follows the language of the translation, not that of the app. AlignAbsolute is
  // needed with it: Qt mirrors a plain AlignRight in a right-to-left widget, which would put the
  // text on the left. Other translations fall back to the card's own direction.
  _translation->setLayoutDirection(_state->shownRightToLeft() ? Qt::RightToLeft
                                                              : layoutDirection());
  _translation->setAlignment(_state->shownRightToLeft() ? Qt::AlignRight | Qt::AlignAbsolute
                                                        : Qt::AlignLeading);
  _time->setText(feedFriendlyTime(comment.time));
  _reply->setVisible(static_cast<bool>(_inputs.onReply));
  _translate->setVisible(_state->translatable());
  _translate->setText(mavuFeedText(translation ? "Скрыть перевод" : "Перевести"));
  // Disabled while a translation runs, so that a second click cannot start another one.
  _translate->setEnabled(!_state->translating());
}

// Each option closes the dialog with 100 plus its index, and the result is turned back by
// subtracting 100: the third language ends with 102 and gives index 2. The offset keeps options
// apart from QDialog's own Rejected (0) and Accepted (1). A dismissal gives 0 - 100 = -100, which
// is out of range and returns none.
QCoro::Task<std::optional<QString>> mavuPickTranslationLanguage(QWidget* anchor) {
  // The anchor is used here alone, before the coroutine first waits. It must not be null.
  QPointer<MavuDialog> dialog = new MavuDialog(mavuFeedText("Перевести на язык"), anchor->window());
  dialog->setObjectName(QStringLiteral("commentLanguagePicker"));
  // The dialog deletes itself after closing, so the code past the co_await uses the result code
  // and not the dialog.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The index is looked up in this list again after the wait, so the order has to stay the one the
  // buttons were made in.
  const QList<MavuTranslationLanguage>& languages = translationLanguages();
  for (qsizetype i = 0; i < languages.size(); ++i) {
    QPushButton* option = mavuTextButton(languages.at(i).name);
    option->setObjectName(QStringLiteral("commentLanguage_") + languages.at(i).key);
    const int code = static_cast<int>(i) + 100;
    QObject::connect(option, &QPushButton::clicked, dialog.data(),
                     [dialog, code] { dialog->done(code); });
    column->addWidget(option);
  }
  dialog->setContent(list);
  mavuTabInReadingOrder(dialog.data());
  auto finishing = mavuDialogResult(dialog.data());
  const int result = co_await std::move(finishing);
  const int index = result - 100;
  if (index < 0 || index >= languages.size()) co_return std::nullopt;
  co_return languages.at(index).key;
}

// All the children are made before the calls at the end, because refresh() touches the cancel
// button, input, send button, spinner and counter together, and setReplyToName() calls it as well.
// Those calls bring height, counter and buttons in line with an empty input.
MavuCommentComposer::MavuCommentComposer(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("commentComposer"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 6, 12, 10);
  column->setSpacing(4);

  _banner = new QWidget(this);
  auto* banner = new QHBoxLayout(_banner);
  banner->setContentsMargins(4, 0, 0, 0);
  banner->setSpacing(6);
  auto* icon = new MavuIconButton(QStringLiteral("reply"), QString(), _banner);
  // This icon button serves as a picture only: Tab passes it by and clicks go through it.
  icon->setFocusPolicy(Qt::NoFocus);
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  icon->setIconSize(18);
  banner->addWidget(icon);
  _bannerText = mavuNamedPlainLabel(_banner, "commentReplyBanner");
  // With an ignored width hint a long name cannot widen the composer; the label takes what the row
  // has left. setReplyToName() puts the full title in the tooltip for that reason.
  _bannerText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  banner->addWidget(_bannerText, 1);
  _cancel = new MavuIconButton(QStringLiteral("close"), mavuFeedText("Отменить ответ"), _banner);
  _cancel->setObjectName(QStringLiteral("commentCancelReply"));
  _cancel->setIconSize(18);
  connect(_cancel, &MavuIconButton::clicked, this, &MavuCommentComposer::cancelReplyRequested);
  banner->addWidget(_cancel);
  column->addWidget(_banner);

  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  auto* inputColumn = new QVBoxLayout;
  inputColumn->setSpacing(2);
  _input = new QPlainTextEdit(this);
  _input->setObjectName(QStringLiteral("commentInput"));
  // Without this, Tab would type a tab character and keyboard users could not leave the field.
  _input->setTabChangesFocus(true);
  _input->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Lets eventFilter() see Ctrl+Enter before the input handles the key.
  _input->installEventFilter(this);
  inputColumn->addWidget(_input);
  _counter = mavuNamedPlainLabel(this, "commentCounter");
  _counter->setAlignment(Qt::AlignRight);
  inputColumn->addWidget(_counter);
  row->addLayout(inputColumn, 1);
  _send = new MavuIconButton(QStringLiteral("send"), mavuFeedText("Отправить комментарий"), this);
  _send->setObjectName(QStringLiteral("commentSend"));
  connect(_send, &MavuIconButton::clicked, this, &MavuCommentComposer::sendRequested);
  row->addWidget(_send, 0, Qt::AlignBottom);
  _spinner = new MavuCircularProgress(22, this);
  _spinner->setObjectName(QStringLiteral("commentSending"));
  row->addWidget(_spinner, 0, Qt::AlignBottom);
  column->addLayout(row);

  connect(_input, &QPlainTextEdit::textChanged, this, [this] {
    // At most 1000 user-perceived characters: an emoji counts once.
    const QString text = _input->toPlainText();
    if (graphemeCount(text) > kMaxLength) {
      // Blocks the signal that setPlainText() would send, which would enter this handler again.
      // The owner thus hears of one change, with the shortened text. Pasting 1200 characters into
      // an empty field keeps the first 1000; the cursor is then moved to the end because
      // setPlainText() leaves it at the start.
      const QSignalBlocker blocker(_input);
      _input->setPlainText(firstGraphemes(text, kMaxLength));
      _input->moveCursor(QTextCursor::End);
    }
    fitHeight();
    refresh();
    // Sent last, when the text is within the limit and the height and buttons already match it.
    Q_EMIT textChanged(_input->toPlainText());
  });
  mavuOnThemeChange(this, [this] { restyle(); });
  restyle();
  setReplyToName(std::nullopt);
  fitHeight();
  refresh();
}

QString MavuCommentComposer::text() const { return _input->toPlainText(); }

// Setting an equal text would still reset the cursor and emit textChanged. The comparison lets an
// owner write back the text it has just received without a loop and without the cursor jumping
// during typing.
void MavuCommentComposer::setText(const QString& text) {
  if (text != _input->toPlainText()) _input->setPlainText(text);
}

// While sending, the text stays in place but cannot be edited, the reply cannot be cancelled, and
// the spinner stands where the send button was. The text is not cleared afterwards; that is up to
// the owner, through setText().
void MavuCommentComposer::setSending(bool sending) {
  _sending = sending;
  refresh();
}

void MavuCommentComposer::setSendEnabled(bool enabled) {
  _sendEnabled = enabled;
  refresh();
}

// None ends the reply: the banner is hidden and the placeholder goes back to the one for a new
// comment. The title is then just its prefix, which nobody sees.
void MavuCommentComposer::setReplyToName(const std::optional<QString>& name) {
  _replying = name.has_value();
  _banner->setVisible(_replying);
  const QString title = mavuFeedText("Ответ для ") + name.value_or(QString());
  _bannerText->setText(title);
  _bannerText->setToolTip(title);
  _input->setPlaceholderText(mavuFeedText(_replying ? "Написать ответ…" : "Написать комментарий…"));
  refresh();
}

// Works out every enabled and visible state from the stored flags and the text, so a setter only
// stores its value and calls this. It never changes the text and so cannot set off textChanged.
void MavuCommentComposer::refresh() {
  _cancel->setEnabled(!_sending);
  _input->setReadOnly(_sending);
  // Disabling the focused input would pass the focus on along the Tab
  // chain, often out of the sheet, so Escape and typing went elsewhere: the
  // composer holds it while sending and gives it back after.
  if (_sending && _input->hasFocus()) {
    _heldFocus = true;
    // Has to come before the input is disabled below. setFocus() works here although a plain
    // QWidget has no focus policy, so the composer can hold the focus without becoming a Tab stop.
    setFocus(Qt::OtherFocusReason);
  }
  _input->setEnabled(!_sending);
  // The input is enabled first, as a disabled widget cannot take the focus. The exchange clears
  // the flag, so the focus is given back once; while sending it is not reached and the flag stays.
  // hasFocus() fails when the user has moved to another control meanwhile, and the focus is then
  // left there.
  if (!_sending && std::exchange(_heldFocus, false) && hasFocus())
    _input->setFocus(Qt::OtherFocusReason);
  // Needs all three: nothing being sent, the owner's permission and some text besides white space.
  // Ctrl+Enter tests the button's enabled state, so this line decides for the shortcut too.
  _send->setEnabled(!_sending && _sendEnabled && !_input->toPlainText().trimmed().isEmpty());
  _send->setVisible(!_sending);
  _spinner->setVisible(_sending);
  _counter->setText(
      QStringLiteral("%1/%2").arg(graphemeCount(_input->toPlainText())).arg(kMaxLength));
}

void MavuCommentComposer::fitHeight() {
  // One line empty, growing to four.
  const int line = _input->fontMetrics().lineSpacing();
  // A QPlainTextEdit's document reports its height in lines, wrapped ones included, and not in
  // pixels. An empty field counts as 1; seven lines count as 4 and the rest scrolls.
  const int lines = std::clamp(static_cast<int>(_input->document()->size().height()), 1, 4);
  // The lines, the document's margin above and below, the style's padding
  // (4 + 4) and its border (1.5 at most, each side, rounded up), and a pixel
  // each side for the lines' rounding: anything less shows a scroll bar on a
  // field that holds all it has.
  const int margin = static_cast<int>(std::ceil(2 * _input->document()->documentMargin()));
  // For example, two lines with a spacing of 17 and a document margin of 4 give 34 + 8 + 14 = 56
  // pixels.
  _input->setFixedHeight(line * lines + margin + 8 + 4 + 2);
}

// fitHeight() adds up the vertical padding and the thicker focus border set here. Changing either
// one means changing the sum there.
void MavuCommentComposer::restyle() {
  _input->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; "
                     "border-radius: 14px; padding: 4px 8px; }"
                     "QPlainTextEdit:focus { border: 1.5px solid %4; }")
          .arg(MavuColors::card2().name(), MavuColors::text().name(), MavuColors::outline().name(),
               MavuColors::primary().name()));
  _counter->setStyleSheet(
      QStringLiteral("color: %1; font-size: 11px;").arg(MavuColors::muted().name()));
  _bannerText->setStyleSheet(
      QStringLiteral("color: %1; font-weight: 600;").arg(MavuColors::text().name()));
}

// Ctrl with Return or the keypad's Enter sends, and other modifiers held as well make no
// difference. The key is consumed even when sending is not possible, so it never reaches the
// input. Enter without Ctrl passes through and starts a new line.
bool MavuCommentComposer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _input && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        key->modifiers().testFlag(Qt::ControlModifier)) {
      if (_send->isEnabled()) Q_EMIT sendRequested();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

MavuCommentSearch::MavuCommentSearch(QWidget* parent)
    : QWidget(parent),
      _field(new MavuTextField(mavuFeedText("Поиск по загруженным комментариям"))) {
  setObjectName(QStringLiteral("commentSearch"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 4, 12, 4);
  _field->setParent(this);
  _field->setObjectName(QStringLiteral("commentSearchField"));
  _field->setHint(mavuFeedText("Автор или текст"));
  _field->setLeadingIcon(QStringLiteral("search"));
  column->addWidget(_field);
  // Listeners get the query ready for comparing with lower-cased text: " Anna " arrives as "anna".
  // Typing a space at the end emits the same query once more.
  connect(_field, &MavuTextField::textChanged, this,
          [this](const QString& text) { Q_EMIT queryChanged(text.trimmed().toLower()); });
}

// Takes the focus the first time the search is shown. Later shows, such as a window being
// restored, leave the focus where the user put it.
void MavuCommentSearch::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_focused) return;
  _focused = true;
  _field->lineEdit()->setFocus(Qt::OtherFocusReason);
}

// Lays out the lines from top to bottom but does not decide which of them show: the owner does
// that through the accessors, as nothing in this class hides or reveals them.
MavuCommentThreads::MavuCommentThreads(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("commentThreads"));
  auto* items = new QVBoxLayout(this);
  items->setContentsMargins(0, 0, 0, 0);
  items->setSpacing(6);
  _error = selectableLabel(this, "commentsError");
  // Takes back the text selection that selectableLabel() turned on, keeping its word wrap.
  _error->setTextInteractionFlags(Qt::NoTextInteraction);
  items->addWidget(_error);
  _retry = mavuTextButton(mavuFeedText("Повторить загрузку"));
  _retry->setParent(this);
  _retry->setObjectName(QStringLiteral("commentsRetry"));
  connect(_retry, &QPushButton::clicked, this, &MavuCommentThreads::retryRequested);
  items->addWidget(_retry, 0, Qt::AlignLeft);
  _empty = mavuNamedPlainLabel(this, "commentsEmpty");
  _empty->setWordWrap(true);
  _empty->setText(mavuFeedText("Пока нет комментариев"));
  items->addWidget(_empty);
  _noMatches = mavuNamedPlainLabel(this, "commentsNoMatches");
  _noMatches->setWordWrap(true);
  _noMatches->setText(mavuFeedText("В загруженных комментариях совпадений нет"));
  items->addWidget(_noMatches);
  _rows = new MavuCommentRows(this);
  // Passed on as it is, so the owner needs to know only this widget and not the rows inside.
  connect(_rows, &MavuCommentRows::rowsChanged, this, &MavuCommentThreads::rowsChanged);
  items->addWidget(_rows);
  _progress = new QProgressBar(this);
  _progress->setObjectName(QStringLiteral("commentsProgress"));
  // An empty range turns the bar into a busy indicator, since there is no share of the loading to
  // show.
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(3);
  items->addWidget(_progress);
  _more = mavuTextButton(mavuFeedText("Ещё комментарии"));
  _more->setParent(this);
  _more->setObjectName(QStringLiteral("commentsMore"));
  connect(_more, &QPushButton::clicked, this, &MavuCommentThreads::moreRequested);
  items->addWidget(_more, 0, Qt::AlignHCenter);
  // Covers only the lines of this column; the cards follow the theme through their own hook.
  const auto restyle = [this] {
    _error->setStyleSheet(QStringLiteral("color: %1;").arg(mavuTheme().scheme.error.name()));
    const QString muted = QStringLiteral("color: %1;").arg(MavuColors::muted().name());
    _empty->setStyleSheet(muted);
    _noMatches->setStyleSheet(muted);
  };
  mavuOnThemeChange(this, restyle);
  restyle();
}

QList<MavuCommentCard*> MavuCommentThreads::cards() const { return _rows->cards(); }

MavuCommentCard* MavuCommentThreads::card(const QString& commentId) const {
  return _rows->card(commentId);
}

MavuCommentCard* MavuCommentThreads::ensureCard(const QString& commentId) {
  return _rows->ensureCard(commentId);
}

// A hidden button counts as none. isHidden() looks at the button's own flag, so one in a list that
// is not on screen yet is still returned, where isVisible() would leave it out.
QPushButton* MavuCommentThreads::threadToggle(const QString& commentId) const {
  QPushButton* toggle = _rows->button(MavuCommentRows::Button::Toggle, commentId);
  return toggle && !toggle->isHidden() ? toggle : nullptr;
}

// Follows the same rule as threadToggle(): a hidden button gives null.
QPushButton* MavuCommentThreads::moreReplies(const QString& commentId) const {
  QPushButton* more = _rows->button(MavuCommentRows::Button::MoreReplies, commentId);
  return more && !more->isHidden() ? more : nullptr;
}

QWidget* MavuCommentThreads::rows() const { return _rows; }

void MavuCommentThreads::setView(int top, int bottom) { _rows->setView(top, bottom); }

void MavuCommentThreads::beginRows() { _rows->begin(); }

void MavuCommentThreads::addCard(const QString& commentId, MavuCommentCard::Inputs inputs) {
  _rows->addCard(commentId, std::move(inputs));
}

void MavuCommentThreads::addToggle(const QString& commentId, const QString& text, bool enabled,
                                   std::function<void()> onClick) {
  _rows->addButton(MavuCommentRows::Button::Toggle, commentId, text, enabled, std::move(onClick));
}

// The kind of button goes along with the comment id, so a thread can have both this button and a
// toggle under the same id.
void MavuCommentThreads::addMoreReplies(const QString& commentId, bool enabled,
                                        std::function<void()> onClick) {
  _rows->addButton(MavuCommentRows::Button::MoreReplies, commentId, mavuFeedText("Ещё ответы"),
                   enabled, std::move(onClick));
}

bool MavuCommentThreads::endRows(const QSet<QString>& loaded) { return _rows->end(loaded); }

// An anchor that is already gone answers false without asking. Otherwise only the confirming
// button gives true: cancelling and dismissing the dialog both end as a refusal, so the caller can
// delete on true alone.
QCoro::Task<bool> mavuConfirmCommentDeletion(QPointer<QWidget> anchor, bool withReplies) {
  if (!anchor) co_return false;
  QPointer<MavuDialog> dialog =
      new MavuDialog(mavuFeedText("Удалить комментарий?"), anchor->window());
  dialog->setObjectName(QStringLiteral("commentDeleteDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (withReplies) dialog->setMessage(mavuFeedText("Ответы в этой ветке тоже будут удалены."));
  dialog->addButton(mavuFeedText("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  MavuButton* remove =
      dialog->addButton(mavuFeedText("Удалить"), MavuButton::Kind::Filled, QDialog::Accepted);
  remove->setObjectName(QStringLiteral("commentDeleteConfirm"));
  // The dialog deletes itself on closing, so its result is collected through this task and the
  // dialog is not read afterwards.
  auto finishing = mavuDialogResult(dialog.data());
  const int result = co_await std::move(finishing);
  co_return result == QDialog::Accepted;
}
