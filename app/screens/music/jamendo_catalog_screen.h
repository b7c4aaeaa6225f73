// "Каталог Jamendo": the search field, the hint when the catalogue is not
// part of the build, a thin bar while a search runs, the error line and one
// row per result (cover, title, artist and album, whether it may be
// imported, the preview and import buttons). Esc or the back button leave.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

#include "screens/music/jamendo_catalog_screen_state.h"

class MavuTextField;
class QLabel;
class QProgressBar;
class QVBoxLayout;

class JamendoCatalogScreen : public QWidget {
  Q_OBJECT
 public:
  // Takes the state; it goes with the page.
  explicit JamendoCatalogScreen(JamendoCatalogScreenState* state, QWidget* parent = nullptr);
  ~JamendoCatalogScreen() override;

  JamendoCatalogScreenState& state() { return *_state; }
  MavuTextField* searchField() const { return _search; }
  QLabel* hint() const { return _hint; }
  QProgressBar* progress() const { return _progress; }
  QLabel* errorLine() const { return _error; }
  // The result rows in order (their buttons are named by the result's id).
  QList<QWidget*> rows() const;

 Q_SIGNALS:
  void backRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class Row;
  void rebuild();
  void restyle();

  std::unique_ptr<JamendoCatalogScreenState> _state;
  MavuTextField* _search = nullptr;
  QLabel* _hint = nullptr;
  QProgressBar* _progress = nullptr;
  QLabel* _error = nullptr;
  QWidget* _list = nullptr;
  QVBoxLayout* _rows = nullptr;
  QList<Row*> _shown;
  QList<JamendoTrack> _shownResults;
};

// The page over the session's player, leaving its page stack on back.
JamendoCatalogScreen* mavuJamendoCatalogPage(MavuMusicPlayer& player);
