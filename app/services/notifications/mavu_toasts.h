// The desktop's toast facility as the notification centre uses it: set up
// with the application's identity, tell the payload of a toast that launched
// the application, show and cancel toasts by toast id, report taps.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <optional>

struct MavuToastIdentity {
  QString appName = QStringLiteral("Mavu");
  QString userModelId = QStringLiteral("Mavu.Social.Desktop.1");
  QString activatorGuid = QStringLiteral("584bcf7e-8cf8-421c-872f-3d53e73570ce");
};

class MavuToasts : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Throws std::runtime_error with the failure's text when toasts are not available.
  virtual QCoro::Task<void> initialize(MavuToastIdentity identity) = 0;
  // The payload of the toast that launched the application; none when it was
  // not launched by one. May throw.
  virtual QCoro::Task<std::optional<QString>> launchPayload() = 0;
  // Neither waits for the desktop: a silent one stalls nothing.
  virtual void show(int toastId, const QString& title, const QString& body,
                    const QString& payload) = 0;
  virtual void cancel(int toastId) = 0;

 Q_SIGNALS:
  // A toast of ours was tapped; the payload it was shown with.
  void tapped(const QString& payload);
};
