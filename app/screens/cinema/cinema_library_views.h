// The viewer library's views: the continue-watching strip (home) and page,
// the saved list, and the empty state of the library pages. They show what
// their store holds and follow its change notices.
#pragma once

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

#include "services/cinema/mavu_cinema_history.h"

class MavuCinemaList;
class MavuOrderedObject;
class QVBoxLayout;
class QBoxLayout;

// A circle with the icon, the title and an optional line under it.
class CinemaLibraryEmpty : public QWidget {
  Q_OBJECT

 public:
  CinemaLibraryEmpty(const QString& icon, const QString& title, const QString& text = {},
                     QWidget* parent = nullptr);
  QString title() const;
};

class CinemaContinueWatching : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kStripLimit = 8;
  // A card's height; each is made when its place comes into view.
  static constexpr int kCardHeight = 82;

  // `page`: every record in a column, else the first 8 in a row under
  // "Продолжить просмотр", nothing at all without records.
  CinemaContinueWatching(std::shared_ptr<MavuCinemaHistory> history, bool page,
                         std::function<void(const MavuCinemaProgress&)> open,
                         QWidget* parent = nullptr);

  // The cards made so far.
  QList<QAbstractButton*> cards() const;
  // The card's close button: removes the record from the history.
  void remove(qint64 id);
  // The strip shows only where the catalogue allows it (home, no filter).
  void setAllowed(bool allowed);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  QAbstractButton* card(const MavuCinemaProgress& record, QWidget* parent);
  // A strip card's width: the strip's own, at most 285.
  int stripCardWidth() const;

  std::shared_ptr<MavuCinemaHistory> _history;
  bool _page;
  bool _allowed = true;
  std::function<void(const MavuCinemaProgress&)> _open;
  QBoxLayout* _items = nullptr;
  QWidget* _holder = nullptr;
  QList<QWidget*> _slots;
};

class CinemaSavedList : public QWidget {
  Q_OBJECT

 public:
  CinemaSavedList(std::shared_ptr<MavuCinemaList> list,
                  std::function<void(const MavuOrderedObject& entry, const QString& heroTag)> open,
                  QWidget* parent = nullptr);

  // A row's height; each is made when its place comes into view.
  static constexpr int kRowHeight = 72;

  // The rows made so far.
  QList<QAbstractButton*> rows() const;
  void remove(qint64 id);

 private:
  void rebuild();
  QAbstractButton* row(const MavuOrderedObject& entry, QWidget* parent);

  std::shared_ptr<MavuCinemaList> _list;
  std::function<void(const MavuOrderedObject&, const QString&)> _open;
  QVBoxLayout* _items = nullptr;
  QWidget* _holder = nullptr;
};
