// A fixture for suites that drive the whole program's home: the demo account
// signed in and the root's home shown at a chosen width.
#pragma once

#include <QtTest/QTest>

#include "screens/home/home_screen.h"
#include "screens/session/mavu_app.h"
#include "screens/session/mavu_login_state.h"
#include "session_fixture.h"

class SessionHomeFixture : public SessionFixture {
 protected:
  // Signs in and stores the session the root then restores.
  void signIn() {
    MavuLoginState login{MavuSessionOperations(api())};
    login.setLogin(QStringLiteral("demo"));
    login.setPassword(QStringLiteral("mavu-demo"));
    wait(login.signin());
  }

  // The root's home from the stored session, shown at this width; null when
  // it never comes.
  static HomeScreen* home(MavuApp& app, int width, int waitMs = 20000) {
    app.resize(width, 760);
    app.show();
    if (!QTest::qWaitFor([&app] { return app.page()->objectName() == "home"; }, waitMs)) {
      return nullptr;
    }
    return qobject_cast<HomeScreen*>(app.page());
  }
};
