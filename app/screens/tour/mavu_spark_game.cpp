/*
 * Shows one round of the spark game and hands the number caught back to an awaiting caller.
 * MavuSparkGame leaves the rules to its MavuSparkGameState: clicks go to the state, and its
 * `changed` signal leads back to refresh(), which picks the widgets for before, during and after
 * the round. showMavuSparkGame() puts the game in a SparkScroll inside a bottom sheet, which is
 * measured again when the game's layout changes. The final button stores the count and closes the
 * sheet, and that closing resumes the coroutine.
 */
#include "screens/tour/mavu_spark_game.h"

#include <QtCore/QPointer>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_signal_wait.h"

#include <functional>
#include <memory>

#include "screens/tour/mavu_care_button.h"
#include "screens/tour/mavu_pet_colors.h"
#include "screens/tour/mavu_tour_texts.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"

namespace {

// The lit border has the colour of the fill, so focus only recolours it and nothing shifts. The
// unlit style needs no focus rule, because refresh() lets only the lit cell take focus.
QString cellStyle(bool lit) {
  if (lit) {
    return QStringLiteral(
               "QPushButton { background: %1; border: 2px solid %1; "
               "border-radius: 14px; } QPushButton:focus { border: 2px solid %2; outline: none; }")
        .arg(mavu::pet::gold().name(), mavu::pet::text().name());
  }
  return QStringLiteral(
             "QPushButton { background: %1; border: 1px solid %2; border-radius: 14px; }")
      .arg(mavu::pet::background().name(), mavu::pet::track().name());
}

// The game's scroll area, as high as the game is now: a plain one keeps its
// first measure (and a cap of its own), so a sheet opened on the short first
// phase would hide the grid's lower rows. Each new layout of the game is
// told to `relaid`.
class SparkScroll : public QScrollArea {
 public:
  // May be empty: layout requests that arrive before it is set only update the geometry.
  std::function<void()> relaid;

  QSize sizeHint() const override {
    if (!widget()) return QScrollArea::sizeHint();
    // The frame lies on both sides: with a 1 px frame, a 300 by 200 game asks for 302 by 202.
    const int frame = 2 * frameWidth();
    return widget()->sizeHint() + QSize(frame, frame);
  }

 protected:
  // QScrollArea::setWidget() installs this filter on the content, so a phase that shows or hides
  // widgets arrives here as a LayoutRequest. The geometry is updated before `relaid` runs, so the
  // old hint is already marked as stale by then.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
      updateGeometry();
      if (relaid) relaid();
    }
    return QScrollArea::eventFilter(watched, event);
  }
};

}  // namespace

MavuSparkGame::MavuSparkGame(MavuSparkGameState* state, QWidget* parent)
    : QWidget(parent), _state(state) {
  setObjectName(QStringLiteral("sparkGame"));
  // A state without a parent is adopted and dies with the game, including one passed in by a
  // caller. Whoever wants to keep the state longer has to give it a parent first.
  if (!_state->parent()) _state->setParent(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 8, 18, 18);
  column->setSpacing(12);
  auto* heading = new QLabel(mavuTourText(QStringLiteral("Поймай искры")));
  QFont font = heading->font();
  font.setPixelSize(22);
  font.setWeight(QFont::Black);
  heading->setFont(font);
  heading->setStyleSheet(QStringLiteral("color: %1;").arg(mavu::pet::text().name()));
  column->addWidget(heading);
  // The time and the goal are spelled out in this text and not read from the state, so a change of
  // the rules there has to be repeated here.
  _intro = new QLabel(mavuTourText(QStringLiteral("За 18 секунд коснись восьми светящихся искр.")));
  _intro->setWordWrap(true);
  _intro->setStyleSheet(QStringLiteral("color: %1;").arg(mavu::pet::secondary().name()));
  column->addWidget(_intro);
  _line = new QLabel;
  _line->setObjectName(QStringLiteral("sparkLine"));
  _line->setStyleSheet(
      QStringLiteral("color: %1; font-weight: 700;").arg(mavu::pet::text().name()));
  column->addWidget(_line);
  _grid = new QWidget;
  auto* grid = new QGridLayout(_grid);
  grid->setSpacing(8);
  for (int cell = 0; cell < MavuSparkGameState::kCells; ++cell) {
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("sparkCell%1").arg(cell));
    button->setFixedHeight(62);
    button->setIconSize(QSize(28, 28));
    // Three cells to a row: cell 5 lands in row 1, column 2.
    grid->addWidget(button, cell / 3, cell % 3);
    connect(button, &QPushButton::clicked, this, [this, cell] { _state->catchSpark(cell); });
    _cells << button;
  }
  column->addWidget(_grid);
  _start = new MavuCareButton(mavuTourText(QStringLiteral("Начать игру")),
                              QStringLiteral("play_arrow"), mavu::pet::gold());
  _start->setObjectName(QStringLiteral("sparkStart"));
  column->addWidget(_start);
  _done = new MavuCareButton(mavuTourText(QStringLiteral("Готово")), QStringLiteral("check"),
                             mavu::pet::gold());
  _done->setObjectName(QStringLiteral("sparkDone"));
  column->addWidget(_done);
  column->addStretch(1);
  connect(_start, &QPushButton::clicked, _state, &MavuSparkGameState::start);
  connect(_done, &QPushButton::clicked, this, [this] { Q_EMIT done(_state->caught()); });
  connect(_state, &MavuSparkGameState::changed, this, &MavuSparkGame::refresh);
  // No signal has come yet, so the first phase is set up by hand, after all the widgets that
  // refresh() touches exist.
  refresh();
}

void MavuSparkGame::refresh() {
  const bool playing = _state->playing();
  const bool finished = _state->finished();
  // Before the round the intro and start button show, during it the grid and the line, after it
  // the line and the final button.
  _intro->setVisible(!playing && !finished);
  _start->setVisible(!playing && !finished);
  _grid->setVisible(playing);
  _done->setVisible(finished);
  if (playing) {
    _line->setText(mavuTourText(QStringLiteral("Искры %1/%2  ·  %3 с"))
                       .arg(_state->caught())
                       .arg(MavuSparkGameState::kGoal)
                       .arg(_state->secondsLeft()));
  } else if (finished) {
    _line->setText(mavuTourText(QStringLiteral("Поймано %1 из %2"))
                       .arg(_state->caught())
                       .arg(MavuSparkGameState::kGoal));
  }
  _line->setVisible(playing || finished);
  for (int cell = 0; cell < _cells.size(); ++cell) {
    const bool lit = _state->lit() == cell;
    QPushButton* button = _cells.at(cell);
    button->setStyleSheet(cellStyle(lit));
    button->setIcon(lit ? mavuIcon(QStringLiteral("auto_awesome"), mavu::pet::background())
                        : mavuIcon(QStringLiteral("fiber_manual_record"), mavu::pet::track()));
    button->setIconSize(lit ? QSize(28, 28) : QSize(8, 8));
    button->setToolTip(lit ? mavuTourText(QStringLiteral("Поймать искру")) : QString());
    button->setAccessibleName(button->toolTip());
    // Only the lit cell can be reached by keyboard. Taking the policy away from a cell that holds
    // the focus does not remove the focus itself, which the check below relies on.
    button->setFocusPolicy(lit ? Qt::StrongFocus : Qt::NoFocus);
  }
  if (playing && _state->lit()) {
    QPushButton* lit = _cells.at(*_state->lit());
    // The focus follows the spark unless it rests on a widget in the game that may still hold it.
    // When the spark moves from cell 2 to cell 7, cell 2 has the focus but no longer the policy,
    // so cell 7 takes over.
    if (isVisible() && (!focusWidget() || !focusWidget()->hasFocus() ||
                        focusWidget()->focusPolicy() == Qt::NoFocus))
      lit->setFocus();
  }
  if (finished && isVisible()) _done->setFocus();
  mavuTabInReadingOrder(this);
}

QCoro::Task<std::optional<int>> showMavuSparkGame(QWidget* anchor, MavuSparkGameState* state) {
  auto* game = new MavuSparkGame(state ? state : new MavuSparkGameState);
  auto* scroll = new SparkScroll;
  // No stop of its own in the Tab chain: it would hold the focus unseen.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(game);
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: %1; }")
          .arg(mavu::pet::card().name()));
  auto* sheet = new MavuBottomSheet(scroll, anchor);
  sheet->setObjectName(QStringLiteral("sparkSheet"));
  sheet->setMaximumPanelWidth(450);
  // As high as the content, measured again for each phase (the window stays
  // the cap, and the game scrolls under it).
  scroll->relaid = [sheet] { sheet->setHeightFraction(0); };
  auto result = std::make_shared<std::optional<int>>();
  // The count is stored before close(), so it is there when `closed` wakes the coroutine. A
  // finished round that is dismissed in another way still yields none.
  QObject::connect(game, &MavuSparkGame::done, sheet, [sheet, result](int caught) {
    *result = caught;
    sheet->close();
  });
  // Closing at any phase ends the round.
  QObject::connect(sheet, &MavuBottomSheet::closed, game,
                   [game] { game->state().ticker().stop(); });
  QPointer<MavuBottomSheet> guard(sheet);
  sheet->open();
  // The sheet looks only at its content's next widget; the game starts on
  // its button.
  game->startButton()->setFocus(Qt::PopupFocusReason);
  // Waiting is only right while the sheet is open: a `closed` that has already been sent would not
  // come again.
  if (guard && guard->isOpen()) {
    auto closing = mavuSignalOrGone(sheet, &MavuBottomSheet::closed);
    co_await closing;
  }
  // Only the shared result is read after the wait, since the sheet and the game may be gone by
  // now.
  co_return *result;
}
