// Whether the page on top leaves room for the floating assistant button: it
// follows the home's page stack and what opens above it (bottom sheets, modal
// dialogs, pop-up menus) and reads the top page's route marks.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

#include "widgets/common/mavu_page_stack.h"

class MavuAssistantRoutes : public QObject {
  Q_OBJECT

 public:
  // `changed` runs after every update with the new visibility.
  explicit MavuAssistantRoutes(std::function<void(bool buttonVisible)> changed,
                               QObject* parent = nullptr);
  ~MavuAssistantRoutes() override;

  // Follows `stack` from now on; none (signed out) has no routes.
  void follow(MavuPageStack* stack);
  MavuPageStack* stack() const { return _stack; }

  // The stack's pages with its first page (sign-in or home); 0 without a stack.
  int routeCount() const;
  // The top page starts the button at the bottom right.
  bool bottomAligned() const;
  // Something above the top page: an open bottom sheet, a modal dialog or a
  // pop-up menu.
  bool covered() const;
  bool buttonVisible() const;

  // Reads the routes again now (also done one turn after every change).
  void update();
  bool updateScheduled() const { return _updateScheduled; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleUpdate();

  std::function<void(bool)> _changed;
  QPointer<MavuPageStack> _stack;
  QMetaObject::Connection _topChanged;
  bool _updateScheduled = false;
};
