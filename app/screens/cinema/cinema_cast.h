// The cast block of a title page: "В ролях" with a row of up to 12 actor
// cards and "Все актёры"; the full cast and one actor's details open in
// sheets, and "Фильмы с актёром" hands the name back through `onSearch`.
#pragma once

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>

#include "screens/cinema/cinema_picture.h"
#include "services/cinema/mavu_cinema_actor.h"

class MavuBottomSheet;
class QPushButton;

// A portrait: the picture over a gradient with the initials, which stay when
// there is no picture or it fails.
class CinemaActorPortrait : public CinemaPicture {
  Q_OBJECT

 public:
  CinemaActorPortrait(const MavuCinemaActor& actor, QWidget* parent = nullptr);

 protected:
  void paintPlaceholder(QPainter& painter) override;

 private:
  QString _initials;
};

// One actor card: the portrait at 25:32 over the name; one button.
class CinemaActorCard : public QAbstractButton {
  Q_OBJECT

 public:
  CinemaActorCard(const MavuCinemaActor& actor, int width, QWidget* parent = nullptr);
  const MavuCinemaActor& actor() const { return _actor; }

  // Card height for a card width: width × 1.28 + 2.7 × scaled 15 px + 25.
  static int cardHeight(int width);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MavuCinemaActor _actor;
};

class CinemaCast : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRowLimit = 12;

  CinemaCast(QList<MavuCinemaActor> actors, std::function<void(const QString&)> onSearch,
             QWidget* parent = nullptr);

  const QList<MavuCinemaActor>& actors() const { return _actors; }
  QList<CinemaActorCard*> cards() const;
  QPushButton* allButton() const { return _all; }
  // The sheets; each is open until it closes itself.
  MavuBottomSheet* showAll();
  MavuBottomSheet* showActor(const MavuCinemaActor& actor);

  // 140 from a 380-wide window on, else 126.
  static int cardWidth(int windowWidth);
  // Columns of the full-cast grid: max(2, width / 160).
  static int columns(int availableWidth);

 private:
  QList<MavuCinemaActor> _actors;
  std::function<void(const QString&)> _onSearch;
  QPushButton* _all = nullptr;
  QWidget* _row = nullptr;
};
