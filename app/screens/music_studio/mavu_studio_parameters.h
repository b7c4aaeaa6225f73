// The studio's parameters section: the length with its buttons, chips and
// slider (steps of 10 s), the number of variants and the mastering note.
#pragma once

#include <QtWidgets/QWidget>

class MavuMusicStudioScreenState;
class MavuChip;
class MavuIconButton;
class MavuSlider;
class QLabel;

class MavuStudioParameters : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kStep = 10;

  MavuStudioParameters(MavuMusicStudioScreenState& state, QWidget* parent = nullptr);
  void sync();

  MavuSlider* slider() const { return _slider; }
  QList<MavuChip*> durationChips() const { return _durations; }

 private:
  MavuMusicStudioScreenState& _state;
  QLabel* _remixNote;
  QLabel* _durationLine;
  MavuIconButton* _shorter;
  MavuIconButton* _longer;
  QList<MavuChip*> _durations;
  QWidget* _sliderRow;
  MavuSlider* _slider;
  QLabel* _sliderEnd;
  MavuChip* _one;
  MavuChip* _two;
  bool _syncing = false;
};
