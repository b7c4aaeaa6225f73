// Toasts through the desktop's notification service
// (org.freedesktop.Notifications) on a given bus. Shows without waiting for
// the daemon's reply, replaces a toast whose id recurs, closes by toast id,
// and reports a tap only when the signal comes from the service's current
// owner for a toast shown here, with the payload kept here.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include "services/notifications/mavu_toasts.h"

class MavuDbusToasts : public MavuToasts {
  Q_OBJECT

 public:
  static constexpr int kKept = 100;

  explicit MavuDbusToasts(QDBusConnection bus, QObject* parent = nullptr);

  QCoro::Task<void> initialize(MavuToastIdentity identity) override;
  // A desktop toast cannot launch the application here: always none.
  QCoro::Task<std::optional<QString>> launchPayload() override;
  void show(int toastId, const QString& title, const QString& body,
            const QString& payload) override;
  void cancel(int toastId) override;

  bool bodyMarkup() const { return _markup; }
  // The daemon's id of a toast id, 0 while unknown.
  uint daemonId(int toastId) const { return _shown.value(toastId).daemonId; }

 private Q_SLOTS:
  void onAction(const QDBusMessage& message);

 private:
  struct Shown {
    uint daemonId = 0;
    QString payload;
  };
  QCoro::Task<void> checkTap(QString sender, uint daemonId);
  QCoro::Task<void> showNow(int toastId, QString title, QString body);
  std::optional<int> toastOf(uint daemonId) const;
  void keep(int toastId, Shown shown);

  QDBusConnection _bus;
  MavuToastIdentity _identity;
  bool _markup = false;
  bool _listening = false;
  QHash<int, Shown> _shown;
  QList<int> _order;  // oldest first
};

// `&`, `<` and `>` as entities, for daemons that read a body as markup.
QString mavuEscapeToastMarkup(const QString& text);
