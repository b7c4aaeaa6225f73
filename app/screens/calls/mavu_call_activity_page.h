// The body of the "Звонок" page: one call from the activity list — who
// called whom, audio or video, its status and time, "Ответить" while the
// call can be answered and "Переписка" with the other person. Built from
// `MavuCallActivityState`; the opener puts it under its title bar.
#pragma once

#include <QtCore/QPointer>

#include <functional>

#include <QtWidgets/QWidget>
#include "services/people/mavu_activity_person.h"

class MavuCallActivityState;
class QLabel;
class QPushButton;
class QStackedLayout;

class MavuCallActivityPage : public QWidget {
  Q_OBJECT

 public:
  // `openChat` is given the person and his shown name; the page has no
  // "Переписка" without it. The page owns the state.
  MavuCallActivityPage(MavuCallActivityState* state,
                       std::function<void(const MavuActivityPerson&, const QString&)> openChat,
                       QWidget* parent = nullptr);

  MavuCallActivityState* state() const { return _state; }

 private:
  void rebuild();
  void answer();

  MavuCallActivityState* _state;
  std::function<void(const MavuActivityPerson&, const QString&)> _openChat;
  QStackedLayout* _pages;
  QWidget* _record;
};
