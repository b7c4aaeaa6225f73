// GoogleTest entry for every suite: a QApplication exists before any test runs,
// so widgets, timers, sockets and QCoro tasks work on the test's own thread.
#include <QtCore/QAbstractEventDispatcher>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("mavu-tests"));
  QCoreApplication::setApplicationName(QStringLiteral("mavu-tests"));
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // What the last test left queued (deferred deletions, the ends of waits on
  // objects that went) runs now, as the next test would have let it: the
  // leak check at exit then sees only what really stays.
  for (int round = 0; round < 100; ++round) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents)) break;
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return result;
}
