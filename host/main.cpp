// mavu_app: opens the main window, runs the application library inside it and
// answers its channel calls until the window closes.
#include <QtWidgets/QApplication>

#include "host/command_line_arguments.h"
#include "host/main_window.h"

int main(int argc, char** argv) {
  // Taken before QApplication removes the options it understands.
  std::vector<std::string> arguments = commandLineArguments(argc, argv);

  QApplication app(argc, argv);
  // Only the main window's closing ends the program.
  QApplication::setQuitOnLastWindowClosed(false);

  mavu::engine::EngineProject project(QStringLiteral("data"));
  project.setEntryArguments(std::move(arguments));

  auto window = std::make_unique<MainWindow>(project);
  if (!window->open(QStringLiteral("mavu_app"), QPoint(10, 10), QSize(1280, 720))) {
    return 1;
  }
  window->setQuitWhenClosed(true);
  const int code = QApplication::exec();
  window.reset();
  return code;
}
