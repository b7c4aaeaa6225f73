// A small rounded label of a studio state: its icon and text in the state's
// colour over a faint tint of it. The text may shrink with an ellipsis.
#pragma once

#include <QtWidgets/QWidget>

#include "widgets/studio/mavu_studio_state.h"

class MavuStudioBadge : public QWidget {
  Q_OBJECT

 public:
  MavuStudioBadge(MavuStudioState state, QString label, QWidget* parent = nullptr);

  void set(MavuStudioState state, const QString& label);
  MavuStudioState state() const { return _state; }
  const QString& label() const { return _label; }
  QColor foreground() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MavuStudioState _state;
  QString _label;
};
