// Opens the page of a notification event over the home, and the inbox. One
// router per page stack (`of`). The same event opened twice in a row (a toast
// tap and a list tap) shows one page: the second finds its key in front. A
// call event asks the incoming-call check first; a page no area provides yet
// is a pending page. Failures of a push reach the user in a snack bar.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <QCoro/QCoroTask>

#include <array>
#include <functional>
#include <optional>

#include "services/notifications/mavu_activity_target.h"
#include "services/notifications/mavu_notification_event.h"

class MavuPageStack;
class QWidget;

// Which event page is in front: the event's id text, and its target.
struct MavuEventKey {
  std::optional<QString> eventId;
  MavuActivityDestination destination = MavuActivityDestination::details;
  QString targetId;
  bool openComments = false;
  bool isPhoto = false;

  static MavuEventKey of(const MavuNotificationEvent& event, const MavuActivityTarget& target);
  bool operator==(const MavuEventKey& other) const = default;
};

// What a page factory is given.
struct MavuEventPageArgs {
  MavuNotificationEvent event;
  MavuActivityTarget target;
  // The person record of the event's `actor`.
  std::optional<MavuActivityPerson> actor;
};

using MavuEventPageFactory = std::function<QWidget*(const MavuEventPageArgs&)>;

// The pages the router opens; an empty slot gives the page the router builds
// itself (details for `details` and `watch`, else a pending page).
struct MavuEventPages {
  std::array<MavuEventPageFactory, 8> byDestination;
  // The inbox page; required.
  std::function<QWidget*()> inbox;
  // The incoming-call check of a call id: true when the call's dialog is or
  // was shown, so no page follows. Answers false when not given.
  std::function<QCoro::Task<bool>(QString)> checkIncoming;

  MavuEventPageFactory& operator[](MavuActivityDestination destination) {
    return byDestination[static_cast<size_t>(destination)];
  }
  const MavuEventPageFactory& operator[](MavuActivityDestination destination) const {
    return byDestination[static_cast<size_t>(destination)];
  }
};

class MavuEventRouter : public QObject {
  Q_OBJECT

 public:
  MavuEventRouter(MavuPageStack& stack, MavuEventPages pages, QString siteHost);

  // The router of `stack`, made with `pages()` on first use.
  static MavuEventRouter& of(MavuPageStack& stack, const std::function<MavuEventPages()>& pages,
                             const QString& siteHost);

  // Both launch their work; a failure shows in a snack bar over the stack.
  void openEvent(const MavuNotificationEvent& event);
  void openInbox();

  // The waiting forms, which pass failures on.
  QCoro::Task<void> showEvent(MavuNotificationEvent event);
  QCoro::Task<void> showInbox();

  bool inboxOpen() const { return _inboxOpen; }
  // The page of the last event opened, while it is open.
  QWidget* eventPage() const { return _front ? _front->page.data() : nullptr; }
  std::optional<MavuEventKey> eventKey() const {
    return _front ? std::optional<MavuEventKey>(_front->key) : std::nullopt;
  }

  // The page an event opens when its slot is empty.
  static QWidget* defaultPage(const MavuEventPageArgs& args);

 private:
  struct Front {
    MavuEventKey key;
    QPointer<QWidget> page;
    int serial = 0;
  };

  bool inFront(const MavuEventKey& key) const;
  // Outside the coroutine: GCC 12 mis-destroys these copies in a frame.
  int remember(const MavuEventKey& key, QWidget* page);
  void forget(int serial);
  QWidget* makePage(const MavuEventPageArgs& args) const;
  void report(const std::exception_ptr& failure);
  QCoro::Task<void> reporting(QCoro::Task<void> task);

  MavuPageStack& _stack;
  MavuEventPages _pages;
  QString _siteHost;
  std::optional<Front> _front;
  // The pair each open page replaced, by the page's serial.
  QHash<int, std::optional<Front>> _earlier;
  int _serial = 0;
  bool _inboxOpen = false;
};
