// The "Загрузки" page: the storage card, search, category chips and one list
// of running downloads and saved files, scrolling as one, over
// MavuDownloadsScreenState.
// Keyboard: Tab in reading order; in the list Enter opens, Space selects,
// Delete removes; F5 reloads; Esc leaves selection, then the page.
#pragma once

#include <optional>

#include <QtWidgets/QWidget>

#include "screens/media_cache/mavu_downloads_screen_state.h"

class QLabel;
class QListView;
class QMenu;
class QScrollArea;
class QStackedWidget;
class MavuAppBar;
class MavuCacheStorageCard;
class MavuChip;
class MavuCircularProgress;
class MavuDownloadsDelegate;
class MavuDownloadsListModel;
class MavuIconButton;
class MavuTextField;

class MavuDownloadsScreen : public QWidget {
  Q_OBJECT

 public:
  // `host` may leave `confirm`, `notice`, `close`, `openMedia` and
  // `openSettings` empty: the page fills them with its own dialogs and pages.
  MavuDownloadsScreen(MavuMediaCache& cache, MavuDownloadsHost host, QWidget* parent = nullptr);
  ~MavuDownloadsScreen() override;

  MavuDownloadsScreenState& state() const { return *_state; }
  QListView* list() const { return _list; }
  // The page's one scroll: card, search, chips and list move together.
  QScrollArea* scroll() const { return _scroll; }
  MavuDownloadsListModel* model() const { return _model; }
  QMenu* menu() const { return _menu; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void act(int row, int action);
  void rebuildMenu();

  MavuMediaCache& _cache;
  MavuDownloadsScreenState* _state;
  MavuAppBar* _bar;
  MavuIconButton* _exitSelection;
  MavuIconButton* _settings;
  MavuIconButton* _refresh;
  MavuIconButton* _more;
  MavuIconButton* _selectVisible;
  MavuIconButton* _deleteSelected;
  QMenu* _menu;
  MavuCacheStorageCard* _card = nullptr;
  std::optional<MavuCacheStorage> _shownStorage;
  QWidget* _cardSlot;
  MavuTextField* _search;
  MavuIconButton* _clearSearch;
  QList<MavuChip*> _chips;
  QScrollArea* _scroll;
  QStackedWidget* _body;
  QListView* _list;
  MavuDownloadsListModel* _model;
  MavuDownloadsDelegate* _delegate;
  MavuCircularProgress* _spinner;
  QWidget* _empty;
  QLabel* _emptyTitle;
  QLabel* _emptyText;
};
