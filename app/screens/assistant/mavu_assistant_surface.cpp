/*
 * Keeps what the floating button depends on and tells listeners when it changes. `attach()`,
 * `detach()`, `setPanelOpen()` and the route observer's callback store their value and call
 * `changed()`, which queues a single `notify()` for the next turn, so listeners read the final
 * state and not the steps in between.
 */
#include "screens/assistant/mavu_assistant_surface.h"

#include <QtCore/QTimer>

#include "services/assistant/mavu_assistant.h"
#include "widgets/common/mavu_assistant_room.h"

MavuAssistantSurface& MavuAssistantSurface::instance() {
  static MavuAssistantSurface* surface = [] {
    auto* made = new MavuAssistantSurface;  // lives as long as the process
    made->_tellsRoom = true;
    return made;
  }();
  return *surface;
}

MavuAssistantSurface::MavuAssistantSurface(QObject* parent)
    : QObject(parent), _observer([this](bool visible) {
        _buttonVisible = visible;
        changed();
      }) {}

void MavuAssistantSurface::attach(MavuAssistant* assistant, std::function<void()> openPanel) {
  disconnect(_assistantGone);
  _assistant = assistant;
  _openPanel = std::move(openPanel);
  // An assistant that goes without detaching takes its button with it.
  if (assistant)
    _assistantGone = connect(assistant, &QObject::destroyed, this, [this] { changed(); });
  changed();
}

void MavuAssistantSurface::detach(MavuAssistant* assistant) {
  // Null is turned away too, as it would equal an empty `_assistant` and clear the panel state.
  if (!assistant || assistant != _assistant) return;
  disconnect(_assistantGone);
  _assistant = nullptr;
  _openPanel = nullptr;
  _panelOpen = false;
  changed();
}

void MavuAssistantSurface::setPanelOpen(bool open) {
  _panelOpen = open;
  changed();
}

void MavuAssistantSurface::changed() {
  if (_notifyScheduled) return;
  _notifyScheduled = true;
  QTimer::singleShot(0, this, &MavuAssistantSurface::notify);
}

void MavuAssistantSurface::notify() {
  _notifyScheduled = false;
  // An open panel does not count here, unlike in `floating()`: the room stays reserved while the
  // panel hides the button.
  if (_tellsRoom) MavuAssistantRoom::instance().setShown(_assistant && _buttonVisible);
  Q_EMIT notified();
}
