#include "screens/music/mavu_music_mini_player.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/music/mavu_music_texts.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_music_session.h"
#include "services/music/mavu_track_record.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"

namespace {

// Narrower windows than this get the compact bar.
constexpr int kCompactWidth = 390;

QLabel* lineLabel(const QString& objectName) {
  auto* label = new QLabel;
  label->setObjectName(objectName);
  // Titles and artists come from the server: never markup.
  label->setTextFormat(Qt::PlainText);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

}  // namespace

MavuMusicMiniPlayer::MavuMusicMiniPlayer(MavuMusicSession& session, QWidget* parent)
    : QWidget(parent), _session(session) {
  setObjectName(QStringLiteral("musicMiniPlayer"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 6, 8, 6);
  row->setSpacing(4);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  _title = lineLabel(QStringLiteral("miniTitle"));
  QFont bold = _title->font();
  bold.setBold(true);
  _title->setFont(bold);
  _artist = lineLabel(QStringLiteral("miniArtist"));
  texts->addWidget(_title);
  texts->addWidget(_artist);
  row->addLayout(texts, 1);

  _previous = new MavuIconButton(QStringLiteral("skip_previous"),
                                 mavuMusicText(QStringLiteral("Предыдущий трек")));
  _previous->setObjectName(QStringLiteral("miniPrevious"));
  _play = new MavuIconButton(QStringLiteral("play_arrow"),
                             mavuMusicText(QStringLiteral("Воспроизвести")));
  _play->setObjectName(QStringLiteral("miniPlay"));
  _next = new MavuIconButton(QStringLiteral("skip_next"),
                             mavuMusicText(QStringLiteral("Следующий трек")));
  _next->setObjectName(QStringLiteral("miniNext"));
  for (MavuIconButton* button : {_previous, _play, _next}) row->addWidget(button);

  const auto run = [this](QCoro::Task<> (MavuMusicPlayer::*action)(), const char* what) {
    if (!_player) return;
    auto task = ((*_player).*action)();
    mavuLaunch(_player, std::move(task), what);
  };
  connect(_previous, &QAbstractButton::clicked, this,
          [run] { run(&MavuMusicPlayer::previous, "Mini player previous"); });
  connect(_play, &QAbstractButton::clicked, this,
          [run] { run(&MavuMusicPlayer::toggle, "Mini player toggle"); });
  connect(_next, &QAbstractButton::clicked, this,
          [run] { run(&MavuMusicPlayer::next, "Mini player next"); });
  connect(&_session, &MavuMusicSession::playerChanged, this, &MavuMusicMiniPlayer::bindPlayer);
  mavuOnThemeChange(this, [this] {
    _artist->setStyleSheet(
        QStringLiteral("color: %1;").arg(MavuColors::muted().name(QColor::HexArgb)));
    _play->setColor(Qt::white);
    update();
  });
  mavuTabInReadingOrder(this);
  bindPlayer();
}

QSize MavuMusicMiniPlayer::sizeHint() const { return {320, _compact ? 56 : 62}; }

void MavuMusicMiniPlayer::bindPlayer() {
  if (_player) {
    disconnect(_player, nullptr, this, nullptr);
    disconnect(&_player->mediaPlayer(), nullptr, this, nullptr);
  }
  _player = _session.player();
  if (_player) {
    connect(_player, &MavuMusicPlayer::changed, this, &MavuMusicMiniPlayer::refresh);
    // The backend's own play state turns the button even between changes.
    connect(&_player->mediaPlayer(), &MavuMusicBackend::playingChanged, this,
            &MavuMusicMiniPlayer::refresh);
  }
  refresh();
}

void MavuMusicMiniPlayer::refresh() {
  const QJsonObject* track = _player ? _player->current() : nullptr;
  // Hidden takes no space in the home's column. Shown only inside a parent:
  // a parentless widget shown would become a window of its own.
  if (!track) {
    hide();
    return;
  }
  if (parentWidget()) show();
  _title->setText(_player->currentTitle());
  const QString artist = MavuTrackRecord(*track).artist();
  _artist->setText(artist.isEmpty() ? QStringLiteral("MAVU") : artist);
  const bool playing = _player->mediaPlayer().playing();
  _play->setIconName(playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
  const QString tip =
      mavuMusicText(playing ? QStringLiteral("Пауза") : QStringLiteral("Воспроизвести"));
  _play->setToolTip(tip);
  _play->setAccessibleName(tip);
  _previous->setEnabled(_player->hasPrevious());
  _next->setEnabled(_player->hasNext());
}

void MavuMusicMiniPlayer::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ParentChange) refresh();
}

void MavuMusicMiniPlayer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyWidth();
}

void MavuMusicMiniPlayer::applyWidth() {
  const QWidget* top = window();
  const bool compact = top && top->width() < kCompactWidth;
  if (compact == _compact) return;
  _compact = compact;
  const int side = compact ? 4 : 8;
  layout()->setContentsMargins(side + 6, 6, side, 6);
  updateGeometry();
}

void MavuMusicMiniPlayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(MavuColors::outline(), 1));
  painter.setBrush(MavuColors::card());
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 17, 17);
  // The filled play button: the primary colour under a black veil of alpha 0x35.
  const QRectF play = QRectF(_play->geometry()).adjusted(2, 2, -2, -2);
  painter.setPen(Qt::NoPen);
  painter.setBrush(MavuColors::primary());
  painter.drawEllipse(play);
  painter.setBrush(QColor(0, 0, 0, 0x35));
  painter.drawEllipse(play);
}
