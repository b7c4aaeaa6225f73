// The call page: the picture of the other side (or the peer's avatar on a
// dark gradient), the status line with the call time, the own preview and
// the controls, on the page's own dark palette. It reads the call engine,
// rebuilds on every change and hands its actions to the engine.
#pragma once

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <functional>

#include "screens/calls/mavu_call_screen_state.h"

class MavuAvatar;
class MavuAccountName;
class MavuCircularProgress;
class QLabel;
class QHBoxLayout;
class QVBoxLayout;
class QAbstractButton;
class QPushButton;
class MavuVideoPanel;

class MavuCallScreen : public QWidget {
  Q_OBJECT

 public:
  // Takes ownership of the engine (disposed when the page goes) and starts it.
  explicit MavuCallScreen(MavuCallScreenState* state, QWidget* parent = nullptr);
  ~MavuCallScreen() override;

  MavuCallScreenState& state() const { return *_state; }
  // The diagnostics text as the sheet shows it.
  QString diagnosticsText() const;
  void openDiagnostics();
  bool compact() const;

 Q_SIGNALS:
  // The page asks its opener to close it.
  void closeRequested();
  // The page asks to be replaced by a fresh outgoing call.
  void retryRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void rebuildControls();
  QAbstractButton* control(const QString& icon, const QString& label, std::function<void()> action,
                           bool danger = false, bool selected = false);

  MavuCallScreenState* _state;
  QLabel* _title;
  QAbstractButton* _info;
  QLabel* _statusLine;
  MavuCircularProgress* _progress;
  QWidget* _middle;
  MavuAvatar* _avatar;
  MavuAccountName* _name;
  MavuVideoPanel* _preview;
  QWidget* _panel;
  QVBoxLayout* _controls;
  QString _controlsKey;
};

// Pushes a call page on the page stack of `from` (its engine made by
// `states`) and waits until it closes; "Повторить звонок" replaces it with a
// fresh outgoing call page.
QCoro::Task<void> openMavuCallScreen(QWidget* from, MavuCallStates states, MavuCallScreenArgs args);
