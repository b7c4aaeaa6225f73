/*
 * Turns the state of a singing practice into one clickable card with a replay button and a message
 * line under it. Changes in the practice, the player or the optional mix lead to rebuild(), which
 * copies the practice into plain inputs, derives texts and colours from them without side effects,
 * and hands the result to the card to animate and paint. A click runs the other way: activate()
 * derives the view afresh and, by its state, finishes the take, opens the result, starts a take or
 * prepares the mix. Finishing and reviewing are coroutines, so they check after each wait that the
 * panel and the practice still exist.
 */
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
#include "services/karaoke/mavu_karaoke_sheet_state.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_icons.h"

namespace {

const QColor kSinging(0xFF, 0x9C, 0xCD);
// Doubles as the hint colour for a voice below the note, so a change here also recolours that
// hint.
const QColor kIdle(0xC9, 0xAA, 0xFF);
const QColor kMuted(0xD0, 0xC2, 0xE1);

constexpr int kCardHeight = 64;
// The meter row starts at 8 + 41 = 49 and is 18 high, so it ends at 67 and leaves 11 px below it.
constexpr int kCardHeightWithRow = 78;
constexpr qreal kTextTop = 8;
constexpr qreal kRowGap = 41;  // from the title's top: title, status line, 3 px
constexpr int kRowHeight = 18;

}  // namespace

// The in-tune band includes both ends: 0.35 and -0.35 count as on the note, 0.36 as above it.
// PitchRail draws the same band as its mint strip, so the two limits must change together. No
// deviation means that no pitch is known, and the hint then just says that the microphone is on.
std::pair<QString, QColor> mavuPitchHint(std::optional<double> deviation) {
  if (!deviation) return {QStringLiteral("Микрофон включён"), kMuted};
  if (*deviation > 0.35) return {QStringLiteral("Голос выше ноты"), mavuKaraokeWarm()};
  if (*deviation >= -0.35) return {QStringLiteral("В ноту"), mavuKaraokeMint()};
  return {QStringLiteral("Голос ниже ноты"), kIdle};
}

// Copies what the card needs into a plain struct, so the view can be worked out from values alone,
// without a practice object. resultScore stays empty while the practice has no result.
MavuPracticeCardInputs mavuPracticeCardInputs(const MavuKaraokePractice& practice, bool mixOn,
                                              bool preparing) {
  MavuPracticeCardInputs inputs;
  inputs.status = practice.status();
  if (practice.result()) inputs.resultScore = practice.result()->overall;
  inputs.countdown = practice.countdown();
  inputs.deviation = practice.pitchDeviation();
  inputs.elapsedMs = practice.elapsedMs();
  inputs.levels = practice.levels();
  inputs.mixOn = mixOn;
  inputs.preparing = preparing;
  return inputs;
}

MavuPracticeCardView mavuPracticeCardView(const MavuKaraokePractice& practice, bool mixOn,
                                          bool preparing) {
  return mavuPracticeCardView(mavuPracticeCardInputs(practice, mixOn, preparing));
}

MavuPracticeCardView mavuPracticeCardView(const MavuPracticeCardInputs& inputs) {
  MavuPracticeCardView view;
  const KaraokePracticeStatus status = inputs.status;
  view.singing = status == KaraokePracticeStatus::singing;
  // Two separate sources make the card busy: the mix being prepared and the practice's own
  // preparing or finishing steps.
  view.busy = inputs.preparing || status == KaraokePracticeStatus::preparing ||
              status == KaraokePracticeStatus::finishing;
  // An earlier score counts in the idle state alone; during a new take or its preparation the old
  // result must not take over the title or the click.
  if (status == KaraokePracticeStatus::idle) view.lastScore = inputs.resultScore;
  view.panelColor = view.singing ? kSinging : kIdle;
  view.title = view.singing     ? QStringLiteral("Завершить и оценить")
               : view.lastScore ? QStringLiteral("Результат пения")
                                : QStringLiteral("Анализ пения");
  const auto [hint, hintColor] = mavuPitchHint(inputs.deviation);
  view.hint = hint;
  view.hintColor = hintColor;
  view.statusColor = kMuted;
  const int countdown = inputs.countdown;
  // The order of these branches decides which text wins. A running take comes first, so a mix that
  // is being prepared does not hide the countdown or the pitch hint. During the countdown the hint
  // is left out and the colour stays muted: a countdown of 3 gives "До вступления · 3 с".
  if (view.singing && countdown > 0) {
    view.status = QStringLiteral("До вступления · %1 с").arg(countdown);
  } else if (view.singing) {
    view.status = hint + QStringLiteral(" · ") + karaokeTimestamp(inputs.elapsedMs);
    view.statusColor = hintColor;
  } else if (status == KaraokePracticeStatus::preparing) {
    view.status = QStringLiteral("Готовим эталон и микрофон…");
  } else if (status == KaraokePracticeStatus::finishing) {
    view.status = QStringLiteral("Сравниваем ноты…");
  } else if (inputs.preparing) {
    // Reached when the practice itself is neither singing, preparing nor finishing, so the wait is
    // for the mix. It stands before the last score because the card is busy and cannot open the
    // result yet.
    view.status = QStringLiteral("Готовим вокальную дорожку…");
  } else if (view.lastScore) {
    view.status = QStringLiteral("Последняя попытка · %1 из 100").arg(*view.lastScore);
  } else if (!inputs.mixOn) {
    // With the mix off, the status names what a click will do first, which is to prepare the mix.
    view.status = QStringLiteral("Отделить вокал");
  } else {
    view.status = QStringLiteral("Спойте под минус · лучше в наушниках");
  }
  return view;
}

// The voice meter: the recent levels as bars, each new list reached from
// the shown one over 90 ms.
class MavuKaraokePracticeCard::VoiceMeter : public QWidget {
 public:
  explicit VoiceMeter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("karaokeVoiceMeter"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _tween.setEasingCurve(QEasingCurve::OutQuad);
    // The tween runs over a plain 0 to 1 fraction, since QVariantAnimation has no built-in
    // interpolation for a list; shown() blends the bars by hand.
    _tween.setStartValue(0.0);
    _tween.setEndValue(1.0);
    connect(&_tween, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }

  void present(const QList<double>& levels, const QColor& color) {
    setAccessibleName(mavuKaraokeText(QStringLiteral("Уровень микрофона")));
    // The last level stands for the current one and is read out as a percentage: 0.42 becomes
    // "42%".
    setAccessibleDescription(
        levels.isEmpty() ? QString()
                         : QStringLiteral("%1%").arg(std::lround(100 * levels.constLast())));
    // The colour is handled before the early return below, so a colour change is repainted even
    // when the levels stay the same.
    if (color != _color) {
      _color = color;
      update();
    }
    if (levels == _to) return;
    // Taken before _to changes and the tween stops, so a list that arrives halfway through a blend
    // continues from the bars on screen instead of jumping.
    _from = shown();
    // Bars cannot be paired between lists of different lengths, so the new ones rise from zero.
    if (_from.size() != levels.size()) _from = QList<double>(levels.size(), 0.0);
    _to = levels;
    // start() does nothing on a running animation, so the old run has to end first. When the
    // duration is zero the stopped tween makes shown() return the new levels at once.
    _tween.stop();
    const int duration = mavuKaraokeDuration(90);
    if (duration > 0) {
      _tween.setDuration(duration);
      _tween.start();
    }
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QList<double> levels = shown();
    const int n = static_cast<int>(levels.size());
    if (n == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    // A bar takes about half of its slot: 20 bars across 100 px give 0.52 * 5 = 2.6 px. The limits
    // keep it visible when crowded and slim when there are few.
    const qreal pen = std::clamp(0.52 * w / n, 0.8, 3.0);
    for (int i = 0; i < n; ++i) {
      // Bars grow more opaque from 0.28 at the first to 0.96 at the last. A single bar takes the
      // full value, which also avoids dividing by zero.
      const qreal alpha = 0.28 + 0.68 * (n > 1 ? static_cast<qreal>(i) / (n - 1) : 1);
      painter.setPen(QPen(mavuWithAlpha(_color, alpha), pen, Qt::SolidLine, Qt::RoundCap));
      const qreal x = (i + 0.5) * w / n;
      // Level 0 still draws a 2 px mark. At level 1 in an 18 px row, half is 9 - 2.5 + 1 = 7.5,
      // and the widest pen's round cap adds 1.5, which just reaches the edge.
      const qreal half = levels[i] * (h / 2 - 2.5) + 1;
      painter.drawLine(QPointF(x, h / 2 - half), QPointF(x, h / 2 + half));
    }
  }

 private:
  QList<double> shown() const {
    // The size test guards the indexing below, where both lists are read at the same position.
    if (_tween.state() != QAbstractAnimation::Running || _from.size() != _to.size()) return _to;
    const double t = _tween.currentValue().toDouble();
    QList<double> out;
    out.reserve(_to.size());
    for (qsizetype i = 0; i < _to.size(); ++i) out.append(_from[i] + (_to[i] - _from[i]) * t);
    return out;
  }

  QColor _color;
  QList<double> _from;
  QList<double> _to;
  QVariantAnimation _tween;
};

// The pitch rail: where the voice lies against the note on a ±2 semitone
// scale, eased over 120 ms.
class MavuKaraokePracticeCard::PitchRail : public QWidget {
 public:
  explicit PitchRail(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("karaokePitchRail"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _ease.setEasingCurve(QEasingCurve::OutQuad);
    connect(&_ease, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }

  // Moves the marker towards the new deviation, limited to the ends of the scale. Without a voice
  // the target returns to the centre, but the marker is not painted.
  void present(std::optional<double> deviation, const QColor& color) {
    const double target = deviation ? std::clamp(*deviation, -2.0, 2.0) : 0.0;
    const bool had = _has;
    _has = deviation.has_value();
    _color = color;
    const int duration = mavuKaraokeDuration(120);
    if (target != _target) {
      // Read before the target changes and the easing stops, because value() depends on both; the
      // marker then sets off from where it is seen.
      const double from = value();
      _target = target;
      _ease.stop();
      // A marker that was absent appears directly at its place; easing it would show a slide from
      // the centre that the voice never made.
      if (duration > 0 && had) {
        _ease.setDuration(duration);
        _ease.setStartValue(from);
        _ease.setEndValue(target);
        _ease.start();
      }
    }
    // Needed even when the target is unchanged, since the colour or the presence of a voice may
    // have changed.
    update();
  }
  // The marker's value as painted; none without a voice.
  std::optional<double> marker() const {
    return _has ? std::optional<double>(value()) : std::nullopt;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const qreal w = width();
    // Half the width less 5 px must stay positive to give a usable scale; at 14 px it is down to 2
    // px a side.
    if (w < 14) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c(w / 2, height() / 2.0);
    const qreal half = w / 2 - 5;
    painter.setPen(QPen(QColor(255, 255, 255, 0x3D), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(c.x() - half, c.y()), QPointF(c.x() + half, c.y()));
    painter.setPen(QPen(mavuWithAlpha(mavuKaraokeMint(), 0.55), 3, Qt::SolidLine, Qt::RoundCap));
    // The scale's half length stands for 2 semitones, so the in-tune limit of 0.35 lies at 0.35 /
    // 2 = 0.175 of it.
    painter.drawLine(QPointF(c.x() - 0.175 * half, c.y()), QPointF(c.x() + 0.175 * half, c.y()));
    painter.setPen(QPen(mavuKaraokeMint(), 1));
    painter.drawLine(QPointF(c.x(), c.y() - 4), QPointF(c.x(), c.y() + 4));
    if (!_has) return;
    // A deviation of 1 lands halfway to the end: on a 110 px rail half is 50, so the marker is
    // drawn at 55 + 25 = 80.
    const QPointF at(c.x() + half * value() / 2, c.y());
    painter.setPen(Qt::NoPen);
    painter.setBrush(mavuWithAlpha(_color, 0.2));
    painter.drawEllipse(at, 7, 7);
    painter.setBrush(_color);
    painter.drawEllipse(at, 3.6, 3.6);
  }

 private:
  double value() const {
    return _ease.state() == QAbstractAnimation::Running ? _ease.currentValue().toDouble() : _target;
  }

  bool _has = false;
  double _target = 0;
  QColor _color;
  QVariantAnimation _ease;
};

MavuKaraokePracticeCard::MavuKaraokePracticeCard(QWidget* parent)
    : QAbstractButton(parent),
      _meter(new VoiceMeter(this)),
      _rail(new PitchRail(this)),
      _spinner(new MavuCircularProgress(18, this)) {
  setObjectName(QStringLiteral("karaokePracticeCard"));
  setFocusPolicy(Qt::StrongFocus);
  setMinimumHeight(kCardHeight);
  setCursor(Qt::PointingHandCursor);
  _meter->hide();
  _rail->hide();
  _badge.setStartValue(0.0);
  _badge.setEndValue(1.0);
  connect(&_badge, &QVariantAnimation::valueChanged, this, [this] { update(); });
  connect(&_statusColor, &QVariantAnimation::valueChanged, this, [this] { update(); });
  // Like the meter and the rail, the spinner lets the mouse through, so a press on it reaches the
  // card below.
  _spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
  _spinner->hide();
}

// The string serves both as the icon's name for painting and as the key by which present() notices
// that the badge has changed. A positive countdown goes before either icon.
QString MavuKaraokePracticeCard::badgeContent() const {
  if (_countdown > 0) return QString::number(_countdown);
  return _view.singing ? QStringLiteral("graphic_eq") : QStringLiteral("mic");
}

bool MavuKaraokePracticeCard::spinning() const { return _spinner->spinning(); }

// Outside an animation the badge counts as fully entered, so a change without motion shows at full
// size and opacity.
qreal MavuKaraokePracticeCard::badgeProgress() const {
  return _badge.state() == QAbstractAnimation::Running ? _badge.currentValue().toReal() : 1.0;
}

QColor MavuKaraokePracticeCard::shownStatusColor() const {
  if (_statusColor.state() == QAbstractAnimation::Running) {
    return _statusColor.currentValue().value<QColor>();
  }
  return _view.statusColor;
}

std::optional<double> MavuKaraokePracticeCard::railMarker() const {
  return _rail->isVisible() ? _rail->marker() : std::nullopt;
}

// Takes a new state, starts the transitions it calls for and lays out the meter row. The old
// colour must be read before _view is replaced, as shownStatusColor() falls back to _view when
// nothing is running.
void MavuKaraokePracticeCard::present(const MavuPracticeCardInputs& inputs) {
  const QColor shownColor = shownStatusColor();
  // A view that was never filled has an invalid colour, so the first state appears without a
  // colour blend.
  const bool first = !_view.statusColor.isValid();
  _view = mavuPracticeCardView(inputs);
  // The status is passed through mavuKaraokeText here and painted as stored, while the title is
  // passed through it at each use.
  _view.status = mavuKaraokeText(_view.status);
  _countdown = inputs.countdown;
  setText(mavuKaraokeText(_view.title));
  setAccessibleName(mavuKaraokeText(_view.title));
  setAccessibleDescription(_view.status);
  // A disabled button emits no clicks, so a busy card cannot start a second action.
  setEnabled(!_view.busy);

  // A new badge content fades in while growing from 80 %.
  const QString content = badgeContent();
  // Repeated updates with the same content leave a running fade alone. A countdown going 3, 2, 1
  // changes the string each time and so replays it, while the very first content appears at once.
  if (content != _badgeShown) {
    const bool initial = _badgeShown.isEmpty();
    _badgeShown = content;
    _badge.stop();
    const int duration = mavuKaraokeDuration(180);
    if (duration > 0 && !initial) {
      _badge.setDuration(duration);
      _badge.start();
    }
  }
  // The status line's colour moves to the new one over 140 ms.
  if (!first && shownColor != _view.statusColor) {
    _statusColor.stop();
    const int duration = mavuKaraokeDuration(140);
    if (duration > 0) {
      _statusColor.setDuration(duration);
      // Starting from the colour on screen keeps a change that comes in mid-blend from jumping.
      _statusColor.setStartValue(shownColor);
      _statusColor.setEndValue(_view.statusColor);
      _statusColor.start();
    }
  }

  // The row needs both a running take and at least one level; it also decides the card's height
  // and where the title sits.
  _hasLevels = _view.singing && !inputs.levels.isEmpty();
  _meter->present(inputs.levels, _view.panelColor);
  _rail->present(inputs.deviation, _view.hintColor);
  setMinimumHeight(_hasLevels ? kCardHeightWithRow : kCardHeight);
  // Busy: the spinner, or an hourglass painted in its place without motion.
  _spinner->setColour(_view.panelColor);
  // Asking for a 1 ms duration tests whether motion is allowed at all; a zero answer keeps the
  // spinner hidden and leaves paintEvent() to draw the hourglass.
  _spinner->setVisible(_view.busy && mavuKaraokeDuration(1) > 0);
  // Must follow the updates of _hasLevels and _countdown, which it reads. A resize would not be
  // enough, as the row can appear or split while the card keeps its size.
  placeRow();
  update();
}

void MavuKaraokePracticeCard::placeRow() {
  // Badge margin, badge width and gap: 65 px, the same left edge that paintEvent() gives the
  // texts. The 44 px kept free on the right hold the trailing icon.
  const int left = 12 + 42 + 11;
  const int total = std::max(0, width() - 44 - left);
  const int top = static_cast<int>(kTextTop + kRowGap);
  // One share for the meter, two for the rail once the song has reached
  // the take's start.
  const bool rail = _hasLevels && _countdown == 0;
  // On a 300 px card total is 191: the meter gets (191 - 12) / 3 = 59, and the rail 191 - 59 - 12
  // = 120. During the countdown the meter takes the full 191.
  const int meterWidth = rail ? (total - 12) / 3 : total;
  _meter->setGeometry(left, top, meterWidth, kRowHeight);
  _rail->setGeometry(left + meterWidth + 12, top, std::max(0, total - meterWidth - 12), kRowHeight);
  _meter->setVisible(_hasLevels);
  _rail->setVisible(rail);
  _spinner->setGeometry(width() - 36, (height() - 18) / 2, 18, 18);
}

void MavuKaraokePracticeCard::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  placeRow();
}

void MavuKaraokePracticeCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset centres the 1 px outline on whole pixels, which keeps its straight edges
  // crisp.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient fill(box.topLeft(), box.topRight());
  fill.setColorAt(0, QColor(0x30, 0x23, 0x4F));
  fill.setColorAt(1, QColor(0x17, 0x12, 0x25));
  painter.setBrush(fill);
  painter.setPen(
      QPen(mavuWithAlpha(_view.panelColor, hasFocus() ? 1.0 : 0.34), hasFocus() ? 2 : 1));
  painter.drawRoundedRect(box, 19, 19);
  // Set after the background, so a disabled card dims its contents but keeps a solid body.
  if (!isEnabled()) painter.setOpacity(0.7);
  // The badge; its content enters faded and smaller.
  const QRectF badge(12, (height() - 42) / 2.0, 42, 42);
  painter.setPen(Qt::NoPen);
  painter.setBrush(mavuWithAlpha(_view.panelColor, 0.16));
  painter.drawRoundedRect(badge, 13, 13);
  {
    const qreal entered = badgeProgress();
    painter.save();
    // Multiplied rather than set, so the dimming of a disabled card survives the fade: halfway in,
    // 0.7 becomes 0.35.
    painter.setOpacity(painter.opacity() * entered);
    // Moving the origin to the badge's centre and back makes the content grow from the middle
    // instead of the card's corner.
    painter.translate(badge.center());
    painter.scale(0.8 + 0.2 * entered, 0.8 + 0.2 * entered);
    painter.translate(-badge.center());
    if (_countdown > 0) {
      QFont number = font();
      number.setPixelSize(23);
      number.setWeight(QFont::Black);
      const QString digits = QString::number(_countdown);
      // Scaled down to fit the badge.
      const int wide = QFontMetrics(number).horizontalAdvance(digits);
      // Digits 40 px wide at size 23 shrink to 23 * 34 / 40 = 19, rounded down, and never below 8.
      if (wide > 34) number.setPixelSize(std::max(8, 23 * 34 / wide));
      painter.setFont(number);
      painter.setPen(_view.panelColor);
      painter.drawText(badge, Qt::AlignCenter, digits);
    } else {
      mavuPaintIcon(painter, badge.adjusted(10, 10, -10, -10), badgeContent(), _view.panelColor);
    }
    painter.restore();
  }
  // The texts.
  const qreal left = badge.right() + 11;
  const qreal right = width() - 44;
  QFont title = font();
  title.setPixelSize(15);
  title.setWeight(QFont::ExtraBold);
  painter.setFont(title);
  painter.setPen(Qt::white);
  // The title and status are centred as a 40 px block, at 12 on a 64 px card; with the meter row
  // they move up to the fixed top that placeRow() counts from.
  const qreal top = _hasLevels ? kTextTop : (height() - 40) / 2.0;
  painter.drawText(QRectF(left, top, right - left, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   painter.fontMetrics().elidedText(mavuKaraokeText(_view.title), Qt::ElideRight,
                                                    static_cast<int>(right - left)));
  QFont small = font();
  small.setPixelSize(12);
  painter.setFont(small);
  painter.setPen(shownStatusColor());
  painter.drawText(QRectF(left, top + 20, right - left, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   painter.fontMetrics().elidedText(_view.status, Qt::ElideRight,
                                                    static_cast<int>(right - left)));
  // The trailing element: a spinner while busy (an hourglass without
  // motion), else the card's own action.
  const QRectF trailing(width() - 36, (height() - 18) / 2.0, 18, 18);
  if (_view.busy) {
    // isVisibleTo() asks whether the spinner would show along with the card, so the answer does
    // not depend on the card being on screen already.
    if (!_spinner->isVisibleTo(this)) {
      mavuPaintIcon(painter, trailing, QStringLiteral("hourglass_empty"), _view.panelColor);
    }
  } else if (!_view.lastScore) {
    mavuPaintIcon(painter, trailing,
                  _view.singing ? QStringLiteral("stop") : QStringLiteral("arrow_forward"),
                  _view.panelColor);
  }
}

MavuKaraokePracticePanel::MavuKaraokePracticePanel(MavuMusicPlayer& player,
                                                   MavuKaraokePractice& practice, QWidget* parent)
    : QWidget(parent), _player(&player), _practice(&practice), _card(new MavuKaraokePracticeCard) {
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
  // Singing again needs its own button because a click on the card opens the result while there is
  // a score. With the mix off it prepares the mix instead, and with no mix it does nothing.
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
  // Fills the card before any signal arrives; until setMix() is called the mix counts as off.
  rebuild();
}

// The old mix is disconnected first, so it no longer triggers rebuilds and passing the same mix
// twice does not connect it twice. Null is accepted and counts as the mix being off.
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
  _card->present(mavuPracticeCardInputs(*_practice, mixOn, preparing));
  const MavuPracticeCardView& view = _card->view();
  // Hidden while busy even if a score exists, since the button itself does not check for a busy
  // state.
  _replay->setVisible(view.lastScore.has_value() && !view.busy);
  _replay->setToolTip(mavuKaraokeText(mixOn ? QStringLiteral("Спеть ещё раз")
                                            : QStringLiteral("Подготовить текущую песню")));
  _message->setText(_practice->message().value_or(QString()));
  _message->setVisible(_practice->message().has_value());
}

void MavuKaraokePracticePanel::activate() {
  if (!_practice) return;
  const bool mixOn = _mix && _mix->mixOn();
  // Derived from the live state rather than the card's stored view, so the choice rests on what
  // holds at the moment of the click.
  const MavuPracticeCardView view =
      mavuPracticeCardView(*_practice, mixOn, _mix && _mix->preparing());
  if (view.busy) return;
  // A running take comes before the score and the mix: the click must end it, not start another.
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
  // The lambda captures nothing and takes the pointer as a parameter, because parameters are
  // copied into the coroutine's frame, while captures would vanish with the lambda when this
  // method returns.
  const auto run = [](QPointer<MavuKaraokePracticePanel> self) -> QCoro::Task<> {
    if (!self || !self->_practice) co_return;
    // Kept for comparison, so a finish that yields no new result does not open the old one.
    const auto before = self->_practice->result();
    auto finishing = self->_practice->finish(true);
    co_await std::move(finishing);
    // The panel may have been destroyed or hidden during the wait; a review must not pop up for a
    // panel nobody is looking at.
    if (!self || !self->_practice || !self->isVisible()) co_return;
    if (self->_practice->result() && self->_practice->result() != before) self->showResult();
  };
  mavuLaunch(this, run(self), "karaoke practice finish");
}

void MavuKaraokePracticePanel::showResult() {
  if (!_practice || !_player || !_practice->result()) return;
  QPointer<MavuKaraokePracticePanel> self(this);
  const auto run = [](QPointer<MavuKaraokePracticePanel> self) -> QCoro::Task<> {
    // Held from before the review opens, so the retry refers to the result that was reviewed even
    // if the practice has a different one by then. A QCoro task starts running at once, so the
    // checks made above still hold here.
    const auto result = self->_practice->result();
    auto showing = showMavuKaraokeReview(self, *self->_player, *self->_practice);
    const std::optional<MavuKaraokePhrase> phrase = co_await std::move(showing);
    // An empty phrase means none was chosen, and the review ends without a retry.
    if (!self || !self->_practice || !phrase) co_return;
    auto retrying = self->_practice->retry(result, *phrase);
    co_await std::move(retrying);
  };
  mavuLaunch(this, run(self), "karaoke review");
}
