// The signed-in page until the home screen is part of the build: the account's
// name, server diagnostics and sign-out.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class MavuAppState;
class QLabel;
class QPushButton;
class QStackedLayout;

class MavuSignedInView : public QWidget {
  Q_OBJECT

 public:
  explicit MavuSignedInView(MavuAppState& state, QWidget* parent = nullptr);

 private:
  void rebuild();
  void openDiagnostics();
  void closeDiagnostics();

  MavuAppState& _state;
  QStackedLayout* _pages;
  QLabel* _name;
  QPushButton* _logout;
  QPushButton* _diagnostics;
  QWidget* _panel = nullptr;
  bool _signingOut = false;
};
