// The mobile edition's update dialog: the release's version, build, size and
// change notes, the package's download with its progress, and the hand-over
// to the installer. This desktop program never opens it (it has no updater
// channel and never knows the installed build).
#pragma once

#include <QtWidgets/QDialog>

#include <QCoro/QCoroTask>

#include "screens/settings/mavu_social_update_state.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

class MavuSocialUpdateDialog : public QDialog {
  Q_OBJECT

 public:
  // Takes ownership of `state`.
  explicit MavuSocialUpdateDialog(MavuSocialUpdateState* state, QWidget* parent = nullptr);
  ~MavuSocialUpdateDialog() override;

  MavuSocialUpdateState& state() const { return *_state; }
  QPushButton* mainButton() const { return _main; }
  QPushButton* closeButton() const { return _close; }
  // The progress block, one element for a screen reader.
  QWidget* progress() const { return _progress; }
  QLabel* errorLabel() const { return _errorLabel; }
  QLabel* permissionLabel() const { return _permission; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void reject() override;

 private:
  void sync();

  MavuSocialUpdateState* _state;
  QWidget* _progress;
  QLabel* _progressLine;
  QLabel* _percent;
  QWidget* _bar;
  QLabel* _permission;
  QLabel* _errorLabel;
  QPushButton* _close;
  QPushButton* _main;
};

// Opens the dialog modally over `context` (a click outside does not close
// it) and completes when it closes.
QCoro::Task<void> showSocialUpdate(QWidget* context, MavuSocialUpdateState* state);
