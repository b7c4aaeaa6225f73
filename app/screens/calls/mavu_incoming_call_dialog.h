// The ringing dialog of an incoming call: the caller, "Ответить" and
// "Отклонить"; it closes by itself when the ring runs out or a status check
// (every 3 s, one at a time) no longer reports the call answerable.
#pragma once

#include <QtCore/QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/people/mavu_activity_person.h"
#include "services/realtime/mavu_call_timings.h"
#include "widgets/common/mavu_dialog.h"

class MavuIncomingCallDialog : public MavuDialog {
  Q_OBJECT

 public:
  // The dialog's own result when it dismissed itself (no answer).
  static constexpr int kDismissed = 2;

  MavuIncomingCallDialog(bool video, qint64 expiresIn, std::optional<MavuActivityPerson> caller,
                         std::function<QCoro::Task<bool>()> isStillRinging,
                         MavuCallTimings timings = {}, QWidget* parent = nullptr);
  ~MavuIncomingCallDialog() override;

  // Seconds until the dialog dismisses itself (1..90).
  int ringSeconds() const { return _seconds; }
  bool dismissed() const { return _dismissed; }

  // Shows the dialog and completes with true (answer), false (decline) or
  // none (dismissed, or the dialog went).
  static QCoro::Task<std::optional<bool>> ask(MavuIncomingCallDialog* dialog);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QCoro::Task<void> checkStatus();
  void dismiss();

  std::function<QCoro::Task<bool>()> _isStillRinging;
  QTimer _timeout;
  QTimer _statusTimer;
  int _seconds = 1;
  bool _checking = false;
  bool _dismissed = false;
};
