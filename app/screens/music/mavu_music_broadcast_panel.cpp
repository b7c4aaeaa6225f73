/*
 * Shows a player's music status and lets the user switch it on, switch it off or retry it.
 * MavuMusicBroadcastPanel keeps no broadcast state of its own: the switch and the retry button
 * send commands to the player and its broadcast, whose change signals lead to rebuild(), and that
 * reads every flag afresh. stateLine() and cardLabel() turn those flags into words, each with its
 * own order of precedence. SessionBroadcastPanel wraps the panel for a session whose player comes
 * and goes, replacing the inner panel for each new player.
 */
#include "screens/music/mavu_music_broadcast_panel.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/music/mavu_music_player_sheet.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_music_session.h"
#include "services/music/mavu_track_record.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/activity/mavu_music_status_card.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_switch.h"

namespace {

constexpr int kIconSize = 20;

QPixmap iconPixmap(const QString& name, const QColor& colour) {
  return mavuIcon(name, colour).pixmap(kIconSize, kIconSize);
}

// Holds the panel of the session's current player: the panel keeps a
// reference to its player, so it goes before a disposed player does.
class SessionBroadcastPanel : public QWidget {
 public:
  SessionBroadcastPanel(MavuMusicSession& session, QWidget* parent)
      : QWidget(parent), _session(&session) {
    setObjectName(QStringLiteral("sessionBroadcastPanel"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    // The signal tells of later changes; a player the session already has is picked up by the
    // direct call to follow().
    connect(&session, &MavuMusicSession::playerChanged, this, &SessionBroadcastPanel::follow);
    follow();
  }

 private:
  // Brings the inner panel in line with the session's player. With the same player and a living
  // panel it does nothing, so a repeated signal keeps the widgets. Without a player it falls
  // through: the old panel goes and the wrapper hides, taking no room in its parent's layout.
  void follow() {
    MavuMusicPlayer* player = _session ? _session->player() : nullptr;
    if (_panel && _for == player) return;
    // Deleted at once rather than with deleteLater(), so the old panel's connections are gone
    // before another is built.
    delete _panel;
    _panel = nullptr;
    _for = player;
    setVisible(player != nullptr);
    if (!player) return;
    // The tap callback is stored and may run much later, so it holds a guarded pointer and looks
    // at it on each tap; a tap after the player is gone does nothing.
    QPointer<MavuMusicPlayer> guarded(player);
    _panel = new MavuMusicBroadcastPanel(*player, [this, guarded] {
      if (guarded) mavuLaunch(this, showMavuMusicPlayer(this, *guarded), "Full player");
    });
    _column->addWidget(_panel);
  }

  // Clears itself when the session is destroyed; follow() then treats that as having no player.
  QPointer<MavuMusicSession> _session;
  QVBoxLayout* _column = nullptr;
  QPointer<MavuMusicBroadcastPanel> _panel;
  MavuMusicPlayer* _for = nullptr;  // compared only, never followed
};

}  // namespace

QWidget* makeMavuBroadcastPanel(MavuMusicSession& session, QWidget* parent) {
  return new SessionBroadcastPanel(session, parent);
}

MavuMusicBroadcastPanel::MavuMusicBroadcastPanel(MavuMusicPlayer& player,
                                                 std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _player(&player), _onTap(std::move(onTap)) {
  setObjectName(QStringLiteral("musicBroadcastPanel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  auto* row = new QHBoxLayout;
  auto* badge = new QLabel;
  badge->setObjectName(QStringLiteral("broadcastBadge"));
  badge->setFixedSize(32, 32);
  badge->setAlignment(Qt::AlignCenter);
  badge->setPixmap(iconPixmap(QStringLiteral("sensors"), MavuColors::action()));
  QColor tint = MavuColors::action();
  // The tint keeps its alpha on the way into the style sheet because HexArgb writes it as
  // #AARRGGBB; the default name() would drop it and give a solid square.
  tint.setAlphaF(0.14);
  badge->setStyleSheet(
      QStringLiteral("background: %1; border-radius: 8px;").arg(tint.name(QColor::HexArgb)));
  row->addWidget(badge);
  auto* title = new QLabel(musicStatusText(QStringLiteral("Музыка в статусе")));
  title->setObjectName(QStringLiteral("broadcastLabel"));
  title->setTextFormat(Qt::PlainText);
  row->addWidget(title, 1);
  _toggle = new MavuSwitch(title->text());
  _toggle->setObjectName(QStringLiteral("broadcastSwitch"));
  _toggle->setCheckable(true);
  // Reached by the user's own switching; rebuild() blocks the signal when it sets the switch from
  // the broadcast's state.
  connect(_toggle, &QAbstractButton::toggled, this, [this](bool on) {
    if (_player) _player->setMusicBroadcast(on);
  });
  row->addWidget(_toggle);
  column->addLayout(row);

  _cardSlot = new QVBoxLayout;
  _cardSlot->setContentsMargins(0, 0, 0, 0);
  column->addLayout(_cardSlot);

  auto* status = new QHBoxLayout;
  _stateIcon = new QLabel;
  _stateIcon->setObjectName(QStringLiteral("broadcastStateIcon"));
  status->addWidget(_stateIcon);
  _state = new QLabel;
  _state->setObjectName(QStringLiteral("broadcastState"));
  _state->setTextFormat(Qt::PlainText);
  _state->setWordWrap(true);
  status->addWidget(_state, 1);
  _retry = new QPushButton(musicStatusText(QStringLiteral("Повторить")));
  _retry->setObjectName(QStringLiteral("broadcastRetry"));
  connect(_retry, &QAbstractButton::clicked, this, [this] {
    if (_player) _player->broadcast().retry();
  });
  status->addWidget(_retry);
  column->addLayout(status);

  // The track comes from the player and the flags from its broadcast, so both signals are needed.
  // The first rebuild() comes last because it writes to the switch, the labels, the button and the
  // card slot made above.
  connect(&player, &MavuMusicPlayer::changed, this, &MavuMusicBroadcastPanel::rebuild);
  connect(&player.broadcast(), &MavuMusicBroadcast::changed, this,
          &MavuMusicBroadcastPanel::rebuild);
  rebuild();
}

// A failure wins over everything, then work in progress, then a live status. `enabled` says which
// way the change was going: enabled=false with syncing=true gives the hiding text, and with
// failed=true the text that hiding did not succeed. `shown` matters just for an enabled, idle
// broadcast that is not live.
QString MavuMusicBroadcastPanel::stateLine(bool enabled, bool syncing, bool failed, bool live,
                                           bool shown) {
  if (failed) {
    return enabled ? QStringLiteral("Не удалось обновить статус")
                   : QStringLiteral("Не удалось скрыть статус");
  }
  if (syncing) {
    return enabled ? QStringLiteral("Обновляем статус…") : QStringLiteral("Скрываем статус…");
  }
  if (live) return QStringLiteral("Трек виден в профиле и чатах");
  if (!enabled) return QStringLiteral("Показывайте друзьям, что слушаете");
  return shown ? QStringLiteral("На паузе музыкальный статус скрывается")
               : QStringLiteral("Включите музыку — трек появится в статусе");
}

// Unlike in stateLine(), live comes first: a card that friends can see keeps its label even while
// an update runs or has failed. With all three flags false, `previewed` parts a track about to go
// out from one that is paused.
QString MavuMusicBroadcastPanel::cardLabel(bool live, bool syncing, bool failed, bool previewed) {
  if (live) return QStringLiteral("Вы слушаете");
  if (failed) return QStringLiteral("Не транслируется");
  if (syncing) return QStringLiteral("Готовим трансляцию");
  return previewed ? QStringLiteral("Готовим трансляцию") : QStringLiteral("На паузе");
}

QString MavuMusicBroadcastPanel::stateText() const { return _state->text(); }

// Safe to repeat at any time: it derives everything from the current state and touches the card
// only if its contents differ.
void MavuMusicBroadcastPanel::rebuild() {
  if (!_player) return;
  MavuMusicBroadcast& broadcast = _player->broadcast();
  const std::optional<MavuActivityStatus> preview = broadcast.preview();
  // `shown` falls back to the current track when the broadcast has no preview, so the card can
  // still show what would go out. `preview` stays untouched beside it, because cardLabel() has to
  // know whether the broadcast itself wanted a track.
  std::optional<MavuActivityStatus> shown = preview;
  if (!shown) {
    if (const MavuTrackRecord* current = _player->currentRecord()) {
      const MavuTrackRecord& record = *current;
      // An unpublished track goes without its cover and id; the artist and title are passed either
      // way.
      const bool published = record.isPublished();
      shown = broadcast.statusFor(record.artist(), published ? record.cover() : QString(),
                                  _player->currentTitle(), published ? record.id() : QString());
    }
  }
  const bool live = broadcast.status().has_value();
  const bool enabled = broadcast.enabled();
  const bool syncing = broadcast.syncing();
  const bool failed = broadcast.failed();
  {
    // Without the blocker setChecked() would emit toggled and send the state just read back to the
    // player as a new command.
    const QSignalBlocker quiet(_toggle);
    _toggle->setChecked(enabled);
  }

  // The card only while on with something to show; remade when it changed.
  std::optional<std::tuple<MavuActivityStatus, bool, QString>> wanted;
  if (enabled && shown) {
    wanted.emplace(*shown, live, cardLabel(live, syncing, failed, preview.has_value()));
  }
  // Two empty optionals compare equal, so a panel without a card stays as it is. When a track goes
  // live, the bool and the label change, the tuples differ and the card is made anew.
  if (wanted != _cardMade) {
    delete _card;
    _card = nullptr;
    _cardMade = wanted;
    if (wanted) {
      _card = new MavuMusicStatusCard(std::get<0>(*wanted), {}, _onTap, std::get<1>(*wanted),
                                      std::get<2>(*wanted));
      _card->setObjectName(QStringLiteral("broadcastCard"));
      _cardSlot->addWidget(_card);
    }
    // A card made now would otherwise come last in the focus chain, after the retry button it
    // stands above.
    mavuTabInReadingOrder(this);
  }

  const QString line = stateLine(enabled, syncing, failed, live, shown.has_value());
  _state->setText(musicStatusText(line));
  _state->setStyleSheet(
      QStringLiteral("color: %1;")
          .arg((failed ? mavuTheme().scheme.error : MavuColors::muted()).name(QColor::HexArgb)));
  // Here live goes before syncing, the reverse of stateLine(): a live status being updated reads
  // "Обновляем статус…" beside the tick.
  const QString icon = failed    ? QStringLiteral("cloud_off")
                       : live    ? QStringLiteral("check_circle")
                       : syncing ? QStringLiteral("sync")
                                 : QStringLiteral("info_outline");
  _stateIcon->setPixmap(iconPixmap(icon, failed ? mavuTheme().scheme.error : MavuColors::muted()));
  _retry->setVisible(failed);
  // During a retry the failed flag may still be set; the button then stays in place but can't be
  // pressed twice.
  _retry->setEnabled(!syncing);
}
