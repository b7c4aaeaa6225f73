// The yardstick for the program's start: a Qt window with one label.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel window(QStringLiteral("Mavu"));
  window.resize(1100, 720);
  window.show();
  return app.exec();
}
