#include "screens/music/mavu_music_motion.h"

#include <QtGui/QPainter>

#include <cmath>
#include <numbers>

#include "services/music/mavu_music_player.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_icons.h"

MavuMusicMotion::MavuMusicMotion(MavuMusicPlayer& player, int periodMs, QWidget* parent)
    : QWidget(parent), _player(&player) {
  _run.setStartValue(0.0);
  _run.setEndValue(1.0);
  _run.setDuration(periodMs);
  _run.setLoopCount(-1);
  connect(&_run, &QVariantAnimation::valueChanged, this, [this] { update(); });
  connect(&player.mediaPlayer(), &MavuMusicBackend::playingChanged, this, &MavuMusicMotion::follow);
}

void MavuMusicMotion::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  follow();
}

void MavuMusicMotion::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  follow();
}

void MavuMusicMotion::follow() {
  const bool move =
      _player && _player->mediaPlayer().playing() && isVisible() && !mavuReducedMotion();
  if (!move) {
    if (_run.state() == QAbstractAnimation::Running) _run.pause();
  } else if (_run.state() == QAbstractAnimation::Paused) {
    _run.resume();
  } else if (_run.state() == QAbstractAnimation::Stopped) {
    _run.start();
  }
}

MusicEqualizer::MusicEqualizer(MavuMusicPlayer& player, QColor color, QWidget* parent)
    : MavuMusicMotion(player, 1100, parent), _color(color) {
  setObjectName(QStringLiteral("musicEqualizer"));
  setFixedSize(24, 24);
  // A picture of playing, nothing to read out.
  setAccessibleName(QString());
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

qreal MusicEqualizer::barHeight(qreal t, int i) {
  return 5 + 7 * (1 + std::sin(2 * std::numbers::pi * t + 1.4 * i));
}

void MusicEqualizer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(_color.isValid() ? _color : MavuColors::secondary());
  const qreal gap = (width() - 4 * 3.0) / 5;
  for (int i = 0; i < 4; ++i) {
    const qreal h = barHeight(progress(), i);
    const QRectF bar(gap + i * (3 + gap), (height() - h) / 2, 3, h);
    painter.drawRoundedRect(bar, 1.5, 1.5);
  }
}

MusicDisc::MusicDisc(MavuMusicPlayer& player, QWidget* parent)
    : MavuMusicMotion(player, 18000, parent) {
  setObjectName(QStringLiteral("musicDisc"));
}

void MusicDisc::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal d = 0.84 * qMin(width(), height());
  painter.translate(rect().center());
  painter.rotate(360 * progress());
  const QColor rim(255, 255, 255, 60);
  painter.setPen(QPen(rim, 1.5));
  painter.setBrush(QColor(0x2a, 0x12, 0x4a));
  painter.drawEllipse(QPointF(), d / 2, d / 2);
  painter.setBrush(QColor(0x7c, 0x3a, 0xed));
  painter.drawEllipse(QPointF(), 0.27 * d, 0.27 * d);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xf3, 0xe8, 0xff));
  painter.drawEllipse(QPointF(), 0.095 * d, 0.095 * d);
  const qreal icon = 0.12 * d;
  mavuPaintIcon(painter, QRectF(-icon / 2, -icon / 2, icon, icon), QStringLiteral("music_note"),
                QColor(0x4c, 0x1d, 0x95));
}
