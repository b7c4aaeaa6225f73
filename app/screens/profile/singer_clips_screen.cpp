/*
 * Shows a singer's clips as a scrolling column of cards and, when the state allows managing, lets
 * the user upload, edit and delete them and put them on the profile background. The list, its
 * paging, errors and changes are kept in SingerClipsState: a press starts one of its coroutines
 * through mavuLaunch, and its `changed` signal makes the screen build the whole body again. Adding
 * and editing run in a modal dialog with a state of its own, made by the list's state, and an
 * accepted dialog reports back through edited(). Screen and dialog each parent their state to
 * themselves, so it goes when they go.
 */
#include "screens/profile/singer_clips_screen.h"

#include <QtCore/QStandardPaths>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/profile/mavu_profile_texts.h"
#include "screens/profile/mavu_profile_widgets.h"
#include "screens/profile/mavu_singer_clip.h"
#include "screens/profile/profile_screen_host.h"
#include "screens/profile/singer_clip_player.h"
#include "screens/profile/singer_clips_state.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_clamped_label.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_switch.h"
#include "widgets/common/mavu_text_field.h"

namespace {

constexpr int kMaxWidth = 760;

// A clip's card: a press opens the clip; its menu and switch are stops of
// their own after it.
class ClipCard : public QAbstractButton {
 public:
  // Strong focus makes the card a Tab stop as well as a click target, and the focus shows as the
  // thicker border in paintEvent().
  ClipCard() {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }
  // Until clipCard() gives the card a layout there is nothing to measure, so a fixed size stands
  // in; after that the row's contents decide.
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(300, 72); }
  QSize minimumSizeHint() const override {
    return layout() ? layout()->minimumSize() : QSize(200, 72);
  }

 protected:
  // QAbstractButton leaves painting wholly to its subclass, so the card draws its own background
  // and border; the labels inside are child widgets and paint over it. The half-pixel inset puts a
  // 1 px line on whole pixels: a 300 x 72 card gets a path from (0.5, 0.5) to (299.5, 71.5).
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(path, MavuColors::card());
    painter.setPen(
        QPen(hasFocus() ? MavuColors::primary() : MavuColors::outline(), hasFocus() ? 2 : 1));
    painter.drawPath(path);
  }
};

// Asks before a clip is deleted. Both parameters are taken by value so that they live in the
// coroutine while the dialog is open; a reference could dangle by then. A screen already gone
// counts as a refusal.
QCoro::Task<bool> confirmDelete(QPointer<QWidget> screen, QString title) {
  if (!screen) co_return false;
  auto* dialog = new MavuDialog(mavuProfileText("Удалить клип?"), screen->window());
  dialog->setObjectName(QStringLiteral("deleteClipDialog"));
  // The dialog deletes itself on closing, so it must not be touched after the wait below.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setMessage(title);
  dialog->addButton(mavuProfileText("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  dialog->addButton(mavuProfileText("Удалить"), MavuButton::Kind::Filled, QDialog::Accepted);
  auto waiting = mavuDialogResult(dialog);
  const int result = co_await std::move(waiting);
  // The screen may have gone while the question was open, and then even "Удалить" answers false.
  co_return result == QDialog::Accepted&& screen;
}

}  // namespace

QCoro::Task<std::optional<QString>> mavuPickClipFile(QWidget* parent) {
  auto picking =
      mavuPickOneFile(parent, QStringLiteral("clipFilePicker"), QStandardPaths::MoviesLocation,
                      {mavuProfileText("Видео MP4 (*.mp4)")});
  co_return co_await std::move(picking);
}

// The base gets an empty widget as content, replaced once the scroll area exists. Order matters
// here: rebuild() uses _refresh and _scroll, so both come first, and start() comes last so that
// whatever it changes finds the signal connected and a body in place.
SingerClipsScreen::SingerClipsScreen(SingerClipsState* state, MavuClipPicker picker,
                                     QWidget* parent)
    : MavuTitledPage(
          state->manage() ? mavuProfileText("Управление клипами") : mavuProfileText("Клипы"),
          new QWidget, parent),
      _state(state),
      _picker(std::move(picker)) {
  setObjectName(QStringLiteral("singerClipsScreen"));
  _state->setParent(this);
  _refresh = bar()->addAction(QStringLiteral("refresh"), mavuProfileText("Обновить клипы"));
  _refresh->setObjectName(QStringLiteral("refreshClips"));
  connect(_refresh, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(this, _state->load(0), "Singer clips"); });
  _scroll = new QScrollArea;
  _scroll->setFocusPolicy(Qt::NoFocus);
  _scroll->setObjectName(QStringLiteral("clipsList"));
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  setContent(_scroll);
  QPointer<QWidget> self(this);
  // The state keeps these two callbacks, so they hold a guarded pointer instead of `this`: once
  // the screen is gone, a question is answered with false and a message is dropped.
  _state->setConfirm([self](QString title) { return confirmDelete(self, std::move(title)); });
  _state->setMessage([self](const QString& text) {
    if (self) MavuSnackBar::show(self, text);
  });
  connect(_state, &SingerClipsState::changed, this, &SingerClipsScreen::rebuild);
  rebuild();
  _state->start();
}

// The editor's parent is the window, not this screen, so it does not go with the screen; its state
// is closed here, while the list's state that made it still exists.
SingerClipsScreen::~SingerClipsScreen() {
  if (_editor) _editor->state().close();
}

SingerClipEditor* SingerClipsScreen::editor() const { return _editor; }

void SingerClipsScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    // While a change is saved the refresh ends at once.
    if (!_state->saving()) mavuLaunch(this, _state->load(0), "Singer clips");
    // F5 is used up even when nothing is loaded, so it does not travel on to the base page.
    return;
  }
  MavuTitledPage::keyPressEvent(event);
}

// Builds the body anew from the state instead of patching it, so every control's enabled look and
// text come from one reading of the state. Only the scroll position and the fact of having focus
// are carried over. It runs on the state's `changed` and once from the constructor.
void SingerClipsScreen::rebuild() {
  const bool busy = _state->busy();
  _refresh->setEnabled(!busy);
  // Focus and scroll position are read now because both are lost once the old body is taken out.
  // On the first run there is no body, which gives no focus and position 0.
  const bool hadFocus = _scroll->widget() && _scroll->widget()->isAncestorOf(focusWidget());
  const int scrolled = _scroll->widget() ? _scroll->verticalScrollBar()->value() : 0;
  auto* outer = new QWidget;
  outer->setObjectName(QStringLiteral("clipsBody"));
  QVBoxLayout* column = mavuCentredColumn(outer, QMargins(14, 14, 14, 14), kMaxWidth, 10);
  if (_state->manage()) {
    auto* upload = new MavuButton(mavuProfileText("Загрузить клип"), MavuButton::Kind::Filled);
    upload->setObjectName(QStringLiteral("uploadClip"));
    upload->setIcon(mavuFilledButtonIcon(QStringLiteral("video_call")));
    upload->setEnabled(!busy);
    connect(upload, &QPushButton::clicked, this,
            [this] { mavuLaunch(this, edit(std::nullopt), "Clip editor"); });
    column->addWidget(upload, 0, Qt::AlignLeft);
  }
  if (_state->loading()) {
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("clipsLoading"));
    // An empty range turns the bar into a moving busy sign, as the length of a load is not known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(4);
    column->addWidget(progress);
  }
  if (const auto& error = _state->error()) {
    // The error text is itself the button that tries again, and it starts over from offset 0, even
    // if a later page was being loaded.
    auto* retry = new QPushButton(*error);
    retry->setObjectName(QStringLiteral("clipsError"));
    retry->setFlat(true);
    retry->setEnabled(!busy);
    connect(retry, &QPushButton::clicked, this,
            [this] { mavuLaunch(this, _state->load(0), "Singer clips"); });
    column->addWidget(retry, 0, Qt::AlignLeft);
  }
  // An empty list means "no clips" only when nothing is running and nothing failed; otherwise the
  // bar or the error speaks for it.
  if (_state->clips().isEmpty() && !busy && !_state->error()) {
    QLabel* empty =
        mavuPlainLabel(mavuProfileText("Здесь пока нет клипов."), QStringLiteral("clipsEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    mavuSetTextColor(empty, MavuColors::muted());
    column->addSpacing(24);
    column->addWidget(empty);
  }
  for (const MavuSingerClipItem& clip : _state->clips()) column->addWidget(clipCard(clip));
  if (const auto next = _state->nextOffset()) {
    auto* more = new QPushButton(mavuProfileText("Загрузить ещё"));
    more->setObjectName(QStringLiteral("moreClips"));
    more->setFlat(true);
    more->setEnabled(!busy);
    // The offset is copied into the press handler, so the button asks for the page that followed
    // when it was built: with nextOffset() at 20 it loads from 20, while a refresh loads from 0.
    const qint64 offset = *next;
    connect(more, &QPushButton::clicked, this,
            [this, offset] { mavuLaunch(this, _state->load(offset), "Singer clips"); });
    column->addWidget(more, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
  // setWidget() would delete the old body at once, yet this may run inside the click of a button
  // in that body. Taking it out first and using deleteLater() keeps the button alive until its
  // handler has returned.
  QWidget* old = _scroll->takeWidget();
  _scroll->setWidget(outer);
  // The bar clamps the value to its range, so after the list got shorter the view ends at the
  // bottom.
  _scroll->verticalScrollBar()->setValue(scrolled);
  if (old) old->deleteLater();
  // The control that had focus went with the old body. Giving focus to the new one keeps key
  // presses such as F5 coming up to this screen.
  if (hadFocus) outer->setFocus();
}

QWidget* SingerClipsScreen::clipCard(const MavuSingerClipItem& clip) {
  const bool busy = _state->busy();
  const bool hidden = clip.hidden;
  auto* card = new ClipCard;
  card->setObjectName(QStringLiteral("clip-") + clip.clipId);
  const QString& title = clip.title;
  card->setAccessibleName(title);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 12, 10, 12);
  row->setSpacing(12);
  row->addWidget(mavuIconLabel(QStringLiteral("play_circle_outline"), MavuColors::primary(), 28), 0,
                 Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* name = mavuPlainLabel(title, QStringLiteral("clipTitle"));
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  texts->addWidget(name);
  auto* below = new MavuClampedLabel;
  below->setObjectName(QStringLiteral("clipText"));
  // A clip hidden by the administrator shows that notice in place of its description.
  below->setFullText(hidden ? mavuProfileText("Скрыт администратором") : clip.description, 3);
  QPalette muted = below->palette();
  muted.setColor(QPalette::WindowText, MavuColors::muted());
  below->setPalette(muted);
  texts->addWidget(below);
  row->addLayout(texts, 1);
  // The press handler keeps its own copy of the clip, since `clip` refers to an item of the
  // state's list, which may be replaced before the press. The switch and menu handlers below copy
  // it for the same reason.
  const MavuSingerClip video = MavuSingerClip::fromItem(clip);
  card->setEnabled(!busy && video.playable());
  connect(card, &QAbstractButton::clicked, this,
          [this, video] { mavuLaunch(this, openSingerClip(this, video), "Singer clip"); });
  if (_state->manage()) {
    auto* banner = new MavuSwitch(mavuProfileText("На фон профиля"));
    banner->setObjectName(QStringLiteral("clipBanner"));
    banner->setChecked(clip.onBanner);
    banner->setEnabled(!busy && !hidden);
    auto* bannerRow = new QHBoxLayout;
    bannerRow->setSpacing(6);
    QLabel* bannerText = mavuPlainLabel(mavuProfileText("На фон профиля"));
    bannerText->setWordWrap(false);
    bannerRow->addWidget(bannerText);
    bannerRow->addWidget(banner);
    // `clicked` comes from the user alone, so setChecked() above never sends a change. The switch
    // has already flipped by then and `on` is the wanted value; the next rebuild sets the switch
    // from clip.onBanner again.
    connect(banner, &QAbstractButton::clicked, this, [this, clip](bool on) {
      mavuLaunch(this, _state->change(clip, QStringLiteral("banner"), on), "Clip banner");
    });
    row->addLayout(bannerRow);
    auto* actions =
        new MavuIconButton(QStringLiteral("more_vert"), mavuProfileText("Действия с клипом"));
    actions->setObjectName(QStringLiteral("clipActions"));
    actions->setEnabled(!busy);
    connect(actions, &QAbstractButton::clicked, this, [this, actions, clip] {
      auto* menu = new QMenu(actions);
      menu->setObjectName(QStringLiteral("clipMenu"));
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->addAction(mavuProfileText("Редактировать"), this,
                      [this, clip] { mavuLaunch(this, edit(clip), "Clip editor"); });
      // Nothing is asked at this point: the question, confirmDelete(), was handed to the state in
      // the constructor.
      menu->addAction(mavuProfileText("Удалить"), this, [this, clip] {
        mavuLaunch(this, _state->change(clip, QStringLiteral("delete")), "Clip delete");
      });
      // popup() returns at once, so the entries run after this handler has ended and rely on their
      // own copies of the clip. The menu's top left corner is put at the button's bottom left.
      menu->popup(actions->mapToGlobal(QPoint(0, actions->height())));
    });
    row->addWidget(actions, 0, Qt::AlignTop);
  }
  return card;
}

QCoro::Task<void> SingerClipsScreen::edit(std::optional<MavuSingerClipItem> clip) {
  // One editor at a time, and none while the list is busy. Without a clip the editor is for a new
  // upload, with one it changes that clip.
  if (_editor || _state->busy()) co_return;
  QPointer<SingerClipsScreen> self(this);
  auto* dialog = new SingerClipEditor(_state->makeEditor(std::move(clip)), _picker, window());
  _editor = dialog;
  auto waiting = mavuDialogResult(dialog);
  const int result = co_await std::move(waiting);
  if (dialog == _editor.data()) dialog->deleteLater();
  if (!self) co_return;
  // The dialog is accepted only from save(), after its state reported success, so cancelling
  // leaves the list as it is.
  if (result == QDialog::Accepted) _state->edited();
}

// Builds the form once; what changes later (enabled controls, file name, progress, error) is set
// by refresh(). The file button exists only for a new clip, so _file stays null when an existing
// one is edited.
SingerClipEditor::SingerClipEditor(SingerClipEditorState* state, MavuClipPicker picker,
                                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      _state(state),
      _picker(std::move(picker)) {
  setObjectName(QStringLiteral("clipEditor"));
  setAttribute(Qt::WA_TranslucentBackground);
  setModal(true);
  _state->setParent(this);
  const QString heading =
      _state->isNew() ? mavuProfileText("Загрузить клип") : mavuProfileText("Редактировать клип");
  setWindowTitle(heading);
  setAccessibleName(heading);
  setFixedWidth(440);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setAttribute(Qt::WA_TranslucentBackground);
  scroll->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll);
  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 24, 24, 20);
  column->setSpacing(14);
  QLabel* title = mavuPlainLabel(heading, QStringLiteral("clipEditorTitle"));
  title->setFont(mavuTheme().text.titleLarge.font());
  column->addWidget(title);
  if (_state->isNew()) {
    _file = new MavuButton(mavuProfileText("Выбрать MP4 до 25 МБ"));
    _file->setObjectName(QStringLiteral("pickClip"));
    _file->setIcon(mavuIcon(QStringLiteral("video_file"), MavuColors::primary()));
    connect(_file, &QPushButton::clicked, this, [this] { mavuLaunch(this, pick(), "Clip file"); });
    column->addWidget(_file);
  }
  _title = new MavuTextField(mavuProfileText("Название"));
  _title->setObjectName(QStringLiteral("clipTitleField"));
  _title->lineEdit()->setMaxLength(mavu::clips::kTitleLimit);
  // The limit counts UTF-16 units, so an emoji outside the basic plane takes two of them.
  _title->setText(_state->initialTitle().left(mavu::clips::kTitleLimit));
  connect(_title, &MavuTextField::textChanged, this, [this] { _title->setErrorText({}); });
  connect(_title, &MavuTextField::submitted, this,
          [this] { mavuLaunch(this, save(), "Clip save"); });
  column->addWidget(_title);
  QLabel* describe = mavuPlainLabel(mavuProfileText("Описание"));
  mavuSetTextColor(describe, MavuColors::muted());
  column->addWidget(describe);
  _description = new QPlainTextEdit;
  _description->setObjectName(QStringLiteral("clipDescriptionField"));
  _description->setAccessibleName(mavuProfileText("Описание"));
  _description->setTabChangesFocus(true);
  _description->setPlainText(_state->initialDescription().left(mavu::clips::kDescriptionLimit));
  const int line = _description->fontMetrics().lineSpacing();
  // The field grows from two to four lines plus 16 px: with a line spacing of 20 that is 56 to 96
  // px.
  _description->setMinimumHeight(line * 2 + 16);
  _description->setMaximumHeight(line * 4 + 16);
  // QPlainTextEdit has no length limit of its own, so excess is cut here from the end of the text,
  // even when the typing or pasting was in the middle. setPlainText() sends textChanged again, and
  // that inner call stops at the size check because the text now fits.
  connect(_description, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = _description->toPlainText();
    if (text.size() <= mavu::clips::kDescriptionLimit) return;
    QTextCursor cursor = _description->textCursor();
    _description->setPlainText(text.left(mavu::clips::kDescriptionLimit));
    // Replacing the text puts the cursor at the start, so it is moved to the end for typing to go
    // on there.
    cursor.movePosition(QTextCursor::End);
    _description->setTextCursor(cursor);
  });
  column->addWidget(_description);
  _progress = new QProgressBar;
  _progress->setObjectName(QStringLiteral("clipUploadProgress"));
  _progress->setTextVisible(false);
  _progress->setFixedHeight(4);
  column->addWidget(_progress);
  _error = mavuPlainLabel({}, QStringLiteral("clipEditorError"));
  column->addWidget(_error);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  _cancel = new MavuButton(mavuProfileText("Отмена"));
  _cancel->setObjectName(QStringLiteral("cancelClip"));
  connect(_cancel, &QPushButton::clicked, this, &SingerClipEditor::reject);
  _save = new MavuButton(mavuProfileText("Сохранить"), MavuButton::Kind::Filled);
  _save->setObjectName(QStringLiteral("saveClip"));
  connect(_save, &QPushButton::clicked, this, [this] { mavuLaunch(this, save(), "Clip save"); });
  buttons->addWidget(_cancel);
  buttons->addWidget(_save);
  column->addLayout(buttons);
  scroll->setWidget(body);
  connect(_state, &SingerClipEditorState::changed, this, &SingerClipEditor::refresh);
  // No `changed` has come yet, so the first state is applied by hand; this also hides the progress
  // bar and the error line when there is nothing to show.
  refresh();
  _title->lineEdit()->setFocus();
}

SingerClipEditor::~SingerClipEditor() { _state->close(); }

// Cancel, Escape and closing the window all end up here, so this one check keeps the dialog open
// until a running save has finished.
void SingerClipEditor::reject() {
  if (_state->saving()) return;
  QDialog::reject();
}

QCoro::Task<void> SingerClipEditor::pick() {
  if (_state->saving() || !_picker) co_return;
  QPointer<SingerClipEditor> self(this);
  auto choosing = _picker(this);
  std::optional<QString> path;
  try {
    // A failure inside the picker's coroutine comes out at this wait; its text is shown in the
    // dialog, if that still exists, and the earlier choice is left alone.
    path = co_await std::move(choosing);
  } catch (const std::exception& error) {
    if (self) _state->showError(QString::fromUtf8(error.what()));
    co_return;
  }
  if (!self) co_return;
  // An empty path is passed on too, leaving it to the state what a cancelled choice means.
  auto picking = _state->pick(std::move(path));
  co_await std::move(picking);
}

// Run by the button and by Enter in the title field. A title problem is shown at the field and the
// state is not asked to save; typing clears it again. Both texts are read before the wait, so the
// save works with what was there at the press.
QCoro::Task<void> SingerClipEditor::save() {
  if (const auto problem = SingerClipEditorState::titleProblem(_title->text())) {
    _title->setErrorText(*problem);
    co_return;
  }
  QPointer<SingerClipEditor> self(this);
  auto saving = _state->save(_title->text(), _description->toPlainText());
  const bool saved = co_await std::move(saving);
  // A failed save leaves the dialog open with the typed text in place. The dialog may also have
  // been destroyed during the wait, hence the guard before accept().
  if (self && saved) accept();
}

// Brings the controls in line with the state; it runs on each `changed` and can be repeated
// freely, as it only sets values.
void SingerClipEditor::refresh() {
  const bool saving = _state->saving();
  if (_file) {
    _file->setText(_state->pickedPath() ? _state->pickedName()
                                        : mavuProfileText("Выбрать MP4 до 25 МБ"));
    _file->setEnabled(!saving);
  }
  _title->setEnabled(!saving);
  _description->setReadOnly(saving);
  _description->setEnabled(!saving);
  _cancel->setEnabled(!saving);
  _save->setEnabled(!saving);
  _progress->setVisible(saving);
  // A known fraction is shown in thousandths, so 0.256 becomes 256 of 1000. Without one the empty
  // range gives a moving busy bar. Either way the bar is seen only during a save.
  if (const auto& fraction = _state->progress()) {
    _progress->setRange(0, 1000);
    _progress->setValue(qRound(*fraction * 1000));
  } else {
    _progress->setRange(0, 0);
  }
  _error->setVisible(_state->error().has_value());
  _error->setText(_state->error().value_or(QString()));
  mavuSetTextColor(_error, mavuTheme().scheme.error);
}

// Qt fills no background for a translucent window, so the dialog's card is drawn here.
void SingerClipEditor::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
  painter.fillPath(path, MavuColors::card());
}
