/*
 * Shows the progress of a running answer on a card with a counting time, a label, a list of steps
 * and animated dots. update() and the one-second timer feed _state, and refresh() copies it into
 * the labels. The timer and the dots stop when the card is hidden or found covered by another
 * page; a show or window activation event brings the state up to date before restarting them. The
 * dots are painted by the card itself, from _phase.
 */
#include "screens/ai_chat/mavu_assistant_activity.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <numbers>

#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_live_region.h"
#include "widgets/common/mavu_page_stack.h"

// _now is declared before _state, so it is already set when the state's initializer calls it. The
// clock must not be empty, since calling an empty std::function throws.
MavuAssistantActivity::MavuAssistantActivity(QString label, std::optional<qint64> startedMs,
                                             std::function<qint64()> now, QWidget* parent)
    : QWidget(parent), _now(std::move(now)), _state(label, startedMs, _now()) {
  setObjectName(QStringLiteral("assistantActivity"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 10, 14, 10);
  column->setSpacing(6);
  auto* header = new QHBoxLayout;
  auto* name = new QLabel(QStringLiteral("✦ Mavu"));
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  QPalette primary = name->palette();
  primary.setColor(QPalette::WindowText, MavuColors::primary());
  name->setPalette(primary);
  header->addWidget(name);
  header->addStretch(1);
  _time = new QLabel;
  _time->setObjectName(QStringLiteral("assistantActivityTime"));
  // Figures of equal width, so the time does not jitter as it counts.
  QFont figures = _time->font();
  figures.setStyleHint(QFont::Monospace);
  figures.setFamily(QStringLiteral("monospace"));
  _time->setFont(figures);
  header->addWidget(_time);
  column->addLayout(header);
  auto* line = new QHBoxLayout;
  // Only reserves room in the layout; paintEvent() draws the dots at its position. Three 7 px dots
  // at steps of 11 px take 2 * 11 + 7 = 29 of the 36 px.
  _dotsArea = new QWidget;
  _dotsArea->setFixedSize(36, 12);
  _dotsArea->setAttribute(Qt::WA_TransparentForMouseEvents);
  line->addWidget(_dotsArea);
  _label = new QLabel;
  _label->setObjectName(QStringLiteral("assistantActivityLabel"));
  _label->setTextFormat(Qt::PlainText);
  _label->setWordWrap(true);
  QFont semi = _label->font();
  semi.setWeight(QFont::DemiBold);
  _label->setFont(semi);
  line->addWidget(_label, 1);
  column->addLayout(line);
  _stagesToggle = new QToolButton;
  _stagesToggle->setObjectName(QStringLiteral("assistantActivityStagesToggle"));
  _stagesToggle->setText(QStringLiteral("Ход запроса"));
  _stagesToggle->setCheckable(true);
  _stagesToggle->setAutoRaise(true);
  column->addWidget(_stagesToggle, 0, Qt::AlignLeft);
  _stages = new QLabel;
  _stages->setObjectName(QStringLiteral("assistantActivityStages"));
  _stages->setTextFormat(Qt::PlainText);
  _stages->setVisible(false);
  column->addWidget(_stages);
  // Only this connection opens the list; refresh() can hide it but does not show it.
  connect(_stagesToggle, &QToolButton::toggled, _stages, &QWidget::setVisible);
  _stopHint = new QLabel(QStringLiteral("Ответ ещё готовится. Вы можете остановить запрос."));
  _stopHint->setObjectName(QStringLiteral("assistantActivityStopHint"));
  _stopHint->setWordWrap(true);
  column->addWidget(_stopHint);

  _timer.setInterval(1000);
  connect(&_timer, &QTimer::timeout, this, &MavuAssistantActivity::tick);
  _dots.setStartValue(0.0);
  _dots.setEndValue(1.0);
  _dots.setDuration(1500);
  _dots.setLoopCount(-1);
  connect(&_dots, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _phase = value.toDouble();
    _dotsArea->update();
    // The qualified name is needed because this class's own update(label, startedMs) hides the
    // repaint method of QWidget.
    QWidget::update();
  });
  mavuOnReducedMotionChange(this, [this] { followMotion(); });
  refresh();
  mavuAnnounce(_label, _state.label());
}

void MavuAssistantActivity::update(const QString& label, std::optional<qint64> startedMs) {
  const QString before = _state.label();
  _state.update(label, startedMs, _now());
  refresh();
  // Announced only when the text differs, so repeated updates with the same label do not make a
  // screen reader say it again.
  if (_state.label() != before) mavuAnnounce(_label, _state.label());
}

void MavuAssistantActivity::tick() {
  // Behind another page the card neither ticks nor animates.
  if (!MavuPageStack::onTop(this)) {
    // No further tick comes after this, so the restart depends on event() or showEvent().
    _timer.stop();
    _dots.stop();
    return;
  }
  _state.tick(_now());
  refresh();
}

void MavuAssistantActivity::refresh() {
  _time->setText(_state.timeText());
  _time->setAccessibleName(QStringLiteral("Время ожидания ") + _state.timeText());
  _label->setText(_state.label());
  _stagesToggle->setVisible(_state.showsStages());
  QStringList lines;
  // The last step counts as still running and the earlier ones as done: three steps give ✓, ✓, ⋯.
  for (qsizetype at = 0; at < _state.stages().size(); ++at) {
    const bool last = at + 1 == _state.stages().size();
    lines.append((last ? QStringLiteral("⋯ ") : QStringLiteral("✓ ")) + _state.stages()[at]);
  }
  _stages->setText(lines.join(u'\n'));
  if (!_state.showsStages()) _stages->setVisible(false);
  _stopHint->setVisible(_state.showsStopHint());
}

void MavuAssistantActivity::followMotion() {
  // Checked here as well as in the callers, because a reduced-motion change can arrive while the
  // card is hidden or covered and must not start the dots.
  if (!isVisible() || !MavuPageStack::onTop(this)) {
    _dots.stop();
    return;
  }
  if (mavuReducedMotion()) {
    _dots.stop();
    // A still picture from the middle of the loop: paintEvent() turns phase 0.5 into opacities of
    // about 0.68, 0.91 and 1.0 from left to right.
    _phase = 0.5;
    QWidget::update();
  } else if (_dots.state() != QAbstractAnimation::Running) {
    _dots.start();
  }
}

void MavuAssistantActivity::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Time went on while the card was hidden, and the timer first fires a second after its start, so
  // the state catches up here.
  _state.tick(_now());
  refresh();
  if (MavuPageStack::onTop(this)) _timer.start();
  followMotion();
}

void MavuAssistantActivity::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  _timer.stop();
  _dots.stop();
}

bool MavuAssistantActivity::event(QEvent* event) {
  // The page stack shows the card's page again: catch up at once.
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show) {
    // A Show event passes here before the base class hands it to showEvent(). The test for an idle
    // timer keeps a window activation from restarting the running second.
    if (isVisible() && MavuPageStack::onTop(this) && !_timer.isActive()) {
      _state.tick(_now());
      refresh();
      _timer.start();
      followMotion();
    }
  }
  return QWidget::event(event);
}

void MavuAssistantActivity::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  // The half-pixel inset keeps the 1 px border whole; on the bare edge its outer half would be
  // clipped.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double r = 16;
  // The outline starts at the sharp top left corner and runs clockwise; the other three corners
  // are curves with the corner point as control point.
  card.moveTo(box.left(), box.top());
  card.lineTo(box.right() - r, box.top());
  card.quadTo(box.right(), box.top(), box.right(), box.top() + r);
  card.lineTo(box.right(), box.bottom() - r);
  card.quadTo(box.right(), box.bottom(), box.right() - r, box.bottom());
  card.lineTo(box.left() + r, box.bottom());
  card.quadTo(box.left(), box.bottom(), box.left(), box.bottom() - r);
  card.closeSubpath();
  QColor border = MavuColors::primary();
  border.setAlphaF(0.25);
  painter.setPen(QPen(border, 1));
  painter.setBrush(MavuColors::card2());
  painter.drawPath(card);
  const QPoint origin = _dotsArea->mapTo(this, QPoint(0, 0));
  for (int i = 0; i < 3; ++i) {
    // Maps the sine to 0..1 and then to an opacity of 0.35..1. Each dot lags the one before by 0.8
    // radians, about 0.19 s of the 1.5 s loop. Phases 0 and 1 give the same sine, so the loop has
    // no visible seam.
    const double wave = (std::sin(2 * std::numbers::pi * _phase - 0.8 * i) + 1) / 2;
    QColor dot = MavuColors::primary();
    dot.setAlphaF(wave * 0.65 + 0.35);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    painter.drawEllipse(QRectF(origin.x() + i * 11, origin.y() + 2.5, 7, 7));
  }
}
