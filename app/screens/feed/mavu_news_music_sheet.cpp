/*
 * Turns picking music for a news post into one awaitable call, built on a widget that keeps no
 * choice of its own. Input from the fields, chips and ticks goes straight to the picker or the
 * composer, and the picker's changed signal brings rebuild(), which reads the state back into the
 * widgets. Changes in the player refresh just the preview buttons. The add button emits chosen,
 * the coroutine at the end keeps those tracks and closes the sheet, and ended lets it return. The
 * composer and the picker are held by reference, so both must outlive the sheet.
 */
#include "screens/feed/mavu_news_music_sheet.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <utility>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "screens/feed/mavu_feed_texts.h"
#include "services/feed/feed_news_composer_state.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/feed/mavu_news_music_picker_state.h"
#include "services/music/mavu_music_player.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_text_field.h"

namespace {

// QLabel guesses the format by default, so a track title such as "<b>Hit</b>" would be drawn as
// markup; plain text shows it as written.
QLabel* plainTextLabel(QWidget* parent, const QString& text = {}) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// A track's row: a click anywhere on it ticks or unticks the track, as its
// box does.
class TrackRow : public QWidget {
 public:
  using QWidget::QWidget;
  // Null until rebuild() makes the box, which is why the release handler tests it.
  QCheckBox* tick = nullptr;

 protected:
  // Accepting the left press makes this row receive the matching release; other buttons are
  // ignored and pass on to the parent.
  void mousePressEvent(QMouseEvent* event) override {
    event->setAccepted(event->button() == Qt::LeftButton);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Dragging off the row before letting go cancels the click. click() is used rather than
    // setChecked() because the picker is told through the box's clicked signal, which setChecked()
    // doesn't emit.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && tick &&
        tick->isEnabled())
      tick->click();
  }
};

// The sheet may close while the preview is still starting, so the anchor is a QPointer tested
// after the wait. The track is taken by value and so lives in the coroutine, apart from the row
// that was clicked.
QCoro::Task<void> previewTrack(QPointer<QWidget> anchor, MavuMusicPlayer* player,
                               MavuTrackRecord track) {
  try {
    auto previewing = MavuNewsMusicPickerState::preview(player, std::move(track));
    co_await std::move(previewing);
  } catch (const std::exception&) {
    // A failed preview ends here as a snack bar, or silently if the anchor is gone.
    const QString why = mavu::feed::failureText(std::current_exception());
    if (anchor) MavuSnackBar::show(anchor, mavuFeedText("Не удалось прослушать трек: ") + why);
  }
}

}  // namespace

// Builds the fixed parts from top to bottom. The track rows come from rebuild(), which is called
// last because it writes to the chips, the empty line and both buttons made here.
MavuNewsMusicSheet::MavuNewsMusicSheet(FeedNewsComposerState& composer,
                                       MavuNewsMusicPickerState& picker, MavuMusicPlayer* player,
                                       QWidget* parent)
    : QWidget(parent), _composer(composer), _picker(picker), _player(player) {
  setObjectName(QStringLiteral("composerMusicSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 4, 16, 12);
  column->setSpacing(8);
  QLabel* title = plainTextLabel(this, mavuFeedText("Добавить музыку"));
  title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 800;"));
  column->addWidget(title);

  auto* titleField = new MavuTextField(mavuFeedText("Название плейлиста"), this);
  titleField->setObjectName(QStringLiteral("composerPlaylistTitle"));
  _titleField = titleField->lineEdit();
  // Filled in before the signal is connected, so opening the sheet doesn't write the title back to
  // the composer.
  titleField->setText(composer.playlistTitle());
  // The title is the composer's own: it stays when the sheet is dismissed.
  connect(titleField, &MavuTextField::textChanged, this, [this, titleField](const QString& text) {
    const int cap = MavuNewsMusicPickerState::kMaxTitle;
    // The cap counts graphemes, so an emoji made of several code units counts as one. Too long a
    // text is replaced by its first cap graphemes and the handler returns; the shorter text
    // reaches the composer through the textChanged that the replacement brings.
    if (mavu::feed::graphemeCount(text) > cap) {
      titleField->setText(mavu::feed::firstGraphemes(text, cap));
      return;
    }
    _composer.setPlaylistTitle(text);
  });
  column->addWidget(titleField);
  QLabel* note = plainTextLabel(
      this, mavuFeedText("До 30 песен. Ваши закрытые загрузки станут общедоступными."));
  note->setWordWrap(true);
  note->setStyleSheet(
      QStringLiteral("color: %1; font-size: 12px;").arg(MavuColors::muted().name()));
  column->addWidget(note);

  auto* choice = new QHBoxLayout;
  _mine = new MavuChip(mavuFeedText("Мои"), this);
  _all = new MavuChip(mavuFeedText("Все"), this);
  for (MavuChip* chip : {_mine, _all}) {
    chip->setCheckable(true);
    choice->addWidget(chip);
  }
  choice->addStretch(1);
  // The chips just tell the picker which list is wanted; rebuild() sets the checked state of both,
  // which keeps them opposite.
  connect(_mine, &MavuChip::clicked, this, [this] { _picker.setShowMine(true); });
  connect(_all, &MavuChip::clicked, this, [this] { _picker.setShowMine(false); });
  column->addLayout(choice);

  _search = new MavuTextField(QString(), this);
  _search->setObjectName(QStringLiteral("composerMusicSearch"));
  _search->setHint(mavuFeedText("Поиск песни или исполнителя"));
  _search->setLeadingIcon(QStringLiteral("search"));
  connect(_search, &MavuTextField::textChanged, this,
          [this](const QString& text) { _picker.setQuery(text); });
  column->addWidget(_search);

  auto* scroll = new QScrollArea(this);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  _rows = new QWidget(scroll);
  _rowsLayout = new QVBoxLayout(_rows);
  _rowsLayout->setContentsMargins(0, 0, 0, 0);
  _rowsLayout->setSpacing(2);
  scroll->setWidget(_rows);
  column->addWidget(scroll, 1);

  _empty = plainTextLabel(this);
  _empty->setObjectName(QStringLiteral("composerMusicEmpty"));
  _empty->setAlignment(Qt::AlignCenter);
  _empty->setWordWrap(true);
  _empty->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  column->addWidget(_empty);
  _showAll = mavuTextButton(mavuFeedText("Показать все"));
  _showAll->setParent(this);
  connect(_showAll, &QPushButton::clicked, this, [this] { _picker.setShowMine(false); });
  column->addWidget(_showAll, 0, Qt::AlignHCenter);

  _add = new MavuButton(QString(), MavuButton::Kind::Filled, this);
  _add->setObjectName(QStringLiteral("composerMusicAdd"));
  // The result is read at the moment of the click, so it carries what the picker holds then.
  connect(_add, &QPushButton::clicked, this, [this] { Q_EMIT chosen(_picker.result()); });
  column->addWidget(_add);

  connect(&_picker, &MavuNewsMusicPickerState::changed, this, &MavuNewsMusicSheet::rebuild);
  if (player)
    connect(player, &MavuMusicPlayer::changed, this, &MavuNewsMusicSheet::refreshPreviews);
  rebuild();
}

// Covers a sheet destroyed along with its window without being closed: whoever waits for ended
// still hears it.
MavuNewsMusicSheet::~MavuNewsMusicSheet() { end(); }

void MavuNewsMusicSheet::end() {
  // Closing calls this first and the destructor calls it again; the flag lets the signal out once.
  if (std::exchange(_ended, true)) return;
  Q_EMIT ended();
}

// Brings the widgets in line with the picker. It has two stages: the rows are remade if the list
// differs, then ticks, texts and counts are updated in either case. With an equal list the rows
// stay, so a box whose click led here isn't deleted in the middle of its own signal.
void MavuNewsMusicSheet::rebuild() {
  _mine->setChecked(_picker.showMine());
  _all->setChecked(!_picker.showMine());
  const QList<MavuTrackRecord> shown = _picker.visible();
  // The rows are made again only when the list itself changed.
  if (shown != _shown || _ticks.isEmpty() != shown.isEmpty()) {
    _shown = shown;
    // Direct children alone are deleted, since a row takes its labels and buttons with it; a
    // recursive search would return those too and they would be deleted twice. The two pointer
    // lists are cleared next because they now point at freed widgets.
    qDeleteAll(_rows->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    _ticks.clear();
    _previews.clear();
    for (const MavuTrackRecord& track : shown) {
      auto* row = new TrackRow(_rows);
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 2, 0, 2);
      auto* preview =
          new MavuIconButton(QStringLiteral("play_arrow"), mavuFeedText("Послушать"), row);
      preview->setObjectName(QStringLiteral("composerMusicPreview"));
      // Without a player the button is hidden but still made and listed, so _previews keeps the
      // same indexes as _shown.
      preview->setVisible(_player != nullptr);
      connect(preview, &MavuIconButton::clicked, this, [this, track] {
        mavuLaunch(this, previewTrack(this, _player, track), "Composer music preview");
      });
      line->addWidget(preview);
      _previews.append(preview);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(0);
      QLabel* name = plainTextLabel(row, track.title());
      name->setStyleSheet(QStringLiteral("font-weight: 700;"));
      texts->addWidget(name);
      const QString artist = track.artist();
      QLabel* who =
          plainTextLabel(row, artist.isEmpty() ? mavuFeedText("Исполнитель не указан") : artist);
      who->setStyleSheet(
          QStringLiteral("color: %1; font-size: 12px;").arg(MavuColors::muted().name()));
      texts->addWidget(who);
      line->addLayout(texts, 1);
      auto* tick = row->tick = new QCheckBox(row);
      tick->setObjectName(QStringLiteral("composerMusicTick"));
      // The box has no text of its own, so a screen reader gets the track's title.
      tick->setAccessibleName(name->text());
      const QString id = track.id();
      // Keyed by id rather than by position, so it doesn't depend on the order of the list.
      connect(tick, &QCheckBox::clicked, this, [this, id] { _picker.toggle(id); });
      line->addWidget(tick);
      _ticks.append(tick);
      _rowsLayout->addWidget(row);
      // A child created under a parent that is already visible starts hidden, so rows made by a
      // later search need this.
      row->show();
    }
    _rowsLayout->addStretch(1);
  }
  // _ticks and _shown are filled in the same order, so one index serves both. A box the picker
  // won't let toggle is disabled, which also stops clicks on the rest of its row.
  for (qsizetype i = 0; i < _ticks.size(); ++i) {
    const QString id = _shown.at(i).id();
    // Writing the state back mustn't look like input from the user.
    const QSignalBlocker quiet(_ticks.at(i));
    _ticks.at(i)->setChecked(_picker.isTicked(id));
    _ticks.at(i)->setEnabled(_picker.canToggle(id));
  }
  _empty->setText(mavuFeedText(_picker.emptyText()));
  _empty->setVisible(!_picker.emptyText().isEmpty());
  _showAll->setVisible(_picker.offersShowAll() && shown.isEmpty());
  // Counts the selection, not the rows on view: three picked tracks give "Добавить · 3/30".
  _add->setText(mavuFeedText("Добавить · ") + QString::number(_picker.selection().size()) +
                QStringLiteral("/30"));
  // Rows just made start with the play icon, so a track that is already playing needs its button
  // set here.
  refreshPreviews();
}

// Runs on the player's changes too, without touching rows or ticks, so playback doesn't disturb
// the list.
void MavuNewsMusicSheet::refreshPreviews() {
  for (qsizetype i = 0; i < _previews.size() && i < _shown.size(); ++i) {
    const QString tip = MavuNewsMusicPickerState::previewTip(_player, _shown.at(i));
    MavuIconButton* button = _previews.at(i);
    // The icon is chosen by the tip as the picker returns it, before mavuFeedText; a changed
    // wording of "Пауза" there must be matched here.
    button->setIconName(tip == QLatin1String("Пауза") ? QStringLiteral("pause")
                                                      : QStringLiteral("play_arrow"));
    button->setToolTip(mavuFeedText(tip));
    button->setAccessibleName(button->toolTip());
  }
}

// The references are used while the coroutine is suspended, so the composer and the picker must
// live until it completes.
QCoro::Task<std::optional<QList<MavuTrackRecord>>> mavuChooseNewsMusic(
    QWidget* anchor, FeedNewsComposerState& composer, MavuNewsMusicPickerState& picker,
    MavuMusicPlayer* player) {
  auto* content = new MavuNewsMusicSheet(composer, picker, player);
  QPointer<MavuBottomSheet> sheet = new MavuBottomSheet(content, anchor);
  sheet->setHeightFraction(0.78);
  // Lives in the coroutine frame, which is why the handler below can write to it by reference
  // while the sheet is open. The handler stores the tracks before closing, because closing is what
  // lets the coroutine go on.
  std::optional<QList<MavuTrackRecord>> result;
  QObject::connect(content, &MavuNewsMusicSheet::chosen, sheet,
                   [&result, sheet](const QList<MavuTrackRecord>& tracks) {
                     result = tracks;
                     sheet->close();
                   });
  QObject::connect(sheet, &MavuBottomSheet::closed, content, &MavuNewsMusicSheet::end);
  // Deletion waits for the event loop, so the handlers of closed finish with the sheet still
  // there.
  QObject::connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  sheet->open();
  // Either way the sheet is done: its choice, if any, is already kept.
  auto closing = mavuSignalOrGone(content, &MavuNewsMusicSheet::ended);
  co_await closing;
  // Stays without a value if nothing was chosen; an empty list would still count as a choice.
  co_return result;
}
