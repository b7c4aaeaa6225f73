// Native notifications and system media controls. The desktop shows
// notifications through the notification centre's own toasts, so all this
// keeps is which player holds the media controls; nothing sets it here, and
// the players compare it with their own names.
#pragma once

#include <QtCore/QString>

#include <QCoro/QCoroTask>

class MavuNativePush {
 public:
  MavuNativePush() = delete;

  // "music", "video" or empty when no player holds the media controls.
  static const QString& currentMediaOwner();

  // Nothing to cancel on the desktop: toasts are closed by the centre itself.
  static QCoro::Task<void> cancelNotification(int id);
  // Clears the media owner when it is `owner`.
  static QCoro::Task<void> stopMedia(QString owner);

  // For tests: the desktop never sets the owner itself.
  static void setMediaOwnerForTesting(const QString& owner);
};
