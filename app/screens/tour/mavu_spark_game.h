// "Поймай искры": the spark mini-game's sheet content over its state.
#pragma once

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/tour/mavu_spark_game_state.h"

class QLabel;
class QPushButton;
class QStackedLayout;

class MavuSparkGame : public QWidget {
  Q_OBJECT

 public:
  explicit MavuSparkGame(MavuSparkGameState* state, QWidget* parent = nullptr);

  MavuSparkGameState& state() const { return *_state; }
  QPushButton* cell(int index) const { return _cells.at(index); }
  QPushButton* startButton() const { return _start; }
  QPushButton* doneButton() const { return _done; }
  QLabel* line() const { return _line; }

 Q_SIGNALS:
  // "Готово": the number caught.
  void done(int caught);

 private:
  void refresh();

  MavuSparkGameState* _state;
  QLabel* _line;
  QLabel* _intro;
  QPushButton* _start;
  QPushButton* _done;
  QWidget* _grid;
  QList<QPushButton*> _cells;
};

// Opens the game in a sheet over the window of `anchor`: the caught count
// when "Готово" closed it, none when it was dismissed otherwise.
QCoro::Task<std::optional<int>> showMavuSparkGame(QWidget* anchor,
                                                  MavuSparkGameState* state = nullptr);
