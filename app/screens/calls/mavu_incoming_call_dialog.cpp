/*
 * Shows a ringing call as a window-modal dialog and turns its end into an optional bool. The
 * constructor starts two timers: one ends the ring after the clamped number of seconds, the other
 * asks the supplied check whether the call still rings. Both lead to dismiss(), which finishes the
 * dialog with kDismissed, while the buttons finish it with Accepted or Rejected. ask() waits for
 * that finish, maps the result code and schedules the dialog's deletion, so the caller doesn't
 * delete it.
 */
#include "screens/calls/mavu_incoming_call_dialog.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <QCoro/QCoroSignal>

#include <algorithm>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "screens/calls/mavu_call_texts.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_account_name.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"

// The ring time is clamped to 1..90 s: an expiresIn of 0 gives 1, 45 stays 45 and 600 becomes 90.
// Both timers start here, not in ask(), so the ring already runs down before the dialog is shown.
MavuIncomingCallDialog::MavuIncomingCallDialog(bool video, qint64 expiresIn,
                                               std::optional<MavuActivityPerson> caller,
                                               std::function<QCoro::Task<bool>()> isStillRinging,
                                               MavuCallTimings timings, QWidget* parent)
    : MavuDialog(callText(video ? QStringLiteral("Входящий видеозвонок")
                                : QStringLiteral("Входящий аудиозвонок")),
                 parent),
      _isStillRinging(std::move(isStillRinging)),
      _seconds(static_cast<int>(std::clamp<qint64>(expiresIn, 1, 90))) {
  setObjectName(QStringLiteral("incomingCallDialog"));
  const QString name =
      caller && !caller->name.isEmpty() ? caller->name : callText(QStringLiteral("Собеседник"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setSpacing(10);
  auto* icon = new QLabel;
  icon->setPixmap(
      mavuIcon(video ? QStringLiteral("videocam") : QStringLiteral("call"), MavuColors::primary())
          .pixmap(36, 36));
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* avatar = new MavuAvatar(name, caller ? caller->picture.value_or(QString()) : QString(), 39);
  column->addWidget(avatar, 0, Qt::AlignHCenter);
  MavuTextStyle style = mavuTheme().text.titleLarge;
  style.size = 20;
  style.weight = 700;
  auto* title = new MavuAccountName(name, caller ? caller->badges : QStringList(), style, 15);
  title->setObjectName(QStringLiteral("incomingCaller"));
  column->addWidget(title, 0, Qt::AlignHCenter);
  setContent(content);
  MavuButton* decline =
      addButton(callText(QStringLiteral("Отклонить")), MavuButton::Kind::Outlined, Rejected);
  decline->setObjectName(QStringLiteral("incomingDecline"));
  decline->setIcon(mavuIcon(QStringLiteral("call_end"), mavuTheme().scheme.error));
  MavuButton* answer =
      addButton(callText(QStringLiteral("Ответить")), MavuButton::Kind::Filled, Accepted);
  answer->setObjectName(QStringLiteral("incomingAnswer"));
  answer->setIcon(mavuIcon(video ? QStringLiteral("videocam") : QStringLiteral("call"),
                           mavuTheme().scheme.onPrimary));
  mavuTabInReadingOrder(this);
  answer->setFocus();

  _timeout.setSingleShot(true);
  connect(&_timeout, &QTimer::timeout, this, &MavuIncomingCallDialog::dismiss);
  _timeout.start(std::chrono::seconds(_seconds));
  _statusTimer.setInterval(timings.ringCheck);
  connect(&_statusTimer, &QTimer::timeout, this,
          [this] { mavuLaunch(this, checkStatus(), "Ring check"); });
  _statusTimer.start();
}

MavuIncomingCallDialog::~MavuIncomingCallDialog() {
  _timeout.stop();
  _statusTimer.stop();
}

// Escape neither answers nor declines: the call keeps ringing until a choice.
void MavuIncomingCallDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return;
  MavuDialog::keyPressEvent(event);
}

// Skipped while an earlier check is still waiting, so a slow answer doesn't pile up requests at
// each timer tick.
QCoro::Task<void> MavuIncomingCallDialog::checkStatus() {
  if (_checking || _dismissed || !_isStillRinging) co_return;
  // The dialog may be deleted during the wait below; members are touched again only after this
  // pointer is tested.
  QPointer<MavuIncomingCallDialog> self(this);
  _checking = true;
  bool ringing = true;
  // Tells a real answer from a failed check: only a completed check that returned false dismisses
  // the dialog.
  bool known = false;
  try {
    auto asking = _isStillRinging();
    ringing = co_await std::move(asking);
    known = true;
  } catch (...) {
    // A failing check leaves the dialog up.
  }
  if (!self) co_return;
  _checking = false;
  if (known && !ringing) dismiss();
}

// The flag makes a second call do nothing, for instance when the ring runs out and a late status
// check also reports the end. done() emits finished, which wakes ask().
void MavuIncomingCallDialog::dismiss() {
  if (_dismissed) return;
  _dismissed = true;
  _timeout.stop();
  _statusTimer.stop();
  done(kDismissed);
}

QCoro::Task<std::optional<bool>> MavuIncomingCallDialog::ask(MavuIncomingCallDialog* dialog) {
  QPointer<MavuIncomingCallDialog> guard(dialog);
  dialog->setModal(true);
  dialog->open();
  // A dialog that goes with its page counts as refused.
  auto finishing = mavuSignalOrGone(dialog, &QDialog::finished);
  const std::optional<int> answer = co_await std::move(finishing);
  // No value means the dialog was destroyed before finishing; it becomes Rejected and so false,
  // which the caller treats as a decline.
  const int result = answer.value_or(QDialog::Rejected);
  if (guard) guard->deleteLater();
  if (result == Accepted) co_return true;
  if (result == Rejected) co_return false;
  // What remains is kDismissed: nobody chose, so the caller neither opens the call nor declines
  // it.
  co_return std::nullopt;
}
