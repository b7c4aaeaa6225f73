/*
 * Builds the sleep timer's controls and shows them in a bottom sheet. The widget holds no timer
 * state: a button passes its choice to the player's setSleepTimer(), and display() reads the
 * result back from the player. display() runs on the player's changed signal and on a one-second
 * tick, which keeps the remaining time moving. mavuShowPlayerSleepTimer() ties the close button to
 * the sheet and finishes when the sheet has closed.
 */
#include "screens/music/mavu_music_sleep_timer_sheet.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <chrono>

#include "screens/music/mavu_music_player_rules.h"
#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_texts.h"
#include "services/music/mavu_music_player.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"

namespace {

// The order matters: the constructor appends the buttons to _minutes in this order, and
// minutesButton() uses a position found here as an index there.
constexpr int kMinutes[] = {15, 30, 45, 60};

}  // namespace

// The close button only emits closeRequested(), because the widget does not know the sheet around
// it. The labels and buttons that display() touches must exist before its first call at the end.
MavuMusicSleepTimerSheet::MavuMusicSleepTimerSheet(MavuMusicPlayer& player,
                                                   std::function<QDateTime()> now, QWidget* parent)
    : QWidget(parent), _player(&player), _now(std::move(now)) {
  setObjectName(QStringLiteral("musicSleepTimer"));
  setAccessibleName(mavuMusicText(QStringLiteral("Таймер сна")));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* header = new QHBoxLayout;
  auto* title = mavuMusicPlainLabel(QStringLiteral("sleepTitle"), true);
  title->setText(mavuMusicText(QStringLiteral("Таймер сна")));
  header->addWidget(title, 1);
  auto* close =
      new MavuIconButton(QStringLiteral("close"), mavuMusicText(QStringLiteral("Закрыть таймер")));
  close->setObjectName(QStringLiteral("sleepClose"));
  header->addWidget(close);
  column->addLayout(header);
  _status = mavuMusicPlainLabel(QStringLiteral("sleepStatus"));
  column->addWidget(_status);
  auto* buttons = new QWidget;
  auto* flow = new MavuFlowLayout(buttons);
  for (const int minutes : kMinutes) {
    auto* button = new MavuButton(QString::number(minutes) + mavuMusicText(QStringLiteral(" мин")));
    button->setObjectName(QStringLiteral("sleep%1").arg(minutes));
    flow->addWidget(button);
    _minutes.append(button);
    // The handler does not refresh the sheet; the new status arrives through the player's changed
    // signal or the next tick. The player is checked because the sheet may still be there for a
    // moment after it has gone.
    connect(button, &QAbstractButton::clicked, this, [this, minutes] {
      if (_player) _player->setSleepTimer(std::chrono::minutes(minutes));
    });
  }
  column->addWidget(buttons);
  _afterTrack = new MavuButton(mavuMusicText(QStringLiteral("После текущего трека")),
                               MavuButton::Kind::Filled);
  _afterTrack->setObjectName(QStringLiteral("sleepAfterTrack"));
  _afterTrack->setIcon(mavuIcon(QStringLiteral("music_note"), Qt::white));
  column->addWidget(_afterTrack);
  _off = new MavuButton(mavuMusicText(QStringLiteral("Отключить таймер")));
  _off->setObjectName(QStringLiteral("sleepOff"));
  column->addWidget(_off);
  connect(_afterTrack, &QAbstractButton::clicked, this, [this] {
    // With no duration, the second argument alone decides: true asks the player to stop after the
    // current track, and false, as in the handler below, clears the timer.
    if (_player) _player->setSleepTimer(std::nullopt, true);
  });
  connect(_off, &QAbstractButton::clicked, this, [this] {
    if (_player) _player->setSleepTimer(std::nullopt, false);
  });
  connect(close, &QAbstractButton::clicked, this, &MavuMusicSleepTimerSheet::closeRequested);
  connect(&player, &MavuMusicPlayer::changed, this, &MavuMusicSleepTimerSheet::display);
  // The status line counts down while the sheet lives; the timer is the player's.
  _tick.setInterval(1000);
  connect(&_tick, &QTimer::timeout, this, &MavuMusicSleepTimerSheet::display);
  _tick.start();
  mavuOnThemeChange(this, [this] {
    _status->setStyleSheet(
        QStringLiteral("color: %1;").arg(MavuColors::muted().name(QColor::HexArgb)));
  });
  // Fills the status line at once, so it is not blank until the first tick a second later.
  display();
  mavuTabInReadingOrder(this);
}

QString MavuMusicSleepTimerSheet::status() const { return _status->text(); }

// Gives the button for one of the offered durations, or null for another number. For 45 the match
// is at position 2, so the third button is returned.
MavuButton* MavuMusicSleepTimerSheet::minutesButton(int minutes) const {
  for (int i = 0; i < int(std::size(kMinutes)); ++i) {
    if (kMinutes[i] == minutes) return _minutes.at(i);
  }
  return nullptr;
}

// Once the player is gone the last texts stay as they are. "After the current track" is disabled
// while that mode is already on, and the off button shows only while a timer is active.
void MavuMusicSleepTimerSheet::display() {
  if (!_player) return;
  _status->setText(mavuMusicSleepStatus(*_player, _now()));
  _afterTrack->setEnabled(!_player->stopAfterTrack());
  _off->setVisible(mavuMusicSleepActive(*_player));
}

// The context and the player are used only before the wait, so either may go away while the sheet
// is open. Closing the sheet does not touch the timer.
QCoro::Task<> mavuShowPlayerSleepTimer(QWidget* context, MavuMusicPlayer& player) {
  auto* content = new MavuMusicSleepTimerSheet(player, player.clock());
  // A fraction of 0 makes the sheet as high as its content; 520 limits its width.
  QPointer<MavuBottomSheet> sheet = mavuOpenMusicSheet(context, player, content, 0, 520);
  QObject::connect(content, &MavuMusicSleepTimerSheet::closeRequested, sheet,
                   &MavuBottomSheet::close);
  auto closing = mavuMusicSheetClosed(sheet);
  co_await std::move(closing);
}
