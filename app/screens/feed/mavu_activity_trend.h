// One trend chart of the activity card: title, legend, the selected day's
// line, the value axis, the plot (painted from MavuTrendGeometry) with the
// day numbers under it, or the line that the chart comes after the first
// reading. A tap on the plot selects a day; another metric starts afresh.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

#include "services/feed/mavu_ai_activity_card_state.h"

class QLabel;

class MavuActivityTrend : public QWidget {
  Q_OBJECT

 public:
  explicit MavuActivityTrend(QWidget* parent = nullptr);

  // `key` names the metric: another key clears the selection.
  void setChart(const QString& key, const QString& title, QList<MavuChartDatum> points,
                const QColor& color, bool showRecorded, bool fromMinimum);
  void select(std::optional<int> index);

  const std::optional<int>& selected() const { return _selected; }
  const MavuTrendAxis& axis() const { return _axis; }
  QLabel* title() const { return _title; }
  QLabel* shownLegend() const { return _shownLegend; }
  QLabel* recordedLegend() const { return _recordedLegend; }
  QLabel* selectionLine() const { return _selection; }
  QLabel* emptyLine() const { return _empty; }
  QWidget* plot() const { return _plot; }
  const QList<QLabel*>& axisLabels() const { return _axisLabels; }

  // What the plot paints with.
  const QList<MavuChartDatum>& points() const { return _points; }
  QColor color() const { return _color; }
  bool drawsRecorded() const { return _axis.showRecorded; }

 private:
  void rebuild();

  QString _key;
  QList<MavuChartDatum> _points;
  QColor _color;
  bool _showRecorded = false;
  bool _fromMinimum = false;
  MavuTrendAxis _axis;
  std::optional<int> _selected;
  QLabel* _title = nullptr;
  QWidget* _legend = nullptr;
  QLabel* _shownLegend = nullptr;
  QLabel* _recordedLegend = nullptr;
  QLabel* _selection = nullptr;
  QWidget* _chart = nullptr;
  QList<QLabel*> _axisLabels;
  QWidget* _plot = nullptr;
  QWidget* _days = nullptr;
  QLabel* _empty = nullptr;
};
