// The primary button of the sign-in card and the account form: while busy it
// shows a small white progress circle in place of its text and is disabled.
#pragma once

#include "widgets/common/mavu_button.h"

class MavuCircularProgress;

class MavuBusyButton : public MavuButton {
  Q_OBJECT

 public:
  explicit MavuBusyButton(QWidget* parent = nullptr);

  void setLabel(const QString& label);
  const QString& label() const { return _label; }
  void setBusy(bool busy);
  bool busy() const { return _busy; }
  MavuCircularProgress* progress() const { return _progress; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString _label;
  bool _busy = false;
  MavuCircularProgress* _progress;
};
