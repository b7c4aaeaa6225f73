// GoogleTest entry for every suite: a QApplication exists before any test runs,
// so widgets, timers, sockets and QCoro tasks work on the test's own thread.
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
  return RUN_ALL_TESTS();
}
