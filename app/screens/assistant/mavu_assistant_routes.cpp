/*
 * Works out whether the page on top has room for the floating button and hands the answer to
 * `_changed`. Two sources feed it: the followed stack's `topChanged`, which updates at once, and
 * an application-wide event filter on shown and hidden windows and sheets, which only schedules an
 * update. Scheduled requests collapse into one zero-delay timer, and an immediate update in
 * between clears the flag, so the timer then does nothing.
 */
#include "screens/assistant/mavu_assistant_routes.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include "widgets/common/mavu_assistant_room.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_page_stack.h"

MavuAssistantRoutes::MavuAssistantRoutes(std::function<void(bool)> changed, QObject* parent)
    : QObject(parent), _changed(std::move(changed)) {
  // Sheets, dialogs and pop-ups announce themselves only by showing and hiding.
  if (qApp) qApp->installEventFilter(this);
}

MavuAssistantRoutes::~MavuAssistantRoutes() {
  if (qApp) qApp->removeEventFilter(this);
}

void MavuAssistantRoutes::follow(MavuPageStack* stack) {
  disconnect(_topChanged);
  _stack = stack;
  if (stack) {
    _topChanged = connect(stack, &MavuPageStack::topChanged, this, &MavuAssistantRoutes::update);
    // Deferred by a turn, so the routes are not read from inside the stack's destructor. The
    // unique connection keeps a stack that is followed twice from scheduling twice.
    connect(stack, &QObject::destroyed, this, &MavuAssistantRoutes::scheduleUpdate,
            Qt::UniqueConnection);
  }
  update();
}

int MavuAssistantRoutes::routeCount() const { return _stack ? _stack->depth() + 1 : 0; }

bool MavuAssistantRoutes::bottomAligned() const {
  return _stack && mavuHasAssistantRouteSettings<MavuAssistantBottomRouteSettings>(_stack->top());
}

bool MavuAssistantRoutes::covered() const {
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return true;
  if (!_stack) return false;
  const QWidget* window = _stack->window();
  for (const MavuBottomSheet* sheet :
       window->findChildren<MavuBottomSheet*>(Qt::FindDirectChildrenOnly)) {
    if (sheet->isOpen() && sheet->isVisible()) return true;
  }
  return false;
}

bool MavuAssistantRoutes::buttonVisible() const {
  // The count is tested first: 2 or more implies a stack, so `top()` below has one to ask. A depth
  // of 1 gives 2 and passes, a depth of 0 gives 1 and hides the button.
  return routeCount() >= 2 && !covered() &&
         !mavuHasAssistantRouteSettings<MavuAssistantFullscreenRouteSettings>(_stack->top());
}

void MavuAssistantRoutes::update() {
  _updateScheduled = false;
  _changed(buttonVisible());
}

void MavuAssistantRoutes::scheduleUpdate() {
  if (_updateScheduled) return;
  _updateScheduled = true;
  QTimer::singleShot(0, this, [this] {
    if (_updateScheduled) update();
  });
}

// Only watches: false on each path lets the event go on to its widget.
bool MavuAssistantRoutes::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::Show && type != QEvent::Hide) return false;
  if (!watched->isWidgetType()) return false;
  const auto* widget = static_cast<QWidget*>(watched);
  // A sheet going down reports before it hides; its close also counts.
  if (widget->isWindow() || qobject_cast<const MavuBottomSheet*>(widget)) scheduleUpdate();
  return false;
}
