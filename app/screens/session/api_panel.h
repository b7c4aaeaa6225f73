// Checking the connection to the service: which server the application talks
// to, one diagnostic call or a sweep of typical calls, and the answer as
// indented JSON. The content of the page "Диагностика API".
#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class MavuServices;
class MavuApiPanelState;
class QLabel;
class QPushButton;

class ApiPanel : public QWidget {
  Q_OBJECT

 public:
  explicit ApiPanel(MavuServices& services, QWidget* parent = nullptr);

  static inline const QString kTitle = QStringLiteral("Диагностика API");

  MavuApiPanelState& state() const { return *_state; }

 private:
  void rebuild();

  MavuApiPanelState* _state;
  QList<QPushButton*> _buttons;
  QLabel* _result;
};
