// "Мой Mavu": the robot in its lit room with its level and what it says,
// three care meters, feeding and charging, and the spark game. Touching the
// robot pets it. Everything stays on this computer.
#pragma once

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QWidget>

#include "services/tour/mavu_pet_game_state.h"

class MavuCareButton;
class MavuTourMascot;
class QBoxLayout;
class QLabel;
class QPushButton;

class MavuPetGameScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideWidth = 740;

  explicit MavuPetGameScreen(MavuPetGameState* state = nullptr, QWidget* parent = nullptr);
  ~MavuPetGameScreen() override;

  MavuPetGameState& state() const { return *_state; }
  MavuTourMascot* robot() const { return _robot; }
  QLabel* speech() const { return _speech; }
  QLabel* level() const { return _level; }
  QLabel* saveFailedLine() const { return _saveFailed; }
  QPushButton* feedButton() const;
  QPushButton* chargeButton() const;
  QPushButton* sparkTile() const { return _spark; }
  QWidget* meter(int index) const { return _meters.at(index); }
  bool wide() const { return _wide; }
  qreal hover() const { return _hoverPhase; }
  qreal burst() const { return _burstPhase; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void arrange();
  void play();
  void followMotion();

  MavuPetGameState* _state;
  QWidget* _loading;
  QWidget* _page;
  QBoxLayout* _halves;
  QWidget* _room;
  QWidget* _stage;
  MavuTourMascot* _robot = nullptr;
  QLabel* _level;
  QWidget* _levelBar;
  QLabel* _speech;
  QList<QWidget*> _meters;
  MavuCareButton* _feed;
  MavuCareButton* _charge;
  QPushButton* _spark;
  QLabel* _record;
  QLabel* _saveFailed;
  bool _wide = false;
  qreal _hoverPhase = 0;
  qreal _burstPhase = 1;
  QVariantAnimation _hover;
  QVariantAnimation _burst;
};
