/*
 * Draws a small selectable line chart with a title, legend, axis labels and a row of days. The
 * chart widget owns the points, the axis and the selection; the plot and the day row keep only a
 * pointer to it and read them afresh on each paint. New data, a selection and a theme change all
 * end in rebuild, which recomputes the axis, refreshes the texts and colours and schedules both
 * repaints. Presses and keys on the plot go back through select, so they take that path too.
 */
#include "screens/feed/mavu_activity_trend.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "screens/feed/mavu_feed_texts.h"
#include "services/feed/mavu_trend_geometry.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"

namespace {

// Shared by the plot and the axis column, so that the labels span the same height as the lines
// they describe.
constexpr int kPlotHeight = 86;

QColor gridColour() {
  const MavuColorScheme scheme = mavuTheme().scheme;
  return scheme.outlineVariant.isValid() ? scheme.outlineVariant : scheme.onBackground;
}

QColor recordedColour() {
  const MavuColorScheme scheme = mavuTheme().scheme;
  return scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : scheme.onSurface;
}

// The plot: the painter of the chart's geometry; a press selects a day.
class TrendPlot : public QWidget {
 public:
  explicit TrendPlot(MavuActivityTrend* chart) : QWidget(chart), _chart(chart) {
    setObjectName(QStringLiteral("activityTrendPlot"));
    setFixedHeight(kPlotHeight);
    setCursor(Qt::PointingHandCursor);
    // The keyboard's way to a day: Tab to the plot, then the arrows.
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  // Later layers cover earlier ones: grid, fills, the shown line, the recorded line, the
  // selection, then the focus ring. The geometry is worked out anew from the current size, so a
  // resize needs no handling of its own.
  void paintEvent(QPaintEvent*) override {
    const MavuTrendAxis& axis = _chart->axis();
    const MavuTrendGeometry g = MavuTrendGeometry::of(size(), _chart->points(), axis.low, axis.high,
                                                      _chart->drawsRecorded(), _chart->selected());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(gridColour(), 1));
    for (qreal y : g.gridY) painter.drawLine(QPointF(0, y), QPointF(width(), y));

    const QColor colour = _chart->color();
    // One gradient over the whole canvas for every segment's fill.
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, mavuWithOpacity(colour, 0.23));
    fill.setColorAt(1, mavuWithOpacity(colour, 0.025));
    painter.setPen(Qt::NoPen);
    for (const QLineF& segment : g.shown.segments) {
      // Each segment is closed down to the plot's bottom on its own, so a gap between segments
      // stays unfilled. From (10, 20) to (50, 40) with the bottom at 80, the area's other corners
      // are (50, 80) and (10, 80).
      QPainterPath area;
      area.moveTo(segment.p1());
      area.lineTo(segment.p2());
      area.lineTo(segment.p2().x(), g.bottom);
      area.lineTo(segment.p1().x(), g.bottom);
      area.closeSubpath();
      painter.fillPath(area, fill);
    }
    const auto stroke = [&painter](const MavuTrendSeries& series, const QColor& c, qreal width) {
      painter.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
      for (const QLineF& segment : series.segments) painter.drawLine(segment);
      painter.setPen(Qt::NoPen);
      painter.setBrush(c);
      for (const MavuTrendDot& dot : series.dots)
        painter.drawEllipse(dot.centre, dot.radius, dot.radius);
      // Without this the focus ring's rounded rectangle would be filled with the last dot colour
      // and hide the plot.
      painter.setBrush(Qt::NoBrush);
    };
    stroke(g.shown, colour, 2.4);
    if (g.recorded) stroke(*g.recorded, recordedColour(), 1.4);
    if (g.selection) {
      painter.setPen(QPen(mavuWithOpacity(colour, 0.45), 1));
      painter.drawLine(*g.selection);
    }
    if (hasFocus()) {
      painter.setPen(QPen(colour, 2));
      // The 2 px pen is centred on its path, so the 1 px inset keeps the outer half of the ring
      // inside the widget.
      painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
  }

  // With nothing selected, either arrow starts at the first day. At the ends the arrows stay put:
  // with 7 points, Right on index 6 gives min(7, 6) = 6.
  void keyPressEvent(QKeyEvent* event) override {
    const int count = static_cast<int>(_chart->points().size());
    const std::optional<int>& selected = _chart->selected();
    std::optional<int> next;
    switch (event->key()) {
      case Qt::Key_Left:
        next = selected ? std::max(*selected - 1, 0) : 0;
        break;
      case Qt::Key_Right:
        next = selected ? std::min(*selected + 1, count - 1) : 0;
        break;
      case Qt::Key_Home:
        next = 0;
        break;
      case Qt::Key_End:
        next = count - 1;
        break;
      default:
        QWidget::keyPressEvent(event);
        return;
    }
    // The count check matters for an empty chart, where End yields -1. An unchanged index skips
    // the rebuild, yet the key is still accepted and does not travel on to the parent.
    if (count > 0 && next != selected) _chart->select(next);
    event->accept();
  }

  void mousePressEvent(QMouseEvent* event) override {
    const std::optional<int> index = MavuTrendGeometry::indexAt(
        event->position().x(), width(), static_cast<int>(_chart->points().size()));
    // A press that maps to no day leaves the selection as it was; pressing the selected day again
    // does not clear it.
    if (index) _chart->select(index);
  }

 private:
  MavuActivityTrend* _chart;
};

// The day of the month of each point, each centred in its share of the width.
class TrendDays : public QWidget {
 public:
  explicit TrendDays(MavuActivityTrend* chart) : QWidget(chart), _chart(chart) {
    setFixedHeight(14);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QList<MavuChartDatum>& points = _chart->points();
    if (points.isEmpty()) return;
    QPainter painter(this);
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(recordedColour());
    // Divided as a real number so the shares fill the row without drift: 300 px over 7 points
    // gives about 42.86 each, where whole pixels would leave 6 unused at the right.
    const qreal w = width() / static_cast<qreal>(points.size());
    for (qsizetype i = 0; i < points.size(); ++i) {
      painter.drawText(QRectF(i * w, 0, w, height()), Qt::AlignCenter,
                       QString::number(points.at(i).date.day()));
    }
  }

 private:
  MavuActivityTrend* _chart;
};

QLabel* small(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

MavuActivityTrend::MavuActivityTrend(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("activityTrend"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 0);
  column->setSpacing(2);
  _title = small(this, "activityTrendTitle");
  column->addWidget(_title);
  _legend = new QWidget(this);
  auto* legend = new QHBoxLayout(_legend);
  legend->setContentsMargins(0, 0, 0, 0);
  legend->setSpacing(10);
  _shownLegend = small(_legend, "activityTrendShownLegend");
  _recordedLegend = small(_legend, "activityTrendRecordedLegend");
  _recordedLegend->setText(QStringLiteral("● ") + mavuFeedText("Данные Mavu"));
  legend->addWidget(_shownLegend);
  legend->addWidget(_recordedLegend);
  legend->addStretch(1);
  column->addWidget(_legend);
  _selection = small(this, "activityTrendSelection");
  column->addWidget(_selection);
  column->addSpacing(6);

  _chart = new QWidget(this);
  auto* row = new QHBoxLayout(_chart);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(7);
  auto* axis = new QWidget(_chart);
  axis->setFixedHeight(kPlotHeight);
  auto* axisColumn = new QVBoxLayout(axis);
  axisColumn->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < 3; ++i) {
    QLabel* label = small(axis, "activityTrendAxis");
    // The cells are equal thirds of the height; aligning to top, centre and bottom puts the labels
    // at the plot's top edge, middle and bottom edge.
    label->setAlignment(Qt::AlignRight | (i == 0   ? Qt::AlignTop
                                          : i == 1 ? Qt::AlignVCenter
                                                   : Qt::AlignBottom));
    axisColumn->addWidget(label, 1);
    _axisLabels.append(label);
  }
  row->addWidget(axis, 0, Qt::AlignTop);
  auto* plotColumn = new QVBoxLayout;
  plotColumn->setSpacing(4);
  // Built with the chart as parent because the constructor needs it; adding the column to the row
  // then moves the plot and the days under _chart, so hiding that hides them as well.
  _plot = new TrendPlot(this);
  plotColumn->addWidget(_plot);
  _days = new TrendDays(this);
  plotColumn->addWidget(_days);
  row->addLayout(plotColumn, 1);
  column->addWidget(_chart);
  _empty = small(this, "activityTrendEmpty");
  _empty->setText(mavuFeedText("График появится после первого замера."));
  column->addWidget(_empty);
  // The colours are written into style sheets as fixed values, so a new theme shows only after
  // they are written again.
  mavuOnThemeChange(this, [this] { rebuild(); });
  rebuild();
}

// The key tells a refresh from a different chart: the same key keeps the selected day, another one
// drops it.
void MavuActivityTrend::setChart(const QString& key, const QString& title,
                                 QList<MavuChartDatum> points, const QColor& color,
                                 bool showRecorded, bool fromMinimum) {
  if (key != _key) _selected.reset();
  _key = key;
  _title->setText(title);
  _plot->setAccessibleName(title);
  _points = std::move(points);
  _color = color;
  _showRecorded = showRecorded;
  _fromMinimum = fromMinimum;
  // A refresh may bring fewer points: index 6 is dropped when only 5 remain, while index 4 stays.
  if (_selected && *_selected >= _points.size()) _selected.reset();
  rebuild();
}

// Takes the index unchecked, and none clears the selection; rebuild hides the selection line for
// an index outside the points.
void MavuActivityTrend::select(std::optional<int> index) {
  _selected = index;
  rebuild();
}

void MavuActivityTrend::rebuild() {
  // Comes first because the legend and the axis labels below are taken from it, as is the scale of
  // the next paint.
  _axis = mavu::activity::trendAxis(_points, _showRecorded, _fromMinimum);
  const MavuTheme theme = mavuTheme();
  const QString muted = recordedColour().name();
  _title->setStyleSheet(
      QStringLiteral("color: %1; font-weight: 700;").arg(theme.scheme.onSurface.name()));
  // One manual point is enough to change the wording for the whole line.
  const bool anyManual =
      std::any_of(_points.begin(), _points.end(), [](const MavuChartDatum& p) { return p.manual; });
  // Follows the computed axis rather than the flag passed to setChart, so the legend agrees with
  // the scale in use.
  _legend->setVisible(_axis.showRecorded);
  _shownLegend->setText(QStringLiteral("● ") +
                        mavuFeedText(anyManual ? "На экране" : "Итог с имитацией"));
  _shownLegend->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(_color.name()));
  _recordedLegend->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(muted));
  const bool valid = _selected && *_selected >= 0 && *_selected < _points.size();
  _selection->setVisible(valid);
  if (valid) _selection->setText(mavu::activity::selectionText(_points.at(*_selected)));
  _selection->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(_color.name()));
  // A single point with a shown value brings up the chart; points without one leave the empty line
  // in its place.
  const bool any = std::any_of(_points.begin(), _points.end(),
                               [](const MavuChartDatum& p) { return p.shown().has_value(); });
  _chart->setVisible(any);
  _empty->setVisible(!any);
  _empty->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(muted));
  // Same order as the labels were appended, top to bottom.
  const qint64 values[] = {_axis.high, _axis.middle(), _axis.low};
  for (int i = 0; i < 3; ++i) {
    _axisLabels[i]->setText(mavu::activity::axisLabel(values[i]));
    _axisLabels[i]->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(muted));
  }
  _plot->update();
  _days->update();
}
