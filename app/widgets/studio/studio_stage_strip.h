// The four steps of a song job, "Идея", "Звук", "Проверка", "Готово", side by
// side: the steps up to the phase's current one are lit, the current bar is
// taller. Changes animate over 350 ms unless motion is reduced.
#pragma once

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QWidget>

#include <array>
#include <optional>

class StudioStageStrip : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSteps = 4;
  static constexpr int kAnimationMs = 350;

  explicit StudioStageStrip(std::optional<QString> phase = std::nullopt, QWidget* parent = nullptr);

  void setPhase(const std::optional<QString>& phase);
  std::optional<int> currentStep() const { return _current; }
  bool isLit(int step) const { return _current && step <= *_current; }
  bool animating() const { return _animation.state() == QAbstractAnimation::Running; }
  static QString stepName(int step);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Bar {
    qreal lit = 0;     // 0..1
    qreal height = 4;  // pixels
  };
  std::array<Bar, kSteps> target() const;

  std::optional<int> _current;
  std::array<Bar, kSteps> _from{};
  std::array<Bar, kSteps> _shown{};
  QVariantAnimation _animation;
};
