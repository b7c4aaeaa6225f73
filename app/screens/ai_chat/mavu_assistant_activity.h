// The card of a running answer: the waiting time, three dots in a wave, the
// current progress text (announced to screen readers), the steps so far and,
// after half a minute, the hint that the request can be stopped. Its clock
// ticks only while its page is on top; the dots rest under reduced motion.
#pragma once

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "services/ai_chat/mavu_assistant_activity_state.h"

class QLabel;
class QToolButton;

class MavuAssistantActivity : public QWidget {
  Q_OBJECT

 public:
  // `now` is the brain's clock.
  MavuAssistantActivity(QString label, std::optional<qint64> startedMs, std::function<qint64()> now,
                        QWidget* parent = nullptr);

  void update(const QString& label, std::optional<qint64> startedMs);
  const MavuAssistantActivityState& state() const { return _state; }
  bool ticking() const { return _timer.isActive(); }
  // The dots' phase, 0 to 1.
  double phase() const { return _phase; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void tick();
  void refresh();
  void followMotion();

  std::function<qint64()> _now;
  MavuAssistantActivityState _state;
  QTimer _timer;
  QVariantAnimation _dots;
  double _phase = 0.5;
  QLabel* _time;
  QLabel* _label;
  QWidget* _dotsArea;
  QToolButton* _stagesToggle;
  QLabel* _stages;
  QLabel* _stopHint;
};
