/*
 * Shows the review of a sung take: a score ring, two percentage cards, chips for the phrases, a
 * pitch chart and a detail area under it. One shared, constant MavuKaraokeResult feeds both the
 * review and its chart. Clicks on the phrase chips or on the difficult-phrase button lead to
 * select, which ticks the matching chip, narrows the chart to that phrase and rebuilds the detail
 * area. showMavuKaraokeReview puts the review in a bottom sheet, waits for the sheet to close and
 * returns the phrase picked for another try, if there was one.
 */
#include "screens/music/mavu_karaoke_review.h"

#include <QConicalGradient>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <QCoro/QCoroSignal>

#include <cmath>

#include "screens/music/mavu_karaoke_style.h"
#include "screens/music/mavu_music_sheet.h"
#include "services/karaoke/mavu_karaoke_practice.h"
#include "services/music/mavu_music_player.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"

namespace {

const QColor kLilac(0xCD, 0xB5, 0xFF);
const QColor kGrey(0x95, 0x86, 0xAA);
const QColor kSheet(0x17, 0x12, 0x25);

// The text format is plain, so a song title or lyric containing angle brackets is shown as typed
// and not read as markup. The label has no parent yet; the layout it is added to gives it one.
// HexArgb carries the colour's alpha into the style sheet.
QLabel* plain(const QString& text, int pixelSize, int weight, const QColor& color) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setWeight(static_cast<QFont::Weight>(weight));
  label->setFont(font);
  label->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
  return label;
}

// A value from 0 to 1 that waits for `delay` of the duration, then eases out.
qreal reviewCurve(qreal t, qreal delay) {
  // With a delay of 0.12, t = 0.56 gives u = 0.44 / 0.88 = 0.5 and a result of 1 - 0.125 = 0.875.
  // The delay has to stay below 1, or the value never leaves 0.
  if (t <= delay) return 0;
  const qreal u = (t - delay) / (1 - delay);
  return 1 - std::pow(1 - u, 3);
}

// Runs one entrance animation and hands its eased progress to `apply`. It is a child of the widget
// it animates and is deleted with it, which is why callers keep no pointer. `apply` already runs
// inside this constructor, so the fields it writes must be initialised by then.
class Motion : public QObject {
 public:
  Motion(QWidget* owner, int ms, qreal delay, std::function<void(qreal)> apply)
      : QObject(owner), _delay(delay), _apply(std::move(apply)) {
    const int duration = mavuKaraokeDuration(ms);
    // With no duration the final state is applied at once and no animation starts.
    if (duration == 0) {
      _apply(1);
      return;
    }
    _motion.setDuration(duration);
    _motion.setStartValue(0.0);
    _motion.setEndValue(1.0);
    connect(&_motion, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { _apply(reviewCurve(v.toDouble(), _delay)); });
    // The owners' progress fields start at 1, so this puts them at the beginning before the first
    // tick; otherwise the finished state could show for a moment.
    _apply(0);
    _motion.start();
  }

 private:
  qreal _delay;
  std::function<void(qreal)> _apply;
  QVariantAnimation _motion;
};

// Draws the score as a number inside a ring. One progress value, `_value`, scales both the arc and
// the number, so they grow together and end on the real score.
class ScoreRing : public QWidget {
 public:
  explicit ScoreRing(int score) : _score(score) {
    setFixedSize(108, 108);
    setAccessibleName(mavuKaraokeText(QStringLiteral("Итоговая оценка")));
    setAccessibleDescription(QString::number(score) + QLatin1Char(' ') +
                             mavuKaraokeText(QStringLiteral("из 100")));
    new Motion(this, 690, 0, [this](qreal v) {
      _value = v;
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 6 pixel pen reaches 3 pixels to either side of the ellipse, so an inset of 5 keeps the
    // stroke and its smoothing inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(5, 5, -5, -5);
    painter.setPen(QPen(QColor(255, 255, 255, 31), 6));
    painter.drawEllipse(ring);
    const qreal progress = _value * _score / 100.0;
    if (progress > 0) {
      // The sweep starts at the top, where the arc starts. Lilac stands at both ends of the
      // gradient so that a full ring shows no colour seam there.
      QConicalGradient sweep(ring.center(), 90);
      sweep.setColorAt(0, kLilac);
      sweep.setColorAt(0.5, mavuKaraokeMint());
      sweep.setColorAt(1, kLilac);
      painter.setPen(QPen(QBrush(sweep), 6, Qt::SolidLine, Qt::RoundCap));
      // drawArc counts in sixteenths of a degree and a negative span runs clockwise from the top.
      // A score of 75 at full progress gives 0.75 * 360 * 16 = 4320, which is 270 degrees.
      painter.drawArc(ring, 90 * 16, -qRound(progress * 360 * 16));
    }
    painter.setPen(Qt::white);
    QFont big = font();
    big.setPixelSize(30);
    big.setWeight(QFont::Black);
    painter.setFont(big);
    painter.drawText(QRectF(0, 26, width(), 40), Qt::AlignCenter,
                     QString::number(qRound(_score * _value)));
    QFont small = font();
    small.setPixelSize(11);
    painter.setFont(small);
    painter.setPen(QColor(0xD0, 0xC2, 0xE1));
    painter.drawText(QRectF(0, 64, width(), 16), Qt::AlignCenter,
                     mavuKaraokeText(QStringLiteral("из 100")));
  }

 private:
  int _score;
  qreal _value = 1;
};

// Draws one percentage as a number and a bar, both scaled by `_shown`. The caller's delay lets
// neighbouring cards start one after the other, though they share the same total time.
class MetricCard : public QWidget {
 public:
  MetricCard(const QString& label, const QString& icon, QColor color, int value, qreal delay)
      : _label(label), _icon(icon), _color(color), _value(value) {
    setMinimumHeight(74);
    setAccessibleName(label);
    setAccessibleDescription(QString::number(value) + QLatin1Char('%'));
    new Motion(this, 830, delay, [this](qreal v) {
      _shown = v;
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 16));
    painter.drawRoundedRect(QRectF(rect()), 16, 16);
    mavuPaintIcon(painter, QRectF(12, 12, 20, 20), _icon, _color);
    QFont number = font();
    number.setPixelSize(20);
    number.setWeight(QFont::Black);
    painter.setFont(number);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(40, 8, width() - 52, 28), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::number(qRound(_value * _shown)) + QLatin1Char('%'));
    QFont small = font();
    small.setPixelSize(12);
    painter.setFont(small);
    painter.setPen(QColor(0xD0, 0xC2, 0xE1));
    painter.drawText(QRectF(12, 38, width() - 24, 18), Qt::AlignLeft | Qt::AlignVCenter, _label);
    const QRectF bar(12, height() - 14, width() - 24, 3);
    painter.setPen(QPen(QColor(255, 255, 255, 31), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(bar.left(), bar.center().y(), bar.right(), bar.center().y());
    // At zero the bar is left out, so that its round caps don't suggest a small value.
    if (_value * _shown > 0) {
      painter.setPen(QPen(_color, 3, Qt::SolidLine, Qt::RoundCap));
      // A value of 80 on a card 200 wide has a track of 176 pixels, and the line ends at 12 + 176
      // * 80 / 100 = 152.8.
      painter.drawLine(QPointF(bar.left(), bar.center().y()),
                       QPointF(bar.left() + bar.width() * _value * _shown / 100, bar.center().y()));
    }
  }

 private:
  QString _label;
  QString _icon;
  QColor _color;
  int _value;
  qreal _shown = 1;
};

// Builds a checkable pill, coloured by its score if it has one and white otherwise. Qt flips the
// checked state on a click by itself, so the owners set it again from their own state afterwards.
QPushButton* chip(const QString& label, std::optional<int> score, bool selected) {
  auto* button = new QPushButton;
  button->setCheckable(true);
  button->setChecked(selected);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setText(score ? label + QStringLiteral("  ") + QString::number(*score) : label);
  if (score) {
    button->setAccessibleName(mavuKaraokeText(QStringLiteral("Фрагмент с ")) + label +
                              QStringLiteral(", ") + QString::number(*score) + QLatin1Char(' ') +
                              mavuKaraokeText(QStringLiteral("из 100")));
  }
  const QColor text = score ? mavuKaraokeScoreColor(*score) : QColor(Qt::white);
  // MavuKaraokePitchChart::rebuild and MavuKaraokeReview::select find the text "border: 1px solid
  // ...;" with a regular expression and swap its colour. Keep that wording in step with them. The
  // focus rule is 2px wide, so the search passes over it.
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: rgba(255,255,255,0.06);"
                     " border: 1px solid %2; border-radius: 16px; padding: 6px 12px; }"
                     "QPushButton:focus { border: 2px solid %3; }")
          .arg(text.name(), selected ? kLilac.name() : QStringLiteral("rgba(255,255,255,0.14)"),
               QColor(Qt::white).name()));
  return button;
}

}  // namespace

// Minutes are not split into hours: 125000 gives "2:05" and 3725000 gives "62:05". Negative times
// are shown as "0:00".
QString karaokeTimestamp(qint64 ms) {
  const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Picks the lowest score below 85. The strict comparison keeps the earlier phrase on a tie, and
// the result is empty when there are no phrases or when they all reach 85.
std::optional<MavuKaraokePhrase> mavuDifficultPhrase(const MavuKaraokeResult& result) {
  std::optional<MavuKaraokePhrase> worst;
  for (const MavuKaraokePhrase& phrase : result.phraseList) {
    if (phrase.score >= 85) continue;
    if (!worst || phrase.score < worst->score) worst = phrase;
  }
  return worst;
}

// The border of 85 is the one mavuDifficultPhrase uses, so a phrase offered as difficult also gets
// the warm colour. Change both together.
QColor mavuKaraokeScoreColor(int score) {
  return score < 85 ? mavuKaraokeWarm() : mavuKaraokeMint();
}

QString mavuKaraokeAdvice(MavuKaraokeHint hint) {
  switch (hint) {
    case MavuKaraokeHint::missed:
      return QStringLiteral("На части фразы голос не слышен. Попробуйте допеть её до конца.");
    case MavuKaraokeHint::high:
      return QStringLiteral("В этой фразе голос часто выше мелодии. Попробуйте начать чуть ниже.");
    case MavuKaraokeHint::low:
      return QStringLiteral("В этой фразе голос часто ниже мелодии. Попробуйте начать чуть выше.");
    case MavuKaraokeHint::melody:
      return QStringLiteral("Повторите места, где линии на графике расходятся.");
    case MavuKaraokeHint::onPitch:
      return QStringLiteral("В этой фразе голос хорошо совпал с мелодией.");
  }
  // A hint with no case above gives an empty string.
  return {};
}

// The chart.

class MavuKaraokePitchChart::Plot : public QWidget {
 public:
  // The plot keeps a plain reference to the chart. It sits in the chart's layout as a child
  // widget, so the chart owns it.
  explicit Plot(MavuKaraokePitchChart& chart) : _chart(chart) { setFixedHeight(108); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The whole plot is painted at each step and the clip decides how much of it shows. At a
    // reveal of 0.5 on a width of 300, the left 150 pixels appear, grid included.
    painter.setClipRect(QRectF(0, 0, width() * _chart._reveal, height()));
    _chart.paintPlot(painter, size());
  }

 private:
  MavuKaraokePitchChart& _chart;
};

// The result must not be null, since it is read right away. The chart shares ownership of it, and
// begins with the whole take in melody mode.
MavuKaraokePitchChart::MavuKaraokePitchChart(std::shared_ptr<const MavuKaraokeResult> result,
                                             QWidget* parent)
    : QWidget(parent), _result(std::move(result)) {
  _startMs = _result->startMs;
  _endMs = _result->endMs();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);
  auto* chips = new QHBoxLayout;
  chips->setSpacing(6);
  _melodyChip = chip(mavuKaraokeText(QStringLiteral("Мелодия")), std::nullopt, true);
  _deviationChip = chip(mavuKaraokeText(QStringLiteral("Отклонение")), std::nullopt, false);
  _melodyChip->setObjectName(QStringLiteral("chartMelody"));
  _deviationChip->setObjectName(QStringLiteral("chartDeviation"));
  chips->addWidget(_melodyChip);
  chips->addWidget(_deviationChip);
  chips->addStretch(1);
  column->addLayout(chips);
  connect(_melodyChip, &QPushButton::clicked, this, [this] { setDeviationMode(false); });
  connect(_deviationChip, &QPushButton::clicked, this, [this] { setDeviationMode(true); });
  _legend = new QWidget;
  column->addWidget(_legend);
  auto* row = new QHBoxLayout;
  _axis = new QWidget;
  auto* axis = new QVBoxLayout(_axis);
  axis->setContentsMargins(0, 0, 4, 0);
  axis->addWidget(plain(QStringLiteral("+2"), 10, 400, kGrey));
  axis->addStretch(1);
  axis->addWidget(plain(QStringLiteral("0"), 10, 400, kGrey));
  axis->addStretch(1);
  axis->addWidget(plain(QStringLiteral("\u22122"), 10, 400, kGrey));
  row->addWidget(_axis);
  _plot = new Plot(*this);
  _plot->setObjectName(QStringLiteral("chartPlot"));
  row->addWidget(_plot, 1);
  column->addLayout(row);
  auto* times = new QHBoxLayout;
  _from = plain(QString(), 11, 400, kGrey);
  _to = plain(QString(), 11, 400, kGrey);
  _to->setAlignment(Qt::AlignRight);
  times->addWidget(_from);
  times->addWidget(_to);
  column->addLayout(times);
  _revealMotion.setStartValue(0.0);
  _revealMotion.setEndValue(1.0);
  connect(&_revealMotion, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _reveal = reviewCurve(v.toDouble(), 0.12);
    _plot->update();
  });
  setStyleSheet(
      QStringLiteral("MavuKaraokePitchChart { background: rgba(255,255,255,0.05);"
                     " border-radius: 16px; }"));
  // A subclass of QWidget doesn't paint its style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  // These two calls come last because they use the chips, legend, axis, plot and time labels made
  // above.
  rebuild();
  replay();
}

// Takes milliseconds on the same timeline as the result's startMs. paintPlot clamps the range to
// the recorded values, while the time labels show the numbers as given.
void MavuKaraokePitchChart::setRange(int startMs, int endMs) {
  _startMs = startMs;
  _endMs = endMs;
  rebuild();
  replay();
}

void MavuKaraokePitchChart::setDeviationMode(bool deviation) {
  // A click on the chip of the current mode has just flipped its checked state, so both chips are
  // put right here. The reveal is not played again, as the plot doesn't change.
  if (_deviation == deviation) {
    _melodyChip->setChecked(!deviation);
    _deviationChip->setChecked(deviation);
    return;
  }
  _deviation = deviation;
  rebuild();
  replay();
}

void MavuKaraokePitchChart::replay() {
  const int duration = mavuKaraokeDuration(560);
  // Starting an animation that is already running does nothing, so it is stopped first. A quick
  // second click then reveals the new plot from the left edge.
  _revealMotion.stop();
  if (duration == 0) {
    _reveal = 1;
    _plot->update();
    return;
  }
  _revealMotion.setDuration(duration);
  _reveal = 0;
  _revealMotion.start();
}

void MavuKaraokePitchChart::rebuild() {
  _melodyChip->setChecked(!_deviation);
  _deviationChip->setChecked(_deviation);
  // Changes just the border colour inside the sheet that `chip` wrote, leaving the text colour and
  // the focus ring as they were.
  const auto restyle = [](QPushButton* button, bool selected) {
    QString sheet = button->styleSheet();
    sheet.replace(QRegularExpression(QStringLiteral("border: 1px solid [^;]+;")),
                  QStringLiteral("border: 1px solid %1;")
                      .arg(selected ? kLilac.name() : QStringLiteral("rgba(255,255,255,0.14)")));
    button->setStyleSheet(sheet);
  };
  restyle(_melodyChip, !_deviation);
  restyle(_deviationChip, _deviation);
  // A widget accepts no second layout while it still has one, so the old one goes first. Deleting
  // a layout leaves its labels alive, hence the separate deletion below. On the first call there
  // is no layout, and deleting null does nothing.
  delete _legend->layout();
  qDeleteAll(_legend->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  auto* legend = new QHBoxLayout(_legend);
  legend->setContentsMargins(0, 0, 0, 0);
  legend->setSpacing(14);
  const auto entry = [&](const QColor& color, const QString& text) {
    auto* label =
        plain(QStringLiteral("\u25CF ") + mavuKaraokeText(text), 12, 400, QColor(0xD0, 0xC2, 0xE1));
    // The label becomes rich text so that the dot alone takes the line's colour. That makes the
    // wording markup too, so it is escaped.
    label->setText(QStringLiteral("<span style='color:%1'>\u25CF</span> %2")
                       .arg(color.name(), mavuKaraokeText(text).toHtmlEscaped()));
    label->setTextFormat(Qt::RichText);
    legend->addWidget(label);
  };
  if (_deviation) {
    entry(mavuKaraokeWarm(), QStringLiteral("Выше"));
    entry(mavuKaraokeMint(), QStringLiteral("В ноту"));
    entry(kLilac, QStringLiteral("Ниже"));
    entry(kGrey, QStringLiteral("Пропуск"));
    legend->addWidget(
        plain(mavuKaraokeText(QStringLiteral("Отклонение в полутонах")), 11, 400, kGrey));
  } else {
    entry(kLilac, QStringLiteral("Вокал песни"));
    entry(mavuKaraokeMint(), QStringLiteral("Ваш голос"));
  }
  legend->addStretch(1);
  _axis->setVisible(_deviation);
  _from->setText(karaokeTimestamp(_startMs));
  _to->setText(karaokeTimestamp(_endMs));
  _plot->setAccessibleName(mavuKaraokeText(_deviation ? QStringLiteral("Отклонение в полутонах")
                                                      : QStringLiteral("Сравнение нот")) +
                           mavuKaraokeText(QStringLiteral(" с ")) + karaokeTimestamp(_startMs) +
                           mavuKaraokeText(QStringLiteral(" по ")) + karaokeTimestamp(_endMs));
  _plot->update();
}

// Paints the grid, then either the two melody lines or the deviation columns for the chosen range.
// `reference` and `sung` hold one note value per 50 ms, with 0 for no note, and their difference
// is in semitones. Both are read with one index bounded by the length of `reference`, so `sung`
// must be at least as long.
void MavuKaraokePitchChart::paintPlot(QPainter& painter, QSizeF size) const {
  const qreal w = size.width();
  const qreal h = size.height();
  // The grid.
  if (_deviation) {
    // The band marks the 0.35 semitones either way that count as in tune. Half the height stands
    // for 2 semitones, so at a height of 108 it reaches 0.35 * 54 / 2 = 9.45 pixels from the
    // middle.
    const qreal band = 0.35 * (h / 2) / 2;
    painter.fillRect(QRectF(0, h / 2 - band, w, 2 * band), mavuWithAlpha(mavuKaraokeMint(), 0.10));
  }
  painter.setPen(QPen(QColor(255, 255, 255, 31), 1));
  for (int i = 0; i <= 4; ++i) {
    painter.drawLine(QPointF(w * i / 4, 0), QPointF(w * i / 4, h));
    painter.drawLine(QPointF(0, h * i / 4), QPointF(w, h * i / 4));
  }
  const QList<float>& reference = _result->reference;
  const QList<float>& sung = _result->sung;
  // A take starting at 10000 and a range starting at 12500 give index 50. The upper index is
  // clamped to no less than this one, so a range that ends before it starts becomes empty and
  // leaves the bare grid.
  const int from =
      std::clamp((_startMs - _result->startMs) / 50, 0, static_cast<int>(reference.size()));
  const int to =
      std::clamp((_endMs - _result->startMs) / 50, from, static_cast<int>(reference.size()));
  const int n = to - from;
  if (n <= 0) return;
  if (!_deviation) {
    // Zero stands for "nothing found yet" here, which works because silent values are skipped in
    // the loop.
    float low = 0;
    float high = 0;
    for (int i = from; i < to; ++i) {
      for (const float v : {reference[i], sung[i]}) {
        if (v == 0) continue;
        low = low == 0 ? v : std::min(low, v);
        high = high == 0 ? v : std::max(high, v);
      }
    }
    if (low == 0) return;
    // One semitone of margin keeps the lines off the edges and makes the span at least 2, so the
    // division in `curve` can't be by zero. A single note of 60 gives 59 to 61 and is drawn at
    // half height.
    const double bottom = low - 1.0;
    const double top = high + 1.0;
    const auto curve = [&](const QList<float>& values, const QColor& color, qreal width) {
      QPainterPath path;
      bool open = false;
      for (int i = from; i < to; ++i) {
        const float v = values[i];
        // Silence ends the stroke, so two sung stretches are not joined by a line across the gap.
        if (v == 0) {
          open = false;
          continue;
        }
        // The first value lies on the left edge and the last on the right. A single value goes to
        // the middle, which also avoids dividing by n - 1 = 0.
        const qreal x = n > 1 ? w * (i - from) / (n - 1) : w / 2;
        const qreal y = h * (top - v) / (top - bottom);
        if (!open) {
          path.moveTo(x, y);
          // A tiny segment makes a lone note visible: a path with just a starting point draws
          // nothing, while this one shows as a round dot.
          path.lineTo(x + 0.01, y);
          open = true;
        } else {
          path.lineTo(x, y);
        }
      }
      painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(path);
    };
    // The song's line goes first and is thicker, so it still shows around the singer's line where
    // the two match.
    curve(reference, kLilac, 3.5);
    curve(sung, mavuKaraokeMint(), 2.0);
    return;
  }
  // One column per value, but no more than about one per pixel. A minute has 1200 values, so a
  // width of 300 gives 300 columns of 4 values each. There are never more columns than values, so
  // no column is empty.
  const int columns = std::min(n, static_cast<int>(std::ceil(w)));
  if (columns == 0) return;
  // With 60 columns on a width of 300 the stroke is 0.68 * 5 = 3.4, which leaves a gap between
  // neighbours. With 300 columns it would be 0.68 and is raised to 0.8.
  const qreal stroke = std::clamp(0.68 * w / columns, 0.8, 3.4);
  for (int c = 0; c < columns; ++c) {
    // The product is taken in 64 bits so that a long take can't overflow it. Neighbouring columns
    // share the same border value, so nothing is skipped or counted twice.
    const int first = from + static_cast<int>(static_cast<qint64>(n) * c / columns);
    const int last = from + static_cast<int>(static_cast<qint64>(n) * (c + 1) / columns);
    bool voiced = false;
    std::optional<double> deviation;
    for (int i = first; i < last; ++i) {
      if (reference[i] <= 0) continue;
      voiced = true;
      if (sung[i] == 0) continue;
      const double d = static_cast<double>(sung[i]) - reference[i];
      // Keeps the largest miss in the column, not the average, so a short slip stays visible when
      // many values share a pixel. From 0.2, -1.1 and 0.4 the column shows -1.1.
      if (!deviation || std::abs(d) > std::abs(*deviation)) deviation = d;
    }
    // Where the song has no note there is nothing to compare with, so the column stays blank even
    // if the singer was heard.
    if (!voiced) continue;
    const qreal x = (c + 0.5) * w / columns;
    // The song has a note here but no voice was heard in the whole column: a grey dot at the
    // bottom marks it as missed.
    if (!deviation) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(kGrey);
      painter.drawEllipse(QPointF(x, h - 4), stroke / 2, stroke / 2);
      continue;
    }
    const QColor color =
        *deviation > 0.35 ? mavuKaraokeWarm() : (*deviation < -0.35 ? kLilac : mavuKaraokeMint());
    const double v = std::clamp(*deviation, -2.0, 2.0);
    // Up is sharp. At a height of 108, a deviation of 1 gives y = 54 - 0.5 * 50 = 29, and the
    // limit of 2 ends 4 pixels from the edge, which leaves room for the round cap.
    const qreal y = h / 2 - v / 2 * (h / 2 - 4);
    // Below one pixel, about 0.04 semitones at this height, a dot on the middle line stands in for
    // the bar.
    if (std::abs(y - h / 2) >= 1) {
      painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QPointF(x, h / 2), QPointF(x, y));
    } else {
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.drawEllipse(QPointF(x, h / 2), stroke / 2, stroke / 2);
    }
  }
}

// The review.

MavuKaraokeReview::MavuKaraokeReview(std::shared_ptr<const MavuKaraokeResult> result, QString title,
                                     Retry retry, QWidget* parent)
    : QWidget(parent), _result(std::move(result)), _retry(std::move(retry)) {
  setObjectName(QStringLiteral("karaokeReview"));
  setAttribute(Qt::WA_StyledBackground);
  // The selector uses the object name so that the background stays on this widget and doesn't
  // spread to its children.
  setStyleSheet(QStringLiteral("#karaokeReview { background: %1; }").arg(kSheet.name()));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // No Tab stop of its own (it has no ring); it follows the focused control.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  outer->addWidget(scroll);
  auto* body = new QWidget;
  scroll->setWidget(body);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 8, 16, 18);
  column->setSpacing(10);

  // The header card.
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("reviewHeader"));
  header->setAttribute(Qt::WA_StyledBackground);
  header->setStyleSheet(
      QStringLiteral("#reviewHeader { background: rgba(255,255,255,0.06);"
                     " border-radius: 18px; }"));
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 14, 16, 14);
  headerRow->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->addWidget(plain(mavuKaraokeText(QStringLiteral("РАЗБОР ПЕНИЯ")), 11, 800, kLilac));
  auto* name = plain(title, 18, 800, Qt::white);
  name->setObjectName(QStringLiteral("reviewTitle"));
  texts->addWidget(name);
  texts->addWidget(plain(
      karaokeTimestamp(_result->startMs) + QStringLiteral("–") + karaokeTimestamp(_result->endMs()),
      12, 400, QColor(0xD0, 0xC2, 0xE1)));
  texts->addStretch(1);
  headerRow->addLayout(texts, 1);
  headerRow->addWidget(new ScoreRing(_result->overall));
  column->addWidget(header);

  auto* metrics = new QHBoxLayout;
  metrics->setSpacing(10);
  metrics->addWidget(new MetricCard(mavuKaraokeText(QStringLiteral("Точность нот")),
                                    QStringLiteral("music_note"), kLilac, _result->accuracy, 0.14));
  metrics->addWidget(new MetricCard(mavuKaraokeText(QStringLiteral("Полнота пения")),
                                    QStringLiteral("graphic_eq"), mavuKaraokeMint(),
                                    _result->coverage, 0.27));
  column->addLayout(metrics);

  column->addWidget(plain(mavuKaraokeText(QStringLiteral("Разбор по фразам")), 16, 800, Qt::white));
  // Without phrases there are no chips, and mavuDifficultPhrase finds nothing either, so the
  // review stays on the whole take.
  if (!_result->phraseList.isEmpty()) {
    column->addWidget(
        plain(mavuKaraokeText(QStringLiteral("Выберите отметку, чтобы рассмотреть её на графике")),
              12, 400, QColor(0xD0, 0xC2, 0xE1)));
    auto* strip = new QScrollArea;
    strip->setObjectName(QStringLiteral("reviewChips"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setFocusPolicy(Qt::NoFocus);
    strip->setWidgetResizable(true);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Grows with the font so that large text isn't cut: a font height of 20 gives the minimum of
    // 48, and 30 gives 56.
    strip->setFixedHeight(std::max(48, QFontMetrics(font()).height() + 26));
    auto* chipsHost = new QWidget;
    auto* chips = new QHBoxLayout(chipsHost);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(7);
    strip->setWidget(chipsHost);
    auto* whole = chip(mavuKaraokeText(QStringLiteral("Вся попытка")), std::nullopt, true);
    whole->setObjectName(QStringLiteral("chipWhole"));
    chips->addWidget(whole);
    // The chip for the whole take must be first: select pairs index 0 with no selection and index
    // i with phrase i - 1.
    _chips.append(whole);
    connect(whole, &QPushButton::clicked, this, [this] { select(std::nullopt); });
    for (const MavuKaraokePhrase& phrase : _result->phraseList) {
      auto* button = chip(karaokeTimestamp(phrase.startMs), phrase.score, false);
      chips->addWidget(button);
      _chips.append(button);
      connect(button, &QPushButton::clicked, this, [this, phrase] { select(phrase); });
    }
    chips->addStretch(1);
    column->addWidget(strip);
  }
  _chart = new MavuKaraokePitchChart(_result);
  column->addWidget(_chart);
  // An inner layout of its own holds the place between the chart and the back button, so
  // rebuildDetail can swap its content without knowing the position.
  _detailHolder = new QVBoxLayout;
  column->addLayout(_detailHolder);
  auto* back = mavuTextButton(mavuKaraokeText(QStringLiteral("Вернуться в караоке")));
  back->setObjectName(QStringLiteral("reviewBack"));
  connect(back, &QPushButton::clicked, this, &MavuKaraokeReview::closeRequested);
  column->addWidget(back, 0, Qt::AlignHCenter);
  column->addStretch(1);
  rebuildDetail();
  // Needed here as well, because rebuildDetail returns before its own call when no phrase is
  // difficult.
  mavuTabInReadingOrder(this);
}

// The detail is rebuilt just when a retry becomes possible or stops being so. Swapping one handler
// for another needs no rebuild, as the button reads `_retry` when clicked. This keeps frequent
// player changes from replaying the card's entrance.
void MavuKaraokeReview::setRetry(Retry retry) {
  const bool had = static_cast<bool>(_retry);
  _retry = std::move(retry);
  if (had != static_cast<bool>(_retry)) rebuildDetail();
}

// Takes the phrase by value, since the button whose handler holds the original may be discarded by
// rebuildDetail below. An empty phrase means the whole take.
void MavuKaraokeReview::select(std::optional<MavuKaraokePhrase> phrase) {
  _selected = std::move(phrase);
  for (int i = 0; i < _chips.size(); ++i) {
    // Phrases are compared by value, so this also ticks the right chip when the phrase came from
    // the difficult-phrase button.
    const bool selected =
        i == 0 ? !_selected : (_selected && _result->phraseList.at(i - 1) == *_selected);
    _chips.at(i)->setChecked(selected);
    QString sheet = _chips.at(i)->styleSheet();
    sheet.replace(QRegularExpression(QStringLiteral("border: 1px solid [^;]+;")),
                  QStringLiteral("border: 1px solid %1;")
                      .arg(selected ? kLilac.name() : QStringLiteral("rgba(255,255,255,0.14)")));
    _chips.at(i)->setStyleSheet(sheet);
  }
  if (_selected) {
    _chart->setRange(_selected->startMs, _selected->endMs);
  } else {
    _chart->setRange(_result->startMs, _result->endMs());
  }
  rebuildDetail();
}

void MavuKaraokeReview::rebuildDetail() {
  // This can run from a click on the very button being replaced, so deletion waits for the event
  // loop. Hiding it first keeps the old and new content from showing together, and the pointer is
  // cleared because the method may return without making a new one.
  if (_detail) {
    _detail->hide();
    _detail->deleteLater();
    _detail = nullptr;
  }
  if (!_selected) {
    const std::optional<MavuKaraokePhrase> hard = mavuDifficultPhrase(*_result);
    // Nothing scored below 85, so the area under the chart stays empty.
    if (!hard) return;
    auto* button = new QPushButton(
        mavuIcon(QStringLiteral("flag"), mavuKaraokeWarm()),
        mavuKaraokeText(QStringLiteral("Сложное место · ")) + karaokeTimestamp(hard->startMs));
    button->setObjectName(QStringLiteral("reviewDifficult"));
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; border: 1px solid %1;"
                                         " border-radius: 18px; padding: 8px 14px;"
                                         " background: transparent; }"
                                         "QPushButton:focus { border: 2px solid white; }")
                              .arg(mavuKaraokeWarm().name()));
    connect(button, &QPushButton::clicked, this, [this, phrase = *hard] { select(phrase); });
    _detail = button;
    _detailHolder->addWidget(button);
    mavuTabInReadingOrder(this);
    return;
  }
  const MavuKaraokePhrase phrase = *_selected;
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("reviewDetail"));
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(
      QStringLiteral("#reviewDetail { background: rgba(255,255,255,0.06);"
                     " border-radius: 16px; }"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(14, 12, 14, 12);
  column->addWidget(plain(karaokeTimestamp(phrase.startMs) + QStringLiteral("–") +
                              karaokeTimestamp(phrase.endMs) + QStringLiteral("  ·  ") +
                              QString::number(phrase.score) + QLatin1Char(' ') +
                              mavuKaraokeText(QStringLiteral("из 100")),
                          12, 700, mavuKaraokeScoreColor(phrase.score)));
  // A phrase without words is named by its start time instead.
  auto* text = plain(phrase.text.value_or(mavuKaraokeText(QStringLiteral("Фрагмент с ")) +
                                          karaokeTimestamp(phrase.startMs)),
                     16, 800, Qt::white);
  text->setObjectName(QStringLiteral("reviewPhraseText"));
  column->addWidget(text);
  auto* advice =
      plain(mavuKaraokeText(mavuKaraokeAdvice(phrase.hint)), 13, 400, QColor(0xD0, 0xC2, 0xE1));
  advice->setObjectName(QStringLiteral("reviewAdvice"));
  column->addWidget(advice);
  // The retry button exists just while a handler is set; setRetry rebuilds the card when that
  // changes.
  if (_retry) {
    auto* again = new QPushButton(
        mavuIcon(QStringLiteral("replay"), kSheet),
        mavuKaraokeText(QStringLiteral("Повторить с ")) + karaokeTimestamp(phrase.startMs));
    again->setObjectName(QStringLiteral("reviewRetry"));
    again->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2;"
                                        " border-radius: 18px; padding: 8px 14px; }"
                                        "QPushButton:focus { border: 2px solid white; }")
                             .arg(kLilac.name(), kSheet.name()));
    connect(again, &QPushButton::clicked, this, [this, phrase] {
      if (_retry) _retry(phrase);
    });
    column->addWidget(again, 0, Qt::AlignLeft);
  }
  _detail = card;
  _detailHolder->addWidget(card);
  // Rises 7 points into place while it fades in.
  mavuRiseIn(card, mavuKaraokeDuration(250), 7);
  mavuTabInReadingOrder(this);
}

// Gives the phrase to sing again, or nothing if there is no result or the sheet is closed another
// way. The player and practice references are used before the wait; after it, only `chosen` is
// read.
QCoro::Task<std::optional<MavuKaraokePhrase>> showMavuKaraokeReview(QWidget* context,
                                                                    MavuMusicPlayer& player,
                                                                    MavuKaraokePractice& practice) {
  const std::shared_ptr<const MavuKaraokeResult> result = practice.result();
  if (!result) co_return std::nullopt;
  // Shared between the retry handler, which writes it, and this coroutine, which reads it after
  // the sheet has closed.
  auto chosen = std::make_shared<std::optional<MavuKaraokePhrase>>();
  // The review starts without a retry handler because the handler needs the sheet, which doesn't
  // exist yet. offerRetry sets it just below.
  auto* review = new MavuKaraokeReview(result, practice.resultTitle().value_or(QString()), {});
  QPointer<MavuBottomSheet> sheet = mavuOpenMusicSheet(context, player, review, 0.93, 600);
  QPointer<MavuKaraokePractice> guard(&practice);
  // Asks the practice again whenever the player changes, so the retry button comes and goes with
  // what is possible at that moment. The guard covers a practice that was destroyed while the
  // sheet is open.
  const auto offerRetry = [review, guard, result, chosen, sheet] {
    if (guard && guard->canRetry(result)) {
      // The choice is stored before the sheet closes, because closing it is what lets the waiting
      // coroutine go on and read it.
      review->setRetry([chosen, sheet](const MavuKaraokePhrase& phrase) {
        *chosen = phrase;
        if (sheet) sheet->close();
      });
    } else {
      review->setRetry({});
    }
  };
  offerRetry();
  // The review is the context object, so the connection ends with it and the plain `review`
  // pointer in the lambda isn't used after that.
  QObject::connect(&player, &MavuMusicPlayer::changed, review, offerRetry);
  QObject::connect(review, &MavuKaraokeReview::closeRequested, review, [sheet] {
    if (sheet) sheet->close();
  });
  auto closing = mavuMusicSheetClosed(sheet);
  co_await std::move(closing);
  co_return *chosen;
}
