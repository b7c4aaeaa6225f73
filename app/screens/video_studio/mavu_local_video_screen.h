// The local video studio: one centred column (at most 680 points) over the
// studio's state. The screen owns the pickers and opening files; everything
// else is the state's.
#pragma once

#include <QtWidgets/QWidget>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class MavuLocalVideoState;
class MavuSwitch;
class MavuVideoExamples;
class MavuVideoModePicker;
class MavuVideoProgress;

class MavuLocalVideoScreen : public QWidget {
  Q_OBJECT

 public:
  // Reads the stored folders when shown the first time.
  explicit MavuLocalVideoScreen(MavuLocalVideoState* state, QWidget* parent = nullptr);

  MavuLocalVideoState* state() const { return _state; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  void chooseEngineFolder();
  void chooseOutputFolder();
  void choosePhoto();
  void open(const QString& path);

  MavuLocalVideoState* _state;
  bool _started = false;
  QWidget* _hero;
  MavuSwitch* _hostSwitch;
  QLabel* _hostSubtitle;
  QLabel* _phoneLine;
  QWidget* _generation;
  QComboBox* _model;
  QLabel* _base;
  QWidget* _presetRow;
  QComboBox* _preset;
  MavuVideoModePicker* _mode;
  QWidget* _photoTile;
  QPushButton* _photoPick;
  QPushButton* _photoRemove;
  QLabel* _promptLabel;
  QPlainTextEdit* _prompt;
  QLabel* _counter;
  MavuVideoExamples* _examples;
  QLabel* _summary;
  QPushButton* _generate;
  QPushButton* _stop;
  QPushButton* _engineButton;
  QPushButton* _outputButton;
  QLabel* _folders;
  MavuVideoProgress* _progress;
  QLabel* _error;
  QWidget* _resultCard;
  QLabel* _resultPath;
  QLabel* _notice;
};
