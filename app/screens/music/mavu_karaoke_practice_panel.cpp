#include "screens/music/mavu_karaoke_practice_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "base/mavu_launch.h"
#include "screens/music/mavu_karaoke_review.h"
#include "screens/music/mavu_karaoke_style.h"
#include "services/karaoke/mavu_karaoke_practice.h"
#include "services/karaoke/mavu_karaoke_sheet_state.h"
#include "widgets/common/mavu_icons.h"

namespace {

const QColor kSinging(0xFF, 0x9C, 0xCD);
const QColor kIdle(0xC9, 0xAA, 0xFF);
const QColor kMuted(0xD0, 0xC2, 0xE1);
const QColor kMint(0x79, 0xF1, 0xCE);
const QColor kWarm(0xFF, 0xC0, 0xAB);

}  // namespace

std::pair<QString, QColor> mavuPitchHint(std::optional<double> deviation) {
  if (!deviation) return {QStringLiteral("Микрофон включён"), kMuted};
  if (*deviation > 0.35) return {QStringLiteral("Голос выше ноты"), kWarm};
  if (*deviation >= -0.35) return {QStringLiteral("В ноту"), kMint};
  return {QStringLiteral("Голос ниже ноты"), kIdle};
}

MavuPracticeCardView mavuPracticeCardView(const MavuKaraokePractice& practice, bool mixOn,
                                          bool preparing) {
  MavuPracticeCardView view;
  const KaraokePracticeStatus status = practice.status();
  view.singing = status == KaraokePracticeStatus::singing;
  view.busy = preparing || status == KaraokePracticeStatus::preparing ||
              status == KaraokePracticeStatus::finishing;
  if (status == KaraokePracticeStatus::idle && practice.result()) {
    view.lastScore = practice.result()->overall;
  }
  view.panelColor = view.singing ? kSinging : kIdle;
  view.title = view.singing     ? QStringLiteral("Завершить и оценить")
               : view.lastScore ? QStringLiteral("Результат пения")
                                : QStringLiteral("Анализ пения");
  const auto [hint, hintColor] = mavuPitchHint(practice.pitchDeviation());
  view.hint = hint;
  view.hintColor = hintColor;
  view.statusColor = kMuted;
  const int countdown = practice.countdown();
  if (view.singing && countdown > 0) {
    view.status = QStringLiteral("До вступления · %1 с").arg(countdown);
  } else if (view.singing) {
    view.status = hint + QStringLiteral(" · ") + karaokeTimestamp(practice.elapsedMs());
    view.statusColor = hintColor;
  } else if (status == KaraokePracticeStatus::preparing) {
    view.status = QStringLiteral("Готовим эталон и микрофон…");
  } else if (status == KaraokePracticeStatus::finishing) {
    view.status = QStringLiteral("Сравниваем ноты…");
  } else if (preparing) {
    view.status = QStringLiteral("Готовим вокальную дорожку…");
  } else if (view.lastScore) {
    view.status = QStringLiteral("Последняя попытка · %1 из 100").arg(*view.lastScore);
  } else if (!mixOn) {
    view.status = QStringLiteral("Отделить вокал");
  } else {
    view.status = QStringLiteral("Спойте под минус · лучше в наушниках");
  }
  return view;
}

// The card: one button painted as badge, texts, meter and rail.
class MavuKaraokePracticePanel::Card : public QAbstractButton {
 public:
  Card() {
    setObjectName(QStringLiteral("karaokePracticeCard"));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(64);
    setCursor(Qt::PointingHandCursor);
    _rail.setEasingCurve(QEasingCurve::OutQuad);
    connect(&_rail, &QVariantAnimation::valueChanged, this, [this] { update(); });
    _meter.setEasingCurve(QEasingCurve::OutQuad);
    _meter.setStartValue(0.0);
    _meter.setEndValue(1.0);
    connect(&_meter, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }

  void show(const MavuPracticeCardView& view, int countdown, std::optional<double> deviation,
            const QList<double>& levels) {
    _view = view;
    _countdown = countdown;
    setText(mavuKaraokeText(view.title));
    setAccessibleName(mavuKaraokeText(view.title));
    setAccessibleDescription(view.status);
    setEnabled(!view.busy);
    // The rail eases to the new value.
    const double target = deviation ? std::clamp(*deviation, -2.0, 2.0) : 0.0;
    _hasDeviation = deviation.has_value();
    const int railTime = mavuKaraokeDuration(120);
    if (railTime == 0) {
      _railValue = target;
    } else if (target != _railTarget) {
      _rail.stop();
      _rail.setDuration(railTime);
      _rail.setStartValue(_railValue);
      _rail.setEndValue(target);
      _rail.start();
    }
    _railTarget = target;
    if (levels != _levelsTo) {
      _levelsFrom = shownLevels();
      if (_levelsFrom.size() != levels.size()) _levelsFrom = QList<double>(levels.size(), 0.0);
      _levelsTo = levels;
      const int meterTime = mavuKaraokeDuration(90);
      _meter.stop();
      if (meterTime > 0) {
        _meter.setDuration(meterTime);
        _meter.start();
      }
    }
    update();
  }

 protected:
  QList<double> shownLevels() const {
    if (_meter.state() != QAbstractAnimation::Running || _levelsFrom.size() != _levelsTo.size()) {
      return _levelsTo;
    }
    const double t = _meter.currentValue().toDouble();
    QList<double> out;
    for (qsizetype i = 0; i < _levelsTo.size(); ++i) {
      out.append(_levelsFrom[i] + (_levelsTo[i] - _levelsFrom[i]) * t);
    }
    return out;
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(box.topLeft(), box.topRight());
    fill.setColorAt(0, QColor(0x30, 0x23, 0x4F));
    fill.setColorAt(1, QColor(0x17, 0x12, 0x25));
    painter.setBrush(fill);
    painter.setPen(
        QPen(mavuWithAlpha(_view.panelColor, hasFocus() ? 1.0 : 0.34), hasFocus() ? 2 : 1));
    painter.drawRoundedRect(box, 19, 19);
    if (!isEnabled()) painter.setOpacity(0.7);
    // The badge.
    const QRectF badge(12, (height() - 42) / 2.0, 42, 42);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mavuWithAlpha(_view.panelColor, 0.16));
    painter.drawRoundedRect(badge, 13, 13);
    if (_countdown > 0) {
      QFont number = font();
      number.setPixelSize(23);
      number.setWeight(QFont::Black);
      painter.setFont(number);
      painter.setPen(_view.panelColor);
      painter.drawText(badge, Qt::AlignCenter, QString::number(_countdown));
    } else {
      mavuPaintIcon(painter, badge.adjusted(10, 10, -10, -10),
                    _view.singing ? QStringLiteral("graphic_eq") : QStringLiteral("mic"),
                    _view.panelColor);
    }
    // The texts.
    const qreal left = badge.right() + 11;
    const qreal right = width() - 44;
    QFont title = font();
    title.setPixelSize(15);
    title.setWeight(QFont::ExtraBold);
    painter.setFont(title);
    painter.setPen(Qt::white);
    const bool meter = _view.singing && !_levelsTo.isEmpty();
    const qreal top = meter ? 8 : (height() - 40) / 2.0;
    painter.drawText(QRectF(left, top, right - left, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     mavuKaraokeText(_view.title));
    QFont small = font();
    small.setPixelSize(12);
    painter.setFont(small);
    painter.setPen(_view.statusColor);
    painter.drawText(QRectF(left, top + 20, right - left, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(_view.status, Qt::ElideRight,
                                                      static_cast<int>(right - left)));
    if (meter) {
      const qreal rowTop = top + 41;
      const qreal total = right - left;
      const qreal meterWidth = _countdown > 0 ? total : (total - 12) / 3;
      paintMeter(painter, QRectF(left, rowTop, meterWidth, 18));
      if (_countdown == 0) {
        paintRail(painter, QRectF(left + meterWidth + 12, rowTop, total - meterWidth - 12, 18));
      }
    }
    // The trailing element.
    const QRectF trailing(width() - 36, (height() - 18) / 2.0, 18, 18);
    if (_view.busy) {
      mavuPaintIcon(painter, trailing, QStringLiteral("hourglass_empty"), _view.panelColor);
    } else if (!_view.lastScore) {
      mavuPaintIcon(painter, trailing,
                    _view.singing ? QStringLiteral("stop") : QStringLiteral("arrow_forward"),
                    _view.panelColor);
    }
  }

  void paintMeter(QPainter& painter, const QRectF& area) {
    const QList<double> levels = shownLevels();
    const int n = static_cast<int>(levels.size());
    if (n == 0) return;
    const qreal pen = std::clamp(0.52 * area.width() / n, 0.8, 3.0);
    for (int i = 0; i < n; ++i) {
      const qreal alpha = 0.28 + 0.68 * (n > 1 ? static_cast<qreal>(i) / (n - 1) : 1);
      painter.setPen(
          QPen(mavuWithAlpha(_view.panelColor, alpha), pen, Qt::SolidLine, Qt::RoundCap));
      const qreal x = area.left() + (i + 0.5) * area.width() / n;
      const qreal half = levels[i] * (area.height() / 2 - 2.5) + 1;
      painter.drawLine(QPointF(x, area.center().y() - half), QPointF(x, area.center().y() + half));
    }
  }

  void paintRail(QPainter& painter, const QRectF& area) {
    if (area.width() < 14) return;
    const QPointF c = area.center();
    const qreal half = area.width() / 2 - 5;
    painter.setPen(QPen(QColor(255, 255, 255, 0x3D), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(c.x() - half, c.y()), QPointF(c.x() + half, c.y()));
    painter.setPen(QPen(mavuWithAlpha(kMint, 0.55), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(c.x() - 0.175 * half, c.y()), QPointF(c.x() + 0.175 * half, c.y()));
    painter.setPen(QPen(kMint, 1));
    painter.drawLine(QPointF(c.x(), c.y() - 4), QPointF(c.x(), c.y() + 4));
    if (!_hasDeviation) return;
    const double value = _rail.state() == QAbstractAnimation::Running
                             ? _rail.currentValue().toDouble()
                             : _railTarget;
    _railValue = value;
    const QPointF at(c.x() + half * value / 2, c.y());
    painter.setPen(Qt::NoPen);
    painter.setBrush(mavuWithAlpha(_view.hintColor, 0.2));
    painter.drawEllipse(at, 7, 7);
    painter.setBrush(_view.hintColor);
    painter.drawEllipse(at, 3.6, 3.6);
  }

 private:
  MavuPracticeCardView _view;
  int _countdown = 0;
  bool _hasDeviation = false;
  double _railValue = 0;
  double _railTarget = 0;
  QVariantAnimation _rail;
  QVariantAnimation _meter;
  QList<double> _levelsFrom;
  QList<double> _levelsTo;
};

MavuKaraokePracticePanel::MavuKaraokePracticePanel(MavuMusicPlayer& player,
                                                   MavuKaraokePractice& practice, QWidget* parent)
    : QWidget(parent), _player(&player), _practice(&practice), _card(new Card) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 5, 0, 5);
  column->setSpacing(5);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->addWidget(_card, 1);
  _replay = new QToolButton;
  _replay->setObjectName(QStringLiteral("karaokeReplay"));
  _replay->setAutoRaise(true);
  _replay->setIcon(mavuIcon(QStringLiteral("replay"), QColor(0xC9, 0xAA, 0xFF)));
  row->addWidget(_replay);
  column->addLayout(row);
  _message = new QLabel;
  _message->setObjectName(QStringLiteral("karaokePracticeMessage"));
  _message->setTextFormat(Qt::PlainText);
  _message->setWordWrap(true);
  _message->setAlignment(Qt::AlignCenter);
  column->addWidget(_message);
  connect(_card, &QAbstractButton::clicked, this, &MavuKaraokePracticePanel::activate);
  connect(_replay, &QToolButton::clicked, this, [this] {
    if (!_practice) return;
    if (_mix && _mix->mixOn()) {
      mavuLaunch(this, _practice->start(), "karaoke practice start");
    } else if (_mix) {
      mavuLaunch(this, _mix->prepare(true), "karaoke mix prepare");
    }
  });
  connect(&practice, &MavuKaraokePractice::changed, this, &MavuKaraokePracticePanel::rebuild);
  connect(&player, &MavuMusicPlayer::changed, this, &MavuKaraokePracticePanel::rebuild);
  rebuild();
}

QAbstractButton* MavuKaraokePracticePanel::card() const { return _card; }

void MavuKaraokePracticePanel::setMix(MavuKaraokeMixState* mix) {
  if (_mix) disconnect(_mix, nullptr, this, nullptr);
  _mix = mix;
  if (mix) connect(mix, &MavuKaraokeMixState::changed, this, &MavuKaraokePracticePanel::rebuild);
  rebuild();
}

void MavuKaraokePracticePanel::rebuild() {
  if (!_practice) return;
  const bool mixOn = _mix && _mix->mixOn();
  const bool preparing = _mix && _mix->preparing();
  MavuPracticeCardView view = mavuPracticeCardView(*_practice, mixOn, preparing);
  view.status = mavuKaraokeText(view.status);
  _card->show(view, _practice->countdown(), _practice->pitchDeviation(), _practice->levels());
  _replay->setVisible(view.lastScore.has_value() && !view.busy);
  _replay->setToolTip(mavuKaraokeText(mixOn ? QStringLiteral("Спеть ещё раз")
                                            : QStringLiteral("Подготовить текущую песню")));
  _message->setText(_practice->message().value_or(QString()));
  _message->setVisible(_practice->message().has_value());
}

void MavuKaraokePracticePanel::activate() {
  if (!_practice) return;
  const bool mixOn = _mix && _mix->mixOn();
  const MavuPracticeCardView view =
      mavuPracticeCardView(*_practice, mixOn, _mix && _mix->preparing());
  if (view.busy) return;
  if (view.singing) return finishAndShow();
  if (view.lastScore) return showResult();
  if (mixOn) {
    mavuLaunch(this, _practice->start(), "karaoke practice start");
  } else if (_mix) {
    mavuLaunch(this, _mix->prepare(true), "karaoke mix prepare");
  }
}

void MavuKaraokePracticePanel::finishAndShow() {
  QPointer<MavuKaraokePracticePanel> self(this);
  const auto run = [](QPointer<MavuKaraokePracticePanel> self) -> QCoro::Task<> {
    if (!self || !self->_practice) co_return;
    const auto before = self->_practice->result();
    auto finishing = self->_practice->finish(true);
    co_await std::move(finishing);
    if (!self || !self->_practice || !self->isVisible()) co_return;
    if (self->_practice->result() && self->_practice->result() != before) self->showResult();
  };
  mavuLaunch(this, run(self), "karaoke practice finish");
}

void MavuKaraokePracticePanel::showResult() {
  if (!_practice || !_player || !_practice->result()) return;
  QPointer<MavuKaraokePracticePanel> self(this);
  const auto run = [](QPointer<MavuKaraokePracticePanel> self) -> QCoro::Task<> {
    const auto result = self->_practice->result();
    auto showing = showMavuKaraokeReview(self, *self->_player, *self->_practice);
    const std::optional<MavuKaraokePhrase> phrase = co_await std::move(showing);
    if (!self || !self->_practice || !phrase) co_return;
    auto retrying = self->_practice->retry(result, *phrase);
    co_await std::move(retrying);
  };
  mavuLaunch(this, run(self), "karaoke review");
}
