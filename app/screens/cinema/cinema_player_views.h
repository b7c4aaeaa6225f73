// The small views of the player's page under the picture: the status pill,
// the artwork, the next-episode tile, the status row, the info card, the
// watch-together banner and the muted text link. They paint themselves from
// the colours of the design in use, so a design switch needs only a repaint.
#pragma once

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <optional>

#include "screens/cinema/cinema_picture.h"
#include "services/cinema/mavu_cinema_source.h"
#include "widgets/common/mavu_icon_button.h"

// A rounded pill: icon and heavy text in one colour over a tint of it; live,
// it reads "LIVE · " and its text in the room's red.
class CinemaStatusPill : public QWidget {
  Q_OBJECT

 public:
  explicit CinemaStatusPill(QWidget* parent = nullptr);
  void display(const QString& iconName, const QString& text, bool live);
  // The text as shown.
  QString shownText() const;
  bool live() const { return _live; }
  // The pill's colour in the design in use.
  QColor colour() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _icon;
  QString _text;
  bool _live = false;
};

// A poster: the picture at an https address with a host and no user info,
// else the film mark (also when the picture fails).
class CinemaArtwork : public CinemaPicture {
  Q_OBJECT

 public:
  explicit CinemaArtwork(QWidget* parent = nullptr);
  void setPoster(const QString& address, int decodeWidth = 0);
  // Whether the address is one a picture is asked for.
  static bool usableAddress(const QString& address);
};

// A button painted by itself: Enter and Space press it, and a focus ring
// shows where Tab stands.
class CinemaPaintedButton : public QAbstractButton {
  Q_OBJECT

 public:
  using QAbstractButton::QAbstractButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool hovered() const { return _hover; }

 private:
  bool _hover = false;
};

// "Следующая серия" with the episode's place and title, its still in front
// (the skip-next mark without one or when it fails) and a chevron.
class CinemaNextEpisodeTile : public CinemaPaintedButton {
  Q_OBJECT

 public:
  explicit CinemaNextEpisodeTile(QWidget* parent = nullptr);
  void setEpisode(const MavuNextEpisode& episode);
  QString subtitle() const;
  // The still's box; none without a still.
  CinemaPicture* still() const { return _still; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  MavuNextEpisode _episode;
  CinemaPicture* _still;
};

// The dot, "СЕЙЧАС СМОТРИТЕ" or "СМОТРИТЕ ВМЕСТЕ" and the pill at its end.
class CinemaStatusRow : public QWidget {
  Q_OBJECT

 public:
  explicit CinemaStatusRow(QWidget* parent = nullptr);
  // None outside a room, else its member count.
  void setRoom(std::optional<int> members);
  QString label() const;
  QColor dotColour() const;
  CinemaStatusPill* pill() const { return _pill; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::optional<int> _members;
  CinemaStatusPill* _pill;
};

// The film's card: artwork, title in at most two lines, the source line and
// in a room the member count.
class CinemaInfoCard : public QWidget {
  Q_OBJECT

 public:
  explicit CinemaInfoCard(QWidget* parent = nullptr);
  void display(const QString& title, const QString& poster, bool vidora,
               std::optional<int> members);
  const QString& title() const { return _title; }
  QString sourceLine() const;
  // Empty outside a room.
  QString roomLine() const;
  CinemaArtwork* artwork() const { return _artwork; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _title;
  bool _vidora = false;
  std::optional<int> _members;
  CinemaArtwork* _artwork;
};

// The violet banner that opens the room panel: "Смотреть вместе" outside a
// room, "Открыть комнату просмотра" with the member count in one.
class CinemaWatchBanner : public CinemaPaintedButton {
  Q_OBJECT

 public:
  explicit CinemaWatchBanner(QWidget* parent = nullptr);
  void setRoom(std::optional<int> members);
  QString heading() const;
  QString line() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<int> _members;
};

// A muted text button with an icon in front.
class CinemaTextLink : public CinemaPaintedButton {
  Q_OBJECT

 public:
  CinemaTextLink(const QString& iconName, const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _icon;
};

// The player's app bar title: "MAVU" in the heaviest weight and "КИНО",
// smaller and spaced, in the accent colour.
class CinemaPlayerWordmark : public QWidget {
  Q_OBJECT

 public:
  explicit CinemaPlayerWordmark(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// An icon button in the cinema look: the accent's icon on the control colour
// inside a thin outline of the cinema border.
class CinemaIconButton : public MavuIconButton {
  Q_OBJECT

 public:
  CinemaIconButton(QString iconName, QString tooltip, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
