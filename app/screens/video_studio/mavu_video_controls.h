// The video studio's small controls: each shows the value it is given and
// calls its handler; without a handler it is shown disabled.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class MavuChip;

// A card with the stage text, the percentage while running with a known
// progress, and a bar (moving without a value when there is none).
class MavuVideoProgress : public QWidget {
  Q_OBJECT

 public:
  explicit MavuVideoProgress(QWidget* parent = nullptr);
  void show(const QString& stage, std::optional<double> progress, bool running);
  QString text() const;

 private:
  QLabel* _text;
  QProgressBar* _bar;
};

// "По описанию" / "Оживить фото" as two chips 8 points apart.
class MavuVideoModePicker : public QWidget {
  Q_OBJECT

 public:
  explicit MavuVideoModePicker(QWidget* parent = nullptr);
  void show(bool photoMode, std::function<void(bool)> onChange);

 private:
  MavuChip* _text;
  MavuChip* _photo;
  std::function<void(bool)> _onChange;
};

// The mode's example prompts as chips; a chip puts its prompt in the editor.
class MavuVideoExamples : public QWidget {
  Q_OBJECT

 public:
  explicit MavuVideoExamples(QWidget* parent = nullptr);
  void show(bool photoMode, std::function<void(const QString&)> onChoose);

 private:
  std::optional<bool> _shownMode;
  std::function<void(const QString&)> _onChoose;
};
