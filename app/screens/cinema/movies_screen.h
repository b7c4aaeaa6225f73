// The cinema catalogue: section or type switch, genre picker, search and the
// grid of poster cards over MavuCinemaCatalogue, with the title page and the
// player's place stacked over it.
#pragma once

#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

#include "services/cinema/mavu_cinema_catalogue.h"

class MavuChip;
class MavuCinemaTitleModel;
class MavuIconButton;
class MavuServices;
class MavuTextField;
class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

class MoviesScreen : public QWidget {
  Q_OBJECT

 public:
  // No `section`: the standalone screen with its type switch, listing films.
  MoviesScreen(std::shared_ptr<MavuServices> services, QString initialQuery = {},
               std::optional<MavuCinemaSection> section = std::nullopt,
               MavuCinemaTimings timings = {}, QWidget* parent = nullptr);
  ~MoviesScreen() override;

  MavuCinemaCatalogue& catalogue() const { return *_catalogue; }
  QListView* grid() const { return _grid; }
  MavuTextField* searchField() const { return _search; }
  MavuIconButton* clearButton() const { return _clear; }
  MavuIconButton* refreshButton() const { return _refresh; }
  QComboBox* genrePicker() const { return _genre; }
  // The section chips of the tab, or the type chips of the standalone screen.
  const QList<MavuChip*>& switchChips() const { return _chips; }
  QLabel* emptyTitle() const { return _emptyTitle; }
  // The page on top: the catalogue, a title page or the player's place.
  QWidget* topPage() const;

  void openTitle(const QJsonObject& record);
  void openPlayer(qint64 movieId, const QString& title);
  // Closes the page on top (never the catalogue).
  void closeTop();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildCatalogue();
  void push(QWidget* page);
  void rebuild();
  void relayoutCards();
  void checkPaging();

  std::shared_ptr<MavuServices> _services;
  std::unique_ptr<MavuCinemaCatalogue> _catalogue;
  QStackedWidget* _pages = nullptr;
  MavuCinemaTitleModel* _model = nullptr;
  QListView* _grid = nullptr;
  QLabel* _heading = nullptr;
  QLabel* _subtitle = nullptr;
  MavuIconButton* _refresh = nullptr;
  QList<MavuChip*> _chips;
  QComboBox* _genre = nullptr;
  MavuTextField* _search = nullptr;
  MavuIconButton* _clear = nullptr;
  QWidget* _progress = nullptr;
  QWidget* _empty = nullptr;
  QLabel* _emptyTitle = nullptr;
  QLabel* _emptyLine = nullptr;
  QPushButton* _retry = nullptr;
  QWidget* _moreProgress = nullptr;
  QPushButton* _more = nullptr;
};
