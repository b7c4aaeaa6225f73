// Drives every Qt animation of the test by hand: time moves only when the
// suite steps it, so a frozen animation is told apart from a slow machine.
#pragma once

#include <QtCore/QAnimationDriver>
#include <QtCore/QCoreApplication>

class SteppedAnimationDriver : public QAnimationDriver {
 public:
  SteppedAnimationDriver() { install(); }
  ~SteppedAnimationDriver() override { uninstall(); }

  // Animations started since the last step join first: Qt starts them
  // through queued calls (two rounds), delivered here, not by waiting.
  void step(qint64 ms) {
    for (int round = 0; round < 2; ++round) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    _elapsed += ms;
    advance();
  }
  qint64 elapsed() const override { return _elapsed; }

 protected:
  // Qt reads the time since the driver started: each start counts from 0.
  void start() override {
    _elapsed = 0;
    QAnimationDriver::start();
  }

 private:
  qint64 _elapsed = 0;
};
