// The one holder that puts the voice assistant within reach on every page:
// which assistant is attached and how to open its panel, whether a panel or
// the AI chat is open, and whether the page on top has room for the floating
// button. Its listeners hear of any number of changes made in one turn of the
// event loop once, after that turn.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

#include "screens/assistant/mavu_assistant_routes.h"
#include "services/assistant/mavu_assistant.h"

class MavuAssistantSurface : public QObject {
  Q_OBJECT

 public:
  // The application's surface, made at first use. Suites may make their own.
  static MavuAssistantSurface& instance();

  explicit MavuAssistantSurface(QObject* parent = nullptr);

  // Follows the routes; the root points it at the signed-in home's stack.
  MavuAssistantRoutes& observer() { return _observer; }
  const MavuAssistantRoutes& observer() const { return _observer; }

  MavuAssistant* assistant() const { return _assistant; }
  const std::function<void()>& openPanel() const { return _openPanel; }
  // The assistant panel or an AI chat is open.
  bool panelOpen() const { return _panelOpen; }
  // The page on top leaves room for the floating button; set by `observer`.
  bool buttonVisible() const { return _buttonVisible; }
  // A notification is pending.
  bool notifyScheduled() const { return _notifyScheduled; }
  // The floating button shows: an assistant, room on the page, no panel.
  bool floating() const { return _assistant && _buttonVisible && !_panelOpen; }

  void attach(MavuAssistant* assistant, std::function<void()> openPanel);
  // Only the attached assistant detaches; another changes nothing.
  void detach(MavuAssistant* assistant);
  void setPanelOpen(bool open);
  // Schedules one notification for this turn.
  void changed();

 Q_SIGNALS:
  void notified();

 private:
  void notify();

  MavuAssistantRoutes _observer;
  QPointer<MavuAssistant> _assistant;
  QMetaObject::Connection _assistantGone;
  std::function<void()> _openPanel;
  bool _panelOpen = false;
  bool _buttonVisible = false;
  bool _notifyScheduled = false;
  // The application's surface tells lower areas of the button's room.
  bool _tellsRoom = false;
};
