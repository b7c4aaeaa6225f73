// The player's body while the picture shows: in a window wider than tall the
// picture alone, centred at 16:9 and as large as fits; otherwise a page that
// scrolls, with the picture in a rounded frame at its top and under it the
// next-episode tile, the status row, the info card, the watch-together
// banner, "На весь экран" and "К описанию фильма". The picture is the
// screen's surface; it stays one widget whichever form the page takes.
#pragma once

#include <QtWidgets/QScrollArea>

#include <functional>
#include <optional>

#include "services/cinema/mavu_cinema_source.h"

class CinemaInfoCard;
class CinemaNextEpisodeTile;
class CinemaStatusRow;
class CinemaTextLink;
class CinemaWatchBanner;
class QPushButton;

// What the page shows, as the screen reads it from the player session.
struct CinemaPlayerPageView {
  QString title;
  QString poster;
  bool vidora = false;
  // None outside a room, else its member count.
  std::optional<int> members;
  // The episode that may be offered now.
  std::optional<MavuNextEpisode> next;
  bool openingNext = false;
  // The banner and "На весь экран": with a picture and no ad.
  bool watchTogether = false;
  bool loading = false;
};

class CinemaPlayerPage : public QScrollArea {
  Q_OBJECT

 public:
  explicit CinemaPlayerPage(QWidget* parent = nullptr);

  // Takes the picture into the page (again, after it covered the window).
  void setPicture(QWidget* picture);
  // The picture is in the page and not covering the window elsewhere.
  bool holdsPicture() const;
  void display(const CinemaPlayerPageView& view);
  // The page's list under the picture is shown (a window taller than wide).
  bool portrait() const { return _portrait; }
  // While the picture covers the window, the list under it is out of Tab's way.
  void setCovered(bool covered);

  std::function<void()> onNextEpisode;
  std::function<void()> onWatchTogether;
  std::function<void()> onFullscreen;
  std::function<void()> onDescription;

  QWidget* list() const { return _list; }
  CinemaNextEpisodeTile* nextTile() const { return _next; }
  CinemaStatusRow* statusRow() const { return _status; }
  CinemaInfoCard* infoCard() const { return _card; }
  CinemaWatchBanner* banner() const { return _banner; }
  QPushButton* fullscreenButton() const { return _fullscreen; }
  CinemaTextLink* descriptionLink() const { return _description; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Content;
  void relayout();

  Content* _content;
  QWidget* _picture = nullptr;
  QWidget* _list;
  CinemaNextEpisodeTile* _next;
  CinemaStatusRow* _status;
  CinemaInfoCard* _card;
  CinemaWatchBanner* _banner;
  QPushButton* _fullscreen;
  CinemaTextLink* _description;
  bool _portrait = false;
  bool _covered = false;
};
