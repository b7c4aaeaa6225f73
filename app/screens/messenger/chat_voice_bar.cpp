/*
 * Draws the state of a running voice recording and offers the two ways to end it once it is
 * locked. ChatVoiceBar keeps no recording state of its own: sync() reads everything from the
 * ChatVoiceRecording it refers to, and LevelBars reads the same object again while painting, so
 * the recording must outlive the bar. Nothing here listens for the recording's changes, so whoever
 * hosts the bar has to call sync() after them. Control flows back through the two buttons, which
 * end the recording with finish().
 */
#include "screens/messenger/chat_voice_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include <cmath>

#include "screens/messenger/chat_texts.h"
#include "screens/messenger/chat_voice_recording.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icons.h"

namespace {

// 17 bars over a 27 px band, heights from the level and the elapsed time.
class LevelBars : public QWidget {
 public:
  // Each bar has a 6 px slot, 3 px of bar with 1.5 px free on either side, which makes 102 px in
  // all.
  explicit LevelBars(ChatVoiceRecording& voice) : _voice(voice) { setFixedSize(17 * 6, 27); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_voice.cancelArmed() ? QColor::fromRgb(0xD32F2F) : MavuColors::primary());
    const double t = double(_voice.elapsedMs());
    for (int i = 0; i < 17; ++i) {
      // The middle bar (i = 8) weighs 1 and the outermost ones (i = 0 and 16) about 0.31, so the
      // row swells towards its centre.
      const double w = (1 - std::abs(i - 8) / 9.0) * 0.78 + 0.22;
      // At level 0 a bar is 5 px high; at level 1 the middle one swings between 17.6 and 26 px as
      // the sine factor moves between 0.6 and 1. The wave runs on the elapsed time, so it freezes
      // whenever that stands still.
      const double h = std::min(
          27.0,
          _voice.level() * 21 * w * (std::abs(std::sin((i + t / 150) * 0.78)) * 0.4 + 0.6) + 5);
      painter.drawRoundedRect(QRectF(i * 6 + 1.5, (27 - h) / 2, 3, h), 1.5, 1.5);
    }
  }

 private:
  ChatVoiceRecording& _voice;
};

}  // namespace

ChatVoiceBar::ChatVoiceBar(ChatVoiceRecording& voice, QWidget* parent)
    : QWidget(parent),
      _voice(voice),
      _time(new QLabel),
      _hint(new QLabel),
      _bars(new LevelBars(voice)),
      _delete(new QToolButton),
      _send(new QToolButton) {
  setObjectName(QStringLiteral("voiceBar"));
  _time->setObjectName(QStringLiteral("voiceTime"));
  _hint->setObjectName(QStringLiteral("voiceHint"));
  _delete->setObjectName(QStringLiteral("deleteVoice"));
  _send->setObjectName(QStringLiteral("sendVoice"));
  for (QLabel* label : {_time, _hint}) label->setTextFormat(Qt::PlainText);
  QFont semi = _time->font();
  semi.setWeight(QFont::DemiBold);
  _time->setFont(semi);
  _delete->setToolTip(chatText(QStringLiteral("Удалить голосовое")));
  _send->setToolTip(chatText(QStringLiteral("Отправить голосовое")));
  for (QToolButton* button : {_delete, _send}) {
    // The buttons show only an icon, so the tooltip doubles as their name for assistive tools.
    button->setAccessibleName(button->toolTip());
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoRaise(true);
    button->setIconSize(QSize(22, 22));
  }
  auto* dot = new QLabel;
  dot->setFixedSize(10, 10);
  dot->setStyleSheet(QStringLiteral("background: #D32F2F; border-radius: 5px;"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 6, 10, 6);
  row->addWidget(_delete);
  row->addWidget(dot);
  row->addWidget(_time);
  row->addWidget(_bars);
  row->addWidget(_hint, 1);
  row->addWidget(_send);
  setMinimumHeight(49);
  // The colours end up inside icons and style sheet text, so both have to be built again for a new
  // theme.
  mavuOnThemeChange(this, [this] {
    _hint->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
    _delete->setIcon(mavuIcon(QStringLiteral("delete"), QColor::fromRgb(0xD32F2F)));
    _send->setIcon(mavuIcon(QStringLiteral("arrow_upward"), MavuColors::primary()));
    const QString focus = QStringLiteral(
                              "QToolButton { border: 2px solid transparent; "
                              "border-radius: 8px; } QToolButton:focus { "
                              "border-color: %1; }")
                              .arg(MavuColors::primary().name());
    _delete->setStyleSheet(focus);
    _send->setStyleSheet(focus);
  });
  connect(_delete, &QToolButton::clicked, this, [this] { _voice.finish(false); });
  connect(_send, &QToolButton::clicked, this, [this] { _voice.finish(true); });
  sync();
}

void ChatVoiceBar::sync() {
  setVisible(_voice.recording() || _voice.starting());
  _time->setText(ChatVoiceRecording::recordTime(_voice.elapsedMs()));
  const bool locked = _voice.locked();
  _delete->setVisible(locked);
  _send->setVisible(locked);
  // Locked outranks an armed cancel, because letting go no longer ends a locked recording.
  _hint->setText(chatText(locked ? QStringLiteral("Запись зафиксирована")
                          : _voice.cancelArmed()
                              ? QStringLiteral("Отпустите, чтобы удалить")
                              : QStringLiteral("Вверх — зафиксировать, влево — отменить")));
  _bars->update();
}

void ChatVoiceBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(MavuColors::card2());
  // At the minimum height of 49 px the card is 45 px high; the radius of 24 exceeds half of that,
  // so the ends come out fully round.
  painter.drawRoundedRect(QRectF(rect()).adjusted(6, 2, -6, -2), 24, 24);
}
