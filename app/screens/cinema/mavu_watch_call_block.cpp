/*
 * Shows a room's call as a row of buttons, a thin progress bar and a strip of video tiles. A click
 * acts on the call the party holds at that moment: mode changes are tasks passed to the runner,
 * while mute and camera switching are called directly. The click handlers don't update the widgets
 * themselves; rebuild() reads the whole state again and must be called whenever the call or the
 * members change. The party is held by reference and has to outlive this widget.
 */
#include "screens/cinema/mavu_watch_call_block.h"

#include <QtCore/QHash>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "screens/cinema/mavu_watch_video_tile.h"
#include "services/cinema/mavu_watch_party.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_icons.h"

namespace {

QPushButton* callButton(QWidget* parent, const char* name) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setFocusPolicy(Qt::StrongFocus);
  button->setCursor(Qt::PointingHandCursor);
  button->setIconSize(QSize(18, 18));
  return button;
}

}  // namespace

MavuWatchCallBlock::MavuWatchCallBlock(MavuWatchParty& party, Runner run, QWidget* parent)
    : QWidget(parent), _party(party), _run(std::move(run)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(6);
  // The buttons wrap in a narrow panel rather than widen it.
  auto* buttonRow = new QWidget(this);
  auto* buttons = new MavuFlowLayout(buttonRow, 6);
  _microphone = callButton(buttonRow, "watchCallMicrophone");
  _camera = callButton(buttonRow, "watchCallCamera");
  _switch = callButton(buttonRow, "watchCallSwitch");
  _hangUp = callButton(buttonRow, "watchCallHangUp");
  for (QPushButton* button : {_microphone, _camera, _switch, _hangUp}) buttons->addWidget(button);
  column->addWidget(buttonRow);
  // The call is looked up at each click and never stored, since the party may have none by then;
  // the handlers then do nothing.
  const auto call = [this] { return _party.rtc(); };
  connect(_microphone, &QPushButton::clicked, this, [this, call] {
    MavuWatchCall* rtc = call();
    if (!rtc) return;
    // Outside a call this button joins with sound only; inside one it just mutes or unmutes, and
    // the mode stays as it is.
    if (rtc->mode() == QLatin1String("none")) {
      _run(rtc->setMode(QStringLiteral("audio")));
    } else {
      rtc->toggleMute();
    }
  });
  // Turning the camera off falls back to "audio", so the user stays in the call. From "none" the
  // same button joins directly with video.
  connect(_camera, &QPushButton::clicked, this, [this, call] {
    if (MavuWatchCall* rtc = call())
      _run(rtc->setMode(rtc->mode() == QLatin1String("video") ? QStringLiteral("audio")
                                                              : QStringLiteral("video")));
  });
  connect(_switch, &QPushButton::clicked, this, [call] {
    if (MavuWatchCall* rtc = call()) rtc->switchCamera();
  });
  connect(_hangUp, &QPushButton::clicked, this, [this, call] {
    if (MavuWatchCall* rtc = call()) _run(rtc->setMode(QStringLiteral("none")));
  });
  _progress = new QProgressBar(this);
  _progress->setObjectName(QStringLiteral("watchCallProgress"));
  // An empty range makes QProgressBar show a moving busy indicator instead of a percentage.
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(3);
  column->addWidget(_progress);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFixedHeight(MavuWatchVideoTile::kHeight + 14);
  _strip = new QWidget(scroll);
  _stripRow = new QHBoxLayout(_strip);
  _stripRow->setContentsMargins(0, 0, 0, 0);
  _stripRow->setSpacing(8);
  // The stretch stays the last item and keeps the tiles to the left; rebuild() inserts new ones in
  // front of it.
  _stripRow->addStretch(1);
  scroll->setWidget(_strip);
  column->addWidget(scroll);
  _stripScroll = scroll;
  // The child pointers have no initial values in the class, so this first call must wait until all
  // of them are set.
  rebuild();
}

void MavuWatchCallBlock::styleButton(QPushButton* button, const QString& icon, const QString& label,
                                     bool active, bool danger) {
  QColor background = MavuColors::card2();
  QColor foreground = MavuColors::text();
  if (active) {
    background = MavuColors::primary();
    background.setAlphaF(0.15);
    foreground = MavuColors::secondary();
  }
  // Danger replaces only the foreground, after the active colours are chosen, so it wins for text
  // and icon while the background stays.
  if (danger) foreground = QColor(0xFF, 0x92, 0x9F);
  button->setText(label);
  button->setIcon(mavuIcon(icon, foreground));
  const QString sheet =
      QStringLiteral(
          "QPushButton { background: %1; color: %2; border: 2px solid transparent;"
          " border-radius: 10px; padding: 5px 10px; font-weight: 700; }"
          " QPushButton:focus { border-color: %3; }"
          " QPushButton:disabled { color: %4; }")
          .arg(background.name(QColor::HexArgb), foreground.name(), MavuColors::primary().name(),
               MavuColors::muted().name());
  // Setting a style sheet makes Qt restyle the button even if the text is the same, so the
  // frequent rebuilds skip it when nothing has changed.
  if (button->styleSheet() != sheet) button->setStyleSheet(sheet);
}

void MavuWatchCallBlock::rebuild() {
  MavuWatchCall* rtc = _party.rtc();
  setVisible(rtc != nullptr);
  if (!rtc) return;
  const QString mode = rtc->mode();
  const bool off = mode == QLatin1String("none");
  const bool video = mode == QLatin1String("video");
  const bool muted = rtc->muted();
  // Three states: outside a call a plain "Микрофон", muted an offer to turn the sound on, and live
  // an offer to mute. Only the live state is highlighted.
  styleButton(_microphone, off || muted ? QStringLiteral("mic_off") : QStringLiteral("mic"),
              off ? QString::fromUtf8("Микрофон")
                  : (muted ? QString::fromUtf8("Включить звук") : QString::fromUtf8("Без звука")),
              !off && !muted, false);
  styleButton(_camera, video ? QStringLiteral("videocam") : QStringLiteral("videocam_off"),
              QString::fromUtf8("Камера"), video, false);
  styleButton(_switch, QStringLiteral("cameraswitch"), QString::fromUtf8("Развернуть"), false,
              false);
  styleButton(_hangUp, QStringLiteral("call_end"), QString::fromUtf8("Выйти из звонка"), false,
              true);
  _switch->setVisible(video);
  _hangUp->setVisible(!off);
  const bool busy = rtc->busy();
  // While a mode change is under way, the buttons are locked so that a second one can't be started
  // from here.
  for (QPushButton* button : {_microphone, _camera, _switch, _hangUp}) button->setEnabled(!busy);
  _progress->setVisible(busy);

  struct Shown {
    QString name;
    QString status;
    MavuVideoRenderer* renderer;
    bool mirror;
  };
  QList<Shown> shown;
  if (!off) {
    shown.append({QString::fromUtf8("Вы") + (muted ? QString::fromUtf8(" · без звука") : QString()),
                  mode == QLatin1String("audio") ? QString::fromUtf8("Аудио") : QString(),
                  video ? rtc->localRenderer() : nullptr, true});
    // A member may have video on before a renderer for it exists. The lookup by id then yields
    // null, and the tile is shown without one.
    QHash<QString, MavuVideoRenderer*> renderers;
    for (const auto& [id, renderer] : rtc->remoteRenderers()) renderers.insert(id, renderer);
    const QHash<QString, QString> status = rtc->peerStatus();
    const QString self = _party.selfId();
    for (const MavuWatchMember& member : _party.members()) {
      const QString& id = member.userId;
      // The own entry was already added first. An empty media value counts like "none": that
      // member is not in the call.
      if (id == self || member.media == QLatin1String("none") || member.media.isEmpty()) continue;
      shown.append({member.name.isEmpty() ? QString::fromUtf8("Участник") : member.name,
                    status.value(id, QString::fromUtf8("Подключение…")),
                    member.media == QLatin1String("video") ? renderers.value(id) : nullptr, false});
    }
  }
  _stripScroll->setVisible(!shown.isEmpty());
  while (_tiles.size() > shown.size()) delete _tiles.takeLast();
  // Tiles are reused by position, not by person; only the surplus at the end is deleted, and a
  // deleted widget leaves its layout by itself. The insert index equals the number of tiles: with
  // two present, the new one goes to index 2 and pushes the stretch to 3.
  while (_tiles.size() < shown.size()) {
    auto* tile = new MavuWatchVideoTile(_strip);
    _stripRow->insertWidget(static_cast<int>(_tiles.size()), tile);
    _tiles.append(tile);
  }
  // All tiles are filled again, because after someone leaves, the people behind them move up to
  // other tiles.
  for (qsizetype i = 0; i < shown.size(); ++i)
    _tiles.at(i)->display(shown.at(i).name, shown.at(i).status, shown.at(i).renderer,
                          shown.at(i).mirror);
}
