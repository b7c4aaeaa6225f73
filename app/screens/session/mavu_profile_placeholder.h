// The profile tab until the profile screens are part of the build: the
// account's name, "Проверить API" (server diagnostics on a page of its own)
// and "Выйти из аккаунта".
#pragma once

#include <QtWidgets/QWidget>

class MavuAppState;
class MavuHomeContext;
class QLabel;
class QPushButton;

class MavuProfilePlaceholder : public QWidget {
  Q_OBJECT

 public:
  MavuProfilePlaceholder(MavuAppState& state, const MavuHomeContext& home,
                         QWidget* parent = nullptr);

 private:
  void rebuild();
  void openDiagnostics();

  MavuAppState& _state;
  const MavuHomeContext& _home;
  QLabel* _name;
  QPushButton* _logout;
  QPushButton* _diagnostics;
};
