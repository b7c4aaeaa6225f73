/*
 * Keeps the pages above the root in _pages, lowest first, and shows the last one through a stacked
 * layout. A page leaves through close(), which unlists it before its deferred deletion, or by
 * being destroyed elsewhere, which the destroyed() handler notices; both ways show the new top and
 * emit topChanged(). back() is close() with the guards asked first.
 */
#include "widgets/common/mavu_page_stack.h"

#include <QtWidgets/QStackedLayout>

#include "base/mavu_signal_wait.h"

MavuBackGuard::MavuBackGuard(QWidget* owner, std::function<bool()> allowBack)
    : QObject(owner), _allowBack(std::move(allowBack)) {}

MavuPageStack::MavuPageStack(QWidget* root, QWidget* parent)
    : QWidget(parent), _layout(new QStackedLayout(this)), _root(root) {
  setObjectName(QStringLiteral("pageStack"));
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->addWidget(root);
}

// The pages go with the stack; their ends no longer move the top.
MavuPageStack::~MavuPageStack() {
  // ~QWidget deletes the child pages after _pages is gone, so their handlers have to be cut while
  // the members still exist.
  for (QWidget* page : std::as_const(_pages)) disconnect(page, nullptr, this, nullptr);
  _pages.clear();
}

void MavuPageStack::push(QWidget* page) {
  _pages.append(page);
  _layout->addWidget(page);
  _layout->setCurrentWidget(page);
  connect(page, &QObject::destroyed, this, [this, page] {
    // close() has already unlisted its pages, so nothing more happens for them. `page` is being
    // destroyed here and serves only as a value to compare.
    if (!_pages.removeOne(page)) return;
    _layout->setCurrentWidget(top());
    Q_EMIT topChanged();
  });
  page->setFocus(Qt::OtherFocusReason);
  Q_EMIT topChanged();
}

QCoro::Task<> MavuPageStack::pushAndWait(QWidget* page) {
  auto closed = mavuSignalOrGone(page, &QObject::destroyed);
  push(page);
  co_await std::move(closed);
}

bool MavuPageStack::back() {
  if (_pages.isEmpty()) return false;
  QWidget* page = _pages.last();
  // The search is recursive, so guards deep inside the page count too; the first refusal ends the
  // request.
  for (const MavuBackGuard* guard : page->findChildren<MavuBackGuard*>()) {
    if (!guard->allowBack()) return false;
  }
  close(page);
  return true;
}

void MavuPageStack::close(QWidget* page) {
  const qsizetype at = _pages.indexOf(page);
  if (at < 0) return;
  // Closes from the top down: with pages A, B and C, close(B) takes C, then B, and leaves A on
  // top.
  while (_pages.size() > at) {
    QWidget* closing = _pages.takeLast();
    _layout->removeWidget(closing);
    closing->hide();
    // Deferred, so that code of the page which asked for the closing can still finish.
    closing->deleteLater();
  }
  _layout->setCurrentWidget(top());
  top()->setFocus(Qt::OtherFocusReason);
  Q_EMIT topChanged();
}

QWidget* MavuPageStack::top() const { return _pages.isEmpty() ? _root : _pages.last(); }

int MavuPageStack::depth() const { return static_cast<int>(_pages.size()); }

QWidget* MavuPageStack::pageOf(const QWidget* widget) const {
  for (const QWidget* at = widget; at; at = at->parentWidget()) {
    if (at->parentWidget() == this) return const_cast<QWidget*>(at);
  }
  return nullptr;
}

bool MavuPageStack::isOnTop(const QWidget* widget) const { return pageOf(widget) == top(); }

MavuPageStack* MavuPageStack::of(const QWidget* widget) {
  for (QWidget* at = widget ? widget->parentWidget() : nullptr; at; at = at->parentWidget()) {
    if (auto* stack = qobject_cast<MavuPageStack*>(at)) return stack;
  }
  return nullptr;
}

bool MavuPageStack::onTop(const QWidget* widget) {
  const MavuPageStack* stack = of(widget);
  return !stack || stack->isOnTop(widget);
}

bool MavuPageStack::resumed(const QWidget* widget) {
  const QWidget* window = widget->window();
  return window->isVisible() && !window->isMinimized();
}
