/*
 * Turns an event into a page on the stack and tracks which event page is in front. A request runs
 * from `openEvent` through `reporting` into `showEvent`, which builds the arguments and a key,
 * stops if that key is in front, consults the call check, then pushes the page and waits.
 * `remember` and `forget` bracket that wait and maintain `_front` and `_earlier`, while the inbox
 * needs just a flag. The router can be destroyed while a coroutine is suspended, so each one holds
 * a QPointer and tests it before using members again.
 */
#include "screens/notifications/mavu_event_router.h"

#include "base/mavu_launch.h"
#include "l10n/mavu_text.h"
#include "screens/home/mavu_titled_page.h"
#include "screens/notifications/mavu_notification_details.h"
#include "screens/notifications/mavu_notification_texts.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_pending_section.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

// A page of a destination this build has no screen for yet.
QWidget* pendingPage(MavuActivityDestination destination) {
  using D = MavuActivityDestination;
  QString title;
  QString icon;
  switch (destination) {
    case D::conversation:
    case D::chat:
      title = mavuNotificationText(QStringLiteral("Переписка"));
      icon = QStringLiteral("chat_bubble_outline");
      break;
    case D::requests:
      title = mavuNotificationText(QStringLiteral("Заявки в друзья"));
      icon = QStringLiteral("person_add_alt_1");
      break;
    case D::profile:
      title = mavuNotificationText(QStringLiteral("Профиль"));
      icon = QStringLiteral("person");
      break;
    case D::call:
      title = mavuNotificationText(QStringLiteral("Звонок"));
      icon = QStringLiteral("call");
      break;
    case D::post:
      title = mavuNotificationText(QStringLiteral("Публикация"));
      icon = QStringLiteral("article");
      break;
    case D::watch:
    case D::details:
      title = mavuNotificationText(QStringLiteral("Уведомление"));
      icon = QStringLiteral("notifications_none");
      break;
  }
  auto* page = new MavuTitledPage(mavuNavigationText(title), new MavuPendingSection(title, icon));
  page->setObjectName(QStringLiteral("pendingEventPage"));
  return page;
}

}  // namespace

MavuEventKey MavuEventKey::of(const MavuNotificationEvent& event,
                              const MavuActivityTarget& target) {
  // Equality compares these five fields, so the same event with a different `openComments` counts
  // as another page.
  MavuEventKey key;
  key.eventId = event.idText();
  key.destination = target.destination;
  key.targetId = target.targetId;
  key.openComments = target.openComments;
  key.isPhoto = target.isPhoto;
  return key;
}

MavuEventRouter::MavuEventRouter(MavuPageStack& stack, MavuEventPages pages, QString siteHost)
    : QObject(&stack), _stack(stack), _pages(std::move(pages)), _siteHost(std::move(siteHost)) {
  setObjectName(QStringLiteral("eventRouter"));
}

MavuEventRouter& MavuEventRouter::of(MavuPageStack& stack,
                                     const std::function<MavuEventPages()>& pages,
                                     const QString& siteHost) {
  // The constructor makes the router a direct child of the stack, which is what this search relies
  // on. Once one is found, `pages` is not called and `siteHost` is ignored.
  if (auto* router = stack.findChild<MavuEventRouter*>(QString(), Qt::FindDirectChildrenOnly))
    return *router;
  return *new MavuEventRouter(stack, pages(), siteHost);
}

QWidget* MavuEventRouter::defaultPage(const MavuEventPageArgs& args) {
  if (args.target.destination == MavuActivityDestination::details ||
      args.target.destination == MavuActivityDestination::watch)
    return new MavuNotificationDetails(args.event);
  return pendingPage(args.target.destination);
}

QWidget* MavuEventRouter::makePage(const MavuEventPageArgs& args) const {
  // The destination's numeric value is the array index, so it has to stay below 8.
  const MavuEventPageFactory& factory = _pages[args.target.destination];
  return factory ? factory(args) : defaultPage(args);
}

bool MavuEventRouter::inFront(const MavuEventKey& key) const {
  // The QPointer turns null if the page is destroyed, and the stack check fails once something is
  // pushed over it. An event covered by another page is therefore opened again, not treated as a
  // repeat.
  return _front && _front->page && _stack.top() == _front->page && _front->key == key;
}

int MavuEventRouter::remember(const MavuEventKey& key, QWidget* page) {
  Front front;
  front.key = key;
  front.page = page;
  front.serial = ++_serial;
  // Saves the pair being replaced, possibly none, under the new serial. Opening A then B gives
  // serials 1 and 2, with `_earlier` holding none for 1 and A for 2.
  _earlier.insert(front.serial, _front);
  _front = front;
  return front.serial;
}

// Pages opened over each other may close in any order: the older page's pair
// comes back only while that page is still in the stack.
void MavuEventRouter::forget(int serial) {
  const std::optional<Front> previous = _earlier.take(serial);
  // With A as 1 and B as 2, closing B restores A. If A closes first, its entry is dropped and the
  // front stays B; when B closes later, A is no longer in the stack and the front becomes empty.
  if (!_front || _front->serial != serial) return;
  if (previous && previous->page && _stack.contains(previous->page))
    _front = previous;
  else
    _front.reset();
}

void MavuEventRouter::report(const std::exception_ptr& failure) {
  MavuSnackBar::show(
      &_stack,
      mavuFailureText(failure, mavuNotificationText(QStringLiteral("Не удалось открыть"))));
}

void MavuEventRouter::openEvent(const MavuNotificationEvent& event) {
  mavuLaunch(this, reporting(showEvent(event)), "Open notification event");
}

void MavuEventRouter::openInbox() {
  mavuLaunch(this, reporting(showInbox()), "Open notifications");
}

QCoro::Task<void> MavuEventRouter::reporting(QCoro::Task<void> task) {
  QPointer<MavuEventRouter> self(this);
  try {
    co_await std::move(task);
  } catch (...) {
    // The failure ends here. If the router died during the wait there is nothing left to report
    // through, so it is dropped.
    if (self) self->report(std::current_exception());
  }
}

QCoro::Task<void> MavuEventRouter::showEvent(MavuNotificationEvent event) {
  QPointer<MavuEventRouter> self(this);
  MavuEventPageArgs args;
  // Target and actor are read before the event is moved into `args`; the order matters because
  // `event` is moved from afterwards.
  args.target = event.target();
  args.actor = event.actor(_siteHost);
  args.event = std::move(event);
  const MavuEventKey key = MavuEventKey::of(args.event, args.target);
  if (inFront(key)) co_return;

  if (args.target.destination == MavuActivityDestination::call && _pages.checkIncoming) {
    auto checking = _pages.checkIncoming(args.target.targetId);
    const bool shown = co_await std::move(checking);
    if (!self || shown) co_return;
    // Another request may have opened the same event while the check was pending, so the key is
    // compared a second time.
    if (inFront(key)) co_return;
  }

  QWidget* page = makePage(args);
  // The serial identifies this particular opening, so `forget` can undo it even after other pages
  // have changed `_front`.
  const int serial = remember(key, page);
  std::exception_ptr failure;
  auto waiting = _stack.pushAndWait(page);
  try {
    co_await std::move(waiting);
  } catch (...) {
    // Held back so that `forget` runs on both outcomes before the failure goes on to the caller.
    failure = std::current_exception();
  }
  if (self) forget(serial);
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> MavuEventRouter::showInbox() {
  QPointer<MavuEventRouter> self(this);
  if (_inboxOpen) co_return;
  // Set before the push, so a second request during the wait returns at once. Building the page
  // happens inside the `try`, so a factory that throws also gets the flag cleared.
  _inboxOpen = true;
  std::exception_ptr failure;
  try {
    auto waiting = _stack.pushAndWait(_pages.inbox());
    co_await std::move(waiting);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) _inboxOpen = false;
  if (failure) std::rethrow_exception(failure);
}
